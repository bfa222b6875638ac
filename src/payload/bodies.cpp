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

// A body is written by one function of its pieces, given in order, run
// twice: first with a BodySize, which sums their lengths, then with a
// BodyWriter, which writes them into a string of exactly that size. So the
// body takes one allocation whatever its texts hold, and the writer can
// never pass the end of the string.
class BodySize {
 public:
  template <std::size_t N>
  void Literal(const char (&)[N]) {
    size_ += N - 1;
  }
  void Raw(std::string_view text) { size_ += text.size(); }
  void Escaped(std::string_view text) { size_ += JsonEscapedSize(text); }
  std::size_t size() const { return size_; }

 private:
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

 private:
  char* out_;
};

// The body of pieces, in a string that reserves at least reserve characters.
template <class Pieces>
std::string BuildBody(const Pieces& pieces, std::size_t reserve) {
  BodySize size;
  pieces(size);
  std::string body;
  body.reserve(std::max(reserve, size.size()));
  body.resize(size.size());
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
