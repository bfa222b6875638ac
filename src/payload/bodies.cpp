#include "payload/bodies.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "payload/json_text.h"

namespace vantle {

namespace {

// Room for a typical fill body (about 150 characters).
constexpr std::size_t kFillBodyReserve = 192;

// Room for a typical position body with its excursion (about 260 characters).
constexpr std::size_t kPositionBodyReserve = 320;

// Room on the stack for the body of a fill or snapshot with usual texts
// even if every byte of them needed the longest escape.
constexpr std::size_t kScratchSize = 1024;

// A body is written by one function of its pieces, given in order, that
// runs with a measure and then with a writer. Usually the most that the
// pieces can take fits in a buffer on the stack: the writer writes there and
// the body is copied out into a string of its exact size. Otherwise their
// exact size is counted first and they are written into the string itself.
// Either way the body takes one allocation, and the writer can never pass
// the end of its buffer.
class BodySize {
 public:
  explicit BodySize(bool exact) : exact_(exact) {}
  template <std::size_t N>
  void Literal(const char (&)[N]) {
    size_ += N - 1;
  }
  void Raw(std::string_view text) { size_ += text.size(); }
  void Escaped(std::string_view text) { size_ += exact_ ? JsonEscapedSize(text) : kMaxEscapedSize * text.size(); }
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

// The body of pieces, in a string that reserves at least reserve characters.
template <class Pieces>
std::string BuildBody(const Pieces& pieces, std::size_t reserve) {
  std::string body;
  BodySize worst_case(false);
  pieces(worst_case);
  if (worst_case.size() <= kScratchSize) {
    char scratch[kScratchSize];
    BodyWriter writer(scratch);
    pieces(writer);
    const auto size = static_cast<std::size_t>(writer.end() - scratch);
    body.reserve(std::max(reserve, size));
    body.assign(scratch, size);
    return body;
  }
  BodySize exact(true);
  pieces(exact);
  body.reserve(std::max(reserve, exact.size()));
  body.resize(exact.size());
  BodyWriter writer(body.data());
  pieces(writer);
  return body;
}

}  // namespace

std::string BuildFillBody(const OutgoingFill& fill) {
  char size_buffer[kNumberTextCapacity];
  char price_buffer[kNumberTextCapacity];
  const std::string_view size_text(size_buffer, FormatIntegerText(fill.size, size_buffer));
  const std::string_view price_text(price_buffer, FormatJsonNumber(fill.price, price_buffer));
  const auto pieces = [&](auto& out) {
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
    out.Raw(price_text);
    out.Literal(R"(,"timestamp":")");
    out.Escaped(fill.timestamp);
    out.Literal(R"("})");
  };
  return BuildBody(pieces, kFillBodyReserve);
}

std::string BuildPositionBody(const PositionSnapshot& snapshot) {
  char net_buffer[kNumberTextCapacity];
  char average_buffer[kNumberTextCapacity];
  char high_buffer[kNumberTextCapacity];
  char low_buffer[kNumberTextCapacity];
  const std::string_view net_text(net_buffer, FormatIntegerText(snapshot.net_position, net_buffer));
  const std::string_view average_text(average_buffer, FormatJsonNumber(snapshot.average_price, average_buffer));
  std::string_view high_text, low_text;
  if (snapshot.excursion.has_value()) {
    high_text = std::string_view(high_buffer, FormatJsonNumber(snapshot.excursion->high_price, high_buffer));
    low_text = std::string_view(low_buffer, FormatJsonNumber(snapshot.excursion->low_price, low_buffer));
  }
  const auto pieces = [&](auto& out) {
    out.Literal(R"({"instrument":")");
    out.Escaped(snapshot.instrument);
    out.Literal(R"(","account":")");
    out.Escaped(snapshot.account);
    out.Literal(R"(","net_position":)");
    out.Raw(net_text);
    out.Literal(R"(,"average_price":)");
    out.Raw(average_text);
    if (snapshot.excursion.has_value()) {
      const HoldExcursion& excursion = *snapshot.excursion;
      out.Literal(R"(,"excursion":{"high_price":)");
      out.Raw(high_text);
      out.Literal(R"(,"high_ts":")");
      out.Escaped(excursion.high_ts);
      out.Literal(R"(","low_price":)");
      out.Raw(low_text);
      out.Literal(R"(,"low_ts":")");
      out.Escaped(excursion.low_ts);
      out.Literal(R"(")");
      if (excursion.partial) out.Literal(R"(,"partial":true)");
      out.Literal(R"(})");
    }
    out.Literal(R"(,"timestamp":")");
    out.Escaped(snapshot.timestamp);
    out.Literal(R"("})");
  };
  return BuildBody(pieces, kPositionBodyReserve);
}

}  // namespace vantle
