#include "payload/bodies.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "payload/json_text.h"

namespace vantle {

namespace {

// A body is written by one function of its pieces, given in order, that
// runs with a measure and then with a writer. Usually the most that the
// pieces can take fits in the body's room in place, and the writer writes
// there at once; otherwise their exact size is counted first and the room
// made for it. Either way the writer can never pass the end of its room.
class BodySize {
 public:
  explicit BodySize(bool exact) : exact_(exact) {}
  template <std::size_t N>
  void Literal(const char (&)[N]) {
    size_ += N - 1;
  }
  void Raw(std::string_view text) { size_ += text.size(); }
  void Escaped(std::string_view text) {
    size_ += exact_ ? JsonEscapedSize(text) : kMaxEscapedSize * text.size();
  }
  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kMaxEscapedSize = 6;  // \u00xx
  bool exact_;
  std::size_t size_ = 0;
};

class BodyWriter {
 public:
  explicit BodyWriter(char* out) : out_(out) {}
  template <std::size_t N>
  void Literal(const char (&text)[N]) {
    std::memcpy(out_, text, N - 1);
    out_ += N - 1;
  }
  void Raw(std::string_view text) {
    std::memcpy(out_, text.data(), text.size());
    out_ += text.size();
  }
  void Escaped(std::string_view text) { out_ = WriteJsonEscaped(out_, text); }
  char* end() const { return out_; }

 private:
  char* out_;
};

// The body of pieces as a string, with the string as its one allocation:
// written in place and copied out when it fits, else written into the
// string, sized exactly, itself.
template <class Pieces>
std::string BuildBody(const Pieces& pieces) {
  BodySize worst_case(false);
  pieces(worst_case);
  BodyText scratch;
  if (worst_case.size() <= scratch.capacity()) {
    BodyWriter writer(scratch.data());
    pieces(writer);
    return std::string(scratch.data(), writer.end());
  }
  BodySize exact(true);
  pieces(exact);
  std::string body(exact.size(), '\0');
  BodyWriter writer(body.data());
  pieces(writer);
  return body;
}

template <class Pieces>
void WriteBody(const Pieces& pieces, BodyText* body) {
  BodySize worst_case(false);
  pieces(worst_case);
  if (worst_case.size() > body->capacity()) {
    BodySize exact(true);
    pieces(exact);
    body->Reserve(exact.size());
  }
  BodyWriter writer(body->data());
  pieces(writer);
  body->Resize(static_cast<std::size_t>(writer.end() - body->data()));
}

// The pieces of a fill body; size_text is the fill's size as text.
auto FillPieces(const FillBodyParts& fill, std::string_view size_text) {
  return [&fill, size_text](auto& out) {
    out.Literal(R"({"fill_id":")");
    out.Escaped(fill.fill_id);
    out.Literal(R"(","instrument":")");
    out.Escaped(fill.instrument);
    out.Literal(R"(","account":")");
    out.Escaped(fill.account);
    out.Literal(R"(","side":")");
    out.Escaped(fill.side);
    out.Literal(R"(","size":)");
    out.Raw(size_text);
    out.Literal(R"(,"price":)");
    out.Raw(fill.price_json);
    out.Literal(R"(,"timestamp":")");
    out.Escaped(fill.timestamp);
    out.Literal(R"("})");
  };
}

}  // namespace

void WriteFillBody(const FillBodyParts& fill, BodyText* body) {
  char size_buffer[kNumberTextCapacity];
  const std::string_view size_text(size_buffer, FormatIntegerText(fill.size, size_buffer));
  WriteBody(FillPieces(fill, size_text), body);
}

std::string BuildFillBody(const OutgoingFill& fill) {
  char price_buffer[kNumberTextCapacity];
  char size_buffer[kNumberTextCapacity];
  const FillBodyParts parts{
      fill.fill_id,  fill.instrument,
      fill.account,  fill.side,
      fill.size,     std::string_view(price_buffer, FormatJsonNumber(fill.price, price_buffer)),
      fill.timestamp};
  return BuildBody(
      FillPieces(parts, std::string_view(size_buffer, FormatIntegerText(fill.size, size_buffer))));
}

namespace {

auto PositionPieces(const PositionBodyParts& snapshot) {
  return [&snapshot](auto& out) {
    out.Literal(R"({"instrument":")");
    out.Escaped(snapshot.instrument);
    out.Literal(R"(","account":")");
    out.Escaped(snapshot.account);
    out.Literal(R"(","net_position":)");
    out.Raw(snapshot.net_position);
    out.Literal(R"(,"average_price":)");
    out.Raw(snapshot.average_price_json);
    if (snapshot.has_excursion) {
      out.Literal(R"(,"excursion":{"high_price":)");
      out.Raw(snapshot.high_price_json);
      out.Literal(R"(,"high_ts":")");
      out.Escaped(snapshot.high_ts);
      out.Literal(R"(","low_price":)");
      out.Raw(snapshot.low_price_json);
      out.Literal(R"(,"low_ts":")");
      out.Escaped(snapshot.low_ts);
      out.Literal(R"(")");
      if (snapshot.partial) out.Literal(R"(,"partial":true)");
      out.Literal(R"(})");
    }
    out.Literal(R"(,"timestamp":")");
    out.Escaped(snapshot.timestamp);
    out.Literal(R"("})");
  };
}

}  // namespace

void WritePositionBody(const PositionBodyParts& snapshot, BodyText* body) {
  WriteBody(PositionPieces(snapshot), body);
}

std::string BuildPositionBody(const PositionSnapshot& snapshot) {
  char net[kNumberTextCapacity], average[kNumberTextCapacity];
  char high[kNumberTextCapacity], low[kNumberTextCapacity];
  PositionBodyParts parts{snapshot.instrument, snapshot.account,
                          std::string_view(net, FormatIntegerText(snapshot.net_position, net)),
                          std::string_view(average,
                                           FormatJsonNumber(snapshot.average_price, average)),
                          snapshot.timestamp};
  if (snapshot.excursion.has_value()) {
    const HoldExcursion& excursion = *snapshot.excursion;
    parts.has_excursion = true;
    parts.high_price_json = std::string_view(high, FormatJsonNumber(excursion.high_price, high));
    parts.high_ts = excursion.high_ts;
    parts.low_price_json = std::string_view(low, FormatJsonNumber(excursion.low_price, low));
    parts.low_ts = excursion.low_ts;
    parts.partial = excursion.partial;
  }
  return BuildBody(PositionPieces(parts));
}

}  // namespace vantle
