#include "exchange/response.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace vantle {
namespace {

using O = ResponseOutcome;

// The rule written as plainly as possible: one search per word, in order.
O ReferenceOutcome(std::string_view text) {
  const auto contains = [text](std::string_view word) {
    return text.find(word) != std::string_view::npos;
  };
  if (contains("\"status\"") && (contains("accepted") || contains("reconciled"))) {
    return O::accepted;
  }
  if (contains("unauthorized")) return O::unauthorized;
  if (contains("invalid_fill") || contains("invalid_position")) return O::invalid;
  return O::transient;
}

// Both forms of the classifier on a copy of text in a block of exactly its
// size, so that a read past its end is caught under AddressSanitizer.
void ExpectBothForms(std::string_view text, O expected) {
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  if (!text.empty()) text.copy(exact.get(), text.size());
  const std::string_view copy(exact.get(), text.size());
  EXPECT_EQ(ClassifyResponse(copy), expected) << '[' << text << "] size " << text.size();
  EXPECT_EQ(ClassifyResponseBytewise(copy), expected) << '[' << text << "] size " << text.size();
}

TEST(ClassifyResponse, FindsTheStatusWordsAnywhere) {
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
    EXPECT_EQ(ClassifyResponseBytewise(answer), outcome) << answer;
  }
}

TEST(ClassifyResponse, TrickyPlacesAndPrecedence) {
  const std::pair<std::string_view, O> cases[] = {
      {"", O::transient},
      {"d", O::transient},
      {"t", O::transient},
      {"\"status\"", O::transient},  // the member name alone decides nothing
      {"accepted reconciled", O::transient},
      {"accepted \"status\"", O::accepted},  // order in the text plays no part
      {"\"\"status\"\" reconciled", O::accepted},
      {"\"status\"accepted", O::accepted},
      {"\"status accepted\"", O::transient},
      {"status\" \"status accepted", O::transient},
      {"\"status\" unauthorized", O::unauthorized},
      {"\"status\" invalid_fill", O::invalid},
      {"invalid_fill unauthorized", O::unauthorized},
      {"\"status\" reconciled unauthorized invalid_position", O::accepted},
      {"ininvalid_fill", O::invalid},
      {"invalidinvalid_position", O::invalid},
      {"invalid_", O::transient},
      {"invalid_fil", O::transient},
      {"invalid_positio", O::transient},
      {"invalid_fill", O::invalid},
      {"invalid_position", O::invalid},
      {"invalid_ fill", O::transient},
      {"unauthorize", O::transient},
      {"nauthorized", O::transient},
      {"unauthorizedd", O::unauthorized},
      {"\"status\" accepte", O::transient},
      {"\"status\" ccepted", O::transient},
      {"\"status\" reconcile", O::transient},
      {"\"Status\" accepted", O::transient},
      {"\"status\" acceptedreconciled", O::accepted},
      {"edededed ststst \"st\"status", O::transient},
  };
  for (const auto& [answer, outcome] : cases) ExpectBothForms(answer, outcome);
}

// Each word at every offset in texts of length 0 to 40, whole or cut at its
// end, among fillers that hold the anchor bytes and none: words that cross
// every 16-byte boundary and that end the text.
TEST(ClassifyResponse, WordsAtEveryOffsetOfShortTexts) {
  const std::string_view words[] = {
      "\"status\" accepted", "\"status\"reconciled", "unauthorized", "invalid_fill",
      "invalid_position",    "\"status\"",           "accepted"};
  const char fillers[] = {'x', 'd', 't', '"', 'e'};
  for (const char filler : fillers) {
    for (std::size_t size = 0; size <= 40; ++size) {
      for (const std::string_view word : words) {
        for (std::size_t at = 0; at < size; ++at) {
          std::string text(size, filler);
          text.replace(at, std::min(word.size(), size - at), word.substr(0, size - at));
          ExpectBothForms(text, ReferenceOutcome(text));
        }
      }
    }
  }
}

// The same in a long text: each word at every offset within a 128-byte block
// and across the boundary of the next, and at the text's very end.
TEST(ClassifyResponse, WordsAcrossBlocksOfLongTexts) {
  const std::string_view words[] = {"\"status\" accepted", "unauthorized", "invalid_position",
                                    "invalid_fill"};
  for (const std::size_t size : {255u, 256u, 300u, 1000u}) {
    for (const std::string_view word : words) {
      for (std::size_t at = 0; at + word.size() <= size; ++at) {
        if (at > 300 && at + word.size() + 40 < size) at = size - word.size() - 40;
        std::string text(size, 'x');
        text.replace(at, word.size(), word);
        ExpectBothForms(text, ReferenceOutcome(text));
      }
    }
  }
}

// Random texts built from pieces of the words, of the anchors and of filler:
// both forms agree with the plain rule. Fixed seed, so every run is the same.
TEST(ClassifyResponse, AgreesWithThePlainRuleOnMixedTexts) {
  const std::string_view pieces[] = {
      "\"status\"",
      "\"stat",
      "us\"",
      "accepted",
      "accep",
      "ted",
      "reconciled",
      "reconc",
      "iled",
      "unauthorized",
      "unauth",
      "orized",
      "invalid_fill",
      "invalid",
      "_fill",
      "_position",
      "invalid_",
      "_pos",
      "ition",
      "d",
      "t",
      "\"",
      "ed",
      "id",
      "st",
      "x",
      "xxxxxxxxxxxxxxxx",
      " ",
  };
  std::mt19937 random(20261224);
  std::uniform_int_distribution<std::size_t> piece(0, std::size(pieces) - 1);
  std::uniform_int_distribution<int> count(0, 60);
  int outcomes[4] = {};
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    for (int n = count(random); n > 0; --n) text += pieces[piece(random)];
    const O expected = ReferenceOutcome(text);
    ++outcomes[static_cast<int>(expected)];
    ExpectBothForms(text, expected);
    if (HasFailure()) return;
  }
  // The texts reach every outcome, so that each was compared.
  for (const int seen : outcomes) EXPECT_GT(seen, 100);
}

}  // namespace
}  // namespace vantle
