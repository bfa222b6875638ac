#include "payload/bodies.h"

#include <cstddef>

#include "payload/json_text.h"

namespace vantle {

namespace {

// Room for a typical fill body (about 150 characters), so that building one
// takes a single allocation.
constexpr std::size_t kFillBodyReserve = 192;

// Room for a typical position body with its excursion (about 260 characters).
constexpr std::size_t kPositionBodyReserve = 320;

template <std::size_t N>
void AppendLiteral(std::string& out, const char (&text)[N]) {
  out.append(text, N - 1);
}

}  // namespace

std::string BuildFillBody(const OutgoingFill& fill) {
  std::string body;
  body.reserve(kFillBodyReserve);
  AppendLiteral(body, R"({"fill_id":")");
  AppendJsonEscaped(body, fill.fill_id);
  AppendLiteral(body, R"(","instrument":")");
  AppendJsonEscaped(body, fill.instrument);
  AppendLiteral(body, R"(","account":")");
  AppendJsonEscaped(body, fill.account);
  AppendLiteral(body, R"(","side":")");
  AppendJsonEscaped(body, fill.side);
  AppendLiteral(body, R"(","size":)");
  AppendIntegerText(body, fill.size);
  AppendLiteral(body, R"(,"price":)");
  AppendJsonNumber(body, fill.price);
  AppendLiteral(body, R"(,"timestamp":")");
  AppendJsonEscaped(body, fill.timestamp);
  AppendLiteral(body, R"("})");
  return body;
}

std::string BuildPositionBody(const PositionSnapshot& snapshot) {
  std::string body;
  body.reserve(kPositionBodyReserve);
  AppendLiteral(body, R"({"instrument":")");
  AppendJsonEscaped(body, snapshot.instrument);
  AppendLiteral(body, R"(","account":")");
  AppendJsonEscaped(body, snapshot.account);
  AppendLiteral(body, R"(","net_position":)");
  AppendIntegerText(body, snapshot.net_position);
  AppendLiteral(body, R"(,"average_price":)");
  AppendJsonNumber(body, snapshot.average_price);
  if (snapshot.excursion.has_value()) {
    const HoldExcursion& excursion = *snapshot.excursion;
    AppendLiteral(body, R"(,"excursion":{"high_price":)");
    AppendJsonNumber(body, excursion.high_price);
    AppendLiteral(body, R"(,"high_ts":")");
    AppendJsonEscaped(body, excursion.high_ts);
    AppendLiteral(body, R"(","low_price":)");
    AppendJsonNumber(body, excursion.low_price);
    AppendLiteral(body, R"(,"low_ts":")");
    AppendJsonEscaped(body, excursion.low_ts);
    AppendLiteral(body, R"(")");
    if (excursion.partial) AppendLiteral(body, R"(,"partial":true)");
    AppendLiteral(body, R"(})");
  }
  AppendLiteral(body, R"(,"timestamp":")");
  AppendJsonEscaped(body, snapshot.timestamp);
  AppendLiteral(body, R"("})");
  return body;
}

}  // namespace vantle
