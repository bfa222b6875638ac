#include "payload/hidden_tokens.h"

#include <algorithm>

#include "payload/ascii.h"
#include "payload/control_bytes.h"
#include "payload/json_text.h"
#include "payload/utf8.h"

namespace vantle {

namespace {

constexpr uint32_t kHashBase = 16777619u;
constexpr std::string_view kBearerWord = "bearer";
constexpr std::string_view kHiddenBearer = "Bearer ***";
constexpr std::string_view kCutOpen = " \xE2\x80\xA6 (";  // " … ("
constexpr std::string_view kCutClose = " bytes)";

// Whether the token's bytes at [position, position + length) count as a
// token there: always for a long token; for a short one when it stands
// whole, that is when at neither end a letter or digit of the text
// continues one of its own.
bool StandsWhole(std::string_view text, std::size_t position, std::size_t length) noexcept {
  if (length >= kLongTokenLength) return true;
  const std::size_t end = position + length;
  const bool open = position == 0 || !IsAsciiAlphanumeric(text[position - 1]) ||
                    !IsAsciiAlphanumeric(text[position]);
  const bool close =
      end == text.size() || !IsAsciiAlphanumeric(text[end]) || !IsAsciiAlphanumeric(text[end - 1]);
  return open && close;
}

// Whether the token's bytes stand at position (position < text.size()).
bool TokenAt(const HiddenToken& token, std::string_view text, std::size_t position) noexcept {
  if (token.length == 0 || text.size() - position < token.length) return false;
  const std::string_view window = text.substr(position, token.length);
  return token.text.empty() ? TokenHash(window) == token.hash : window == token.text;
}

// The length of the longest token that stands whole at position; 0: none.
std::size_t LongestWholeTokenAt(std::string_view text, std::size_t position,
                                std::span<const HiddenToken> tokens) noexcept {
  std::size_t longest = 0;
  for (const HiddenToken& token : tokens) {
    if (token.length > longest && TokenAt(token, text, position) &&
        StandsWhole(text, position, token.length)) {
      longest = token.length;
    }
  }
  return longest;
}

bool HoldsWholeToken(std::string_view text, std::span<const HiddenToken> tokens) noexcept {
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (LongestWholeTokenAt(text, i, tokens) != 0) return true;
  }
  return false;
}

constexpr bool EndsBearerValue(char c) noexcept {
  return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f' || c == ',' || c == ';' || c == '<';
}

// Where the value of "Bearer <value>" at position ends, when the word (any
// case), at least one space or tab and a value of at least one byte stand
// there; 0 otherwise.
std::size_t BearerValueEnd(std::string_view text, std::size_t position) noexcept {
  if (text.size() - position < kBearerWord.size() + 2) return 0;
  for (std::size_t k = 0; k < kBearerWord.size(); ++k) {
    if (AsciiLower(text[position + k]) != kBearerWord[k]) return 0;
  }
  std::size_t value = position + kBearerWord.size();
  if (text[value] != ' ' && text[value] != '\t') return 0;
  while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
  std::size_t end = value;
  while (end < text.size() && !EndsBearerValue(text[end])) ++end;
  return end > value ? end : 0;
}

// The common pass: hides whole tokens; when quoting, also the Bearer
// values, escapes control bytes and cuts at the limit.
void AppendHidden(std::string& out, std::string_view text, std::span<const HiddenToken> tokens,
                  bool quote) {
  const std::size_t first = out.size();
  const std::size_t limit = quote ? kQuotedAnswerLimit : text.size();
  std::size_t i = 0;
  std::size_t character_end = 0;
  while (i < text.size() && i < limit) {
    if (const std::size_t hidden = LongestWholeTokenAt(text, i, tokens); hidden != 0) {
      out += kHiddenTokenText;
      i += hidden;
      continue;
    }
    if (quote) {
      if (std::size_t end = BearerValueEnd(text, i); end != 0) {
        // A token may hold a byte at which the value ends: one that stands
        // whole anywhere in the value is hidden up to its own end.
        for (std::size_t inside = i + 1; inside < end; ++inside) {
          end = std::max(end, inside + LongestWholeTokenAt(text, inside, tokens));
        }
        out += kHiddenBearer;
        i = end;
        continue;
      }
      // A byte of a malformed sequence counts as a character of its own.
      if (i >= character_end) {
        character_end = i + std::max<std::size_t>(1, Utf8SequenceLength(text.substr(i)));
        if (character_end > limit) break;
      }
      AppendShownByte(out, text[i]);
    } else {
      out += text[i];
    }
    ++i;
  }
  if (quote && i < text.size()) {
    out += kCutOpen;
    out += IntegerText(static_cast<int64_t>(text.size()));
    out += kCutClose;
  }
  // A token made with characters such as '*' or '\' can form anew where a
  // mask or an escape meets the text around it; then nothing of the text is
  // shown.
  if (HoldsWholeToken(std::string_view(out).substr(first), tokens)) {
    out.resize(first);
    if (!HoldsWholeToken(kHiddenTokenText, tokens)) out += kHiddenTokenText;
  }
}

}  // namespace

uint32_t TokenHash(std::string_view token) noexcept {
  uint32_t hash = 0;
  for (const char c : token) hash = hash * kHashBase + static_cast<unsigned char>(c);
  return hash;
}

HiddenToken TokenToHide(std::string_view token) noexcept {
  return HiddenToken{TokenHash(token), static_cast<uint32_t>(token.size()), token};
}

void AppendQuotedAnswer(std::string& out, std::string_view answer,
                        std::span<const HiddenToken> tokens) {
  AppendHidden(out, answer, tokens, true);
}

std::string WithTokensHidden(std::string_view text, std::span<const HiddenToken> tokens) {
  std::string shown;
  AppendHidden(shown, text, tokens, false);
  return shown;
}

}  // namespace vantle
