// The app's answers over any answer text: the classifier's outcome follows
// from which of the status words the text contains, in their order of
// precedence, and judging an answer allocates nothing. The same text quoted
// as messages quote it: no token that stands whole in it (tokens taken from
// the answer itself, one of them known only by its hash), no control byte,
// at most four bytes for each quoted byte and a few more, and an answer with nothing to hide
// is its bytes written out.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "exchange/response.h"
#include "fuzz_bytes.h"
#include "payload/ascii.h"
#include "payload/hidden_tokens.h"
#include "support/allocation_counter.h"

namespace {

bool Contains(std::string_view text, std::string_view word) {
  return text.find(word) != std::string_view::npos;
}

vantle::ResponseOutcome ExpectedOutcome(std::string_view answer) {
  using vantle::ResponseOutcome;
  if (Contains(answer, "\"status\"") &&
      (Contains(answer, "accepted") || Contains(answer, "reconciled"))) {
    return ResponseOutcome::accepted;
  }
  if (Contains(answer, "unauthorized")) return ResponseOutcome::unauthorized;
  if (Contains(answer, "invalid_fill") || Contains(answer, "invalid_position"))
    return ResponseOutcome::invalid;
  return ResponseOutcome::transient;
}

// Whether token counts as shown in text: a long token wherever its bytes
// stand, a short one where it stands whole (no letter or digit of the text
// continues one of the token's at either end).
bool StandsWholeIn(std::string_view text, std::string_view token) {
  if (token.empty()) return false;
  if (token.size() >= vantle::kLongTokenLength) return Contains(text, token);
  for (std::size_t at = text.find(token); at != std::string_view::npos;
       at = text.find(token, at + 1)) {
    const std::size_t end = at + token.size();
    const bool open = at == 0 || !vantle::IsAsciiAlphanumeric(text[at - 1]) ||
                      !vantle::IsAsciiAlphanumeric(text[at]);
    const bool close = end == text.size() || !vantle::IsAsciiAlphanumeric(text[end]) ||
                       !vantle::IsAsciiAlphanumeric(text[end - 1]);
    if (open && close) return true;
  }
  return false;
}

bool HasBearerWord(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) c = vantle::AsciiLower(c);
  return Contains(lower, "bearer");
}

std::string WrittenOut(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\r')
      out += "\\r";
    else if (c == '\n')
      out += "\\n";
    else if (c == '\t')
      out += "\\t";
    else if (byte < 0x20 || byte == 0x7F)
      out += std::string("\\x") + kHex[byte >> 4] + kHex[byte & 0xF];
    else
      out.push_back(c);
  }
  return out;
}

// A part of the answer chosen by two of its bytes, as a token.
std::string_view PartOf(std::string_view answer, std::size_t first_byte) {
  if (answer.size() < first_byte + 2) return {};
  const std::size_t start = static_cast<unsigned char>(answer[first_byte]) % answer.size();
  const std::size_t length = 1 + static_cast<unsigned char>(answer[first_byte + 1]) % 24;
  return answer.substr(start, length);
}

void CheckQuoted(std::string_view answer) {
  const std::string_view known = PartOf(answer, 0);
  const std::string_view sent = PartOf(answer, 2);
  const std::vector<vantle::HiddenToken> tokens = {
      vantle::TokenToHide(known),
      {vantle::TokenHash(sent), static_cast<uint32_t>(sent.size()), {}},
      vantle::TokenToHide("tok-SECRET-4f9a"),
  };
  std::string quoted;
  vantle::AppendQuotedAnswer(quoted, answer, tokens);
  FUZZ_CHECK(quoted.size() <= 4 * std::min(answer.size(), vantle::kQuotedAnswerLimit) + 64);
  for (const char c : quoted) {
    const auto byte = static_cast<unsigned char>(c);
    FUZZ_CHECK(byte >= 0x20 && byte != 0x7F);
  }
  FUZZ_CHECK(!StandsWholeIn(quoted, known));
  FUZZ_CHECK(!StandsWholeIn(quoted, sent));
  FUZZ_CHECK(!StandsWholeIn(quoted, "tok-SECRET-4f9a"));

  // With nothing to hide, a short answer is its bytes written out.
  std::string plain;
  vantle::AppendQuotedAnswer(plain, answer, {});
  if (answer.size() <= vantle::kQuotedAnswerLimit && !HasBearerWord(answer)) {
    FUZZ_CHECK(plain == WrittenOut(answer));
  }
  const std::string cut = " \xE2\x80\xA6 (" + std::to_string(answer.size()) + " bytes)";
  if (answer.size() > vantle::kQuotedAnswerLimit && !HasBearerWord(answer))
    FUZZ_CHECK(plain.ends_with(cut));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  vantle::ResponseOutcome outcome;
  {
    const vantle::testing::AllocationCounter allocations;
    outcome = vantle::ClassifyResponse(answer);
    FUZZ_CHECK(allocations.count() == 0);
  }
  FUZZ_CHECK(outcome == ExpectedOutcome(answer));
  CheckQuoted(answer);
  return 0;
}
