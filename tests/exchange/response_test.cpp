#include "exchange/response.h"

#include <gtest/gtest.h>

namespace vantle {
namespace {

TEST(ClassifyResponse, FindsTheStatusWordsAnywhere) {
  using O = ResponseOutcome;
  const std::pair<const char*, O> cases[] = {
      {R"({"status":"accepted"})", O::accepted},
      {R"({"status":"reconciled"})", O::accepted},
      {R"({"status":"invalid_fill","detail":"size"})", O::invalid},
      {R"({"status":"invalid_position"})", O::invalid},
      {R"({"error":"unauthorized"})", O::unauthorized},
      {R"({"status":"unauthorized"})", O::unauthorized},
      {R"({"result":"accepted"})", O::transient},  // "accepted" counts only with "status"
      {R"({"status":"ACCEPTED"})", O::transient},  // case-sensitive
      {R"({"status":"error","detail":"was accepted before"})", O::accepted},
      {R"({"status":"notaccepted_really"})", O::accepted},  // a longer word counts as the word
      {R"({"status":"accepted","also":"invalid_fill unauthorized"})", O::accepted},
      {R"({"status":"invalid_position"} unauthorized)", O::unauthorized},
      {R"({status:accepted})", O::transient},  // the member name needs its quotes
      {"<html><body>503 Service Unavailable</body></html>", O::transient},
      {"plain text", O::transient},
      {R"({"status":"ok"})", O::transient},
  };
  for (const auto& [answer, outcome] : cases) {
    EXPECT_EQ(ClassifyResponse(answer), outcome) << answer;
  }
}

}  // namespace
}  // namespace vantle
