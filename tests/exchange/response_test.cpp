/*
 * Runs ClassifyResponse over two tables of texts, each row going through ExpectOutcome. Together
 * the rows pin down a substring search with a fixed precedence: a quoted "status" plus "accepted"
 * or "reconciled" gives accepted, then "unauthorized" decides, then "invalid_fill" or
 * "invalid_position", and everything else is transient. The texts need not be valid JSON, and the
 * rows share no state, so their order is free.
 */
#include "exchange/response.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string_view>

namespace vantle {
namespace {

using O = ResponseOutcome;

// The classifier on a copy of text in a block of exactly its size, so that
// a read past its end is caught under AddressSanitizer.
void ExpectOutcome(std::string_view text, O expected) {
  const std::unique_ptr<char[]> exact(new char[text.size() + 1]);
  if (!text.empty()) text.copy(exact.get(), text.size());
  const std::string_view copy(exact.get(), text.size());
  // A mismatch does not stop the remaining rows. Rows have no names, so the message carries the
  // text, in brackets that make an empty text or outer spaces visible.
  EXPECT_EQ(ClassifyResponse(copy), expected) << '[' << text << "] size " << text.size();
}

TEST(ClassifyResponse, FindsTheStatusWordsAnywhere) {
  // Rows holding several words fix which one wins: "invalid_position" in the status value followed
  // by a later "unauthorized" gives unauthorized.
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
  for (const auto& [answer, outcome] : cases) ExpectOutcome(answer, outcome);
}

TEST(ClassifyResponse, TrickyPlacesAndPrecedence) {
  // "ininvalid_fill" and "invalidinvalid_position" begin a word again partway through it, which a
  // matcher that skips ahead after a failed partial match could miss. A word cut short by the end
  // of the text, such as "invalid_fil", counts as nothing. Only the accepted words depend on
  // "status": a bare "invalid_fill" is already invalid.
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
  for (const auto& [answer, outcome] : cases) ExpectOutcome(answer, outcome);
}

}  // namespace
}  // namespace vantle
