#include "payload/hidden_tokens.h"

#include <algorithm>
#include <optional>

#include "payload/ascii.h"
#include "payload/control_bytes.h"
#include "payload/fnv1a.h"
#include "payload/hex.h"
#include "payload/integer_text.h"
#include "payload/utf8.h"

namespace vantle {

namespace {

constexpr std::string_view kBearerWord = "bearer";
constexpr std::string_view kHiddenBearer = "Bearer ***";
constexpr std::string_view kCutOpen = " \xE2\x80\xA6 (";  // " … ("
constexpr std::string_view kCutClose = " bytes)";

// Whether a JSON escape of one letter, \b \f \n \r or \t, ends right
// before position: the letter follows an odd run of backslashes (in "\\n"
// the backslash is escaped and the n is a letter of the text).
bool ShortEscapeEndsAt(std::string_view text, std::size_t position) noexcept {
  constexpr std::string_view kEscapedLetters = "bfnrt";
  if (position < 2 || kEscapedLetters.find(text[position - 1]) == std::string_view::npos) {
    return false;
  }
  std::size_t backslashes = 0;
  while (backslashes < position - 1 && text[position - 2 - backslashes] == '\\') ++backslashes;
  return backslashes % 2 == 1;
}

// Whether an escape, "%XX", "\uXXXX" or a JSON escape of one letter, ends
// right before position: the text before it ended there, as a space or a
// quote would end it.
bool EscapeEndsAt(std::string_view text, std::size_t position) noexcept {
  return (position >= 3 && text[position - 3] == '%' &&
          HexValueAt(text, position - 2, 2, HexLetters::kEitherCase)) ||
         (position >= 6 && text[position - 6] == '\\' && text[position - 5] == 'u' &&
          HexValueAt(text, position - 4, 4, HexLetters::kEitherCase)) ||
         ShortEscapeEndsAt(text, position);
}

// Whether a token of token_length bytes that takes [position, position +
// length) of the text counts as a token there: always a long token; a
// short one when it stands whole, that is when at neither end a letter or
// digit of the text continues one of its own ("Bearer%20<token>" ends
// before the token).
bool StandsWhole(std::string_view text, std::size_t position, std::size_t length,
                 std::size_t token_length) noexcept {
  if (token_length >= kLongTokenLength) return true;
  const std::size_t end = position + length;
  const bool open = position == 0 || !IsAsciiAlphanumeric(text[position - 1]) ||
                    !IsAsciiAlphanumeric(text[position]) || EscapeEndsAt(text, position);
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

// One unit of an echo that a server may have encoded, decoded: the bytes
// it stands for and its own length in the text.
struct EchoUnit {
  char bytes[4] = {};
  std::size_t count = 0;   // bytes decoded
  std::size_t length = 0;  // bytes of text taken
  bool escape = false;     // an escape, not a byte as it stands
};

// Appends the UTF-8 form of code_point to unit.
void PutCodePoint(EchoUnit& unit, unsigned long code_point) noexcept {
  const auto put = [&unit](unsigned long byte) {
    unit.bytes[unit.count++] = static_cast<char>(byte);
  };
  if (code_point < 0x80) {
    put(code_point);
  } else if (code_point < 0x800) {
    put(0xC0 | (code_point >> 6));
    put(0x80 | (code_point & 0x3F));
  } else if (code_point < 0x10000) {
    put(0xE0 | (code_point >> 12));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  } else {
    put(0xF0 | (code_point >> 18));
    put(0x80 | ((code_point >> 12) & 0x3F));
    put(0x80 | ((code_point >> 6) & 0x3F));
    put(0x80 | (code_point & 0x3F));
  }
}

// The unit of a JSON "\uXXXX" at at (a surrogate pair as one character);
// nothing when none stands there.
std::optional<EchoUnit> DecodeJsonUnicode(std::string_view text, std::size_t at) noexcept {
  if (!text.substr(at).starts_with("\\u")) return std::nullopt;
  const std::optional<uint64_t> high_unit = HexValueAt(text, at + 2, 4, HexLetters::kEitherCase);
  if (!high_unit || (*high_unit >= 0xDC00 && *high_unit <= 0xDFFF)) return std::nullopt;
  const unsigned long high = static_cast<unsigned long>(*high_unit);
  EchoUnit unit;
  unit.escape = true;
  if (high < 0xD800 || high > 0xDBFF) {
    unit.length = 6;
    PutCodePoint(unit, high);
    return unit;
  }
  const std::optional<uint64_t> low = text.substr(at + 6).starts_with("\\u")
                                          ? HexValueAt(text, at + 8, 4, HexLetters::kEitherCase)
                                          : std::nullopt;
  if (!low || *low < 0xDC00 || *low > 0xDFFF) return std::nullopt;
  unit.length = 12;
  PutCodePoint(unit,
               0x10000 + ((high - 0xD800) << 10) + (static_cast<unsigned long>(*low) - 0xDC00));
  return unit;
}

// The unit at at (at < text.size()): "%XX" in either case; a JSON escape
// (\" \\ \/ \b \f \n \r \t, \uXXXX); or else the byte as it stands.
EchoUnit DecodeEchoUnit(std::string_view text, std::size_t at) noexcept {
  EchoUnit unit;
  unit.escape = true;
  if (text[at] == '%') {
    if (const std::optional<uint64_t> byte = HexValueAt(text, at + 1, 2, HexLetters::kEitherCase)) {
      unit.bytes[unit.count++] = static_cast<char>(*byte);
      unit.length = 3;
      return unit;
    }
  } else if (text[at] == '\\' && at + 1 < text.size()) {
    constexpr std::string_view kShort = "\"\\/bfnrt";
    constexpr std::string_view kMeant = "\"\\/\b\f\n\r\t";
    if (const std::size_t k = kShort.find(text[at + 1]); k != std::string_view::npos) {
      unit.bytes[unit.count++] = kMeant[k];
      unit.length = 2;
      return unit;
    }
    if (const std::optional<EchoUnit> decoded = DecodeJsonUnicode(text, at)) return *decoded;
  }
  unit = EchoUnit{};
  unit.bytes[unit.count++] = text[at];
  unit.length = 1;
  return unit;
}

// The length of the text at position that, decoded unit by unit, holds
// exactly the token's bytes with at least one escape among them (a
// percent-encoded or JSON-escaped echo of it, whole or in part); 0: none.
std::size_t EncodedTokenAt(const HiddenToken& token, std::string_view text,
                           std::size_t position) noexcept {
  if (token.length == 0) return 0;
  std::size_t at = position;
  std::size_t decoded = 0;
  uint64_t hash = kFnv1aStart;
  bool escaped = false;
  while (decoded < token.length && at < text.size()) {
    const EchoUnit unit = DecodeEchoUnit(text, at);
    if (decoded + unit.count > token.length) return 0;
    for (std::size_t k = 0; k < unit.count; ++k) {
      if (!token.text.empty() && token.text[decoded + k] != unit.bytes[k]) return 0;
      hash = Fnv1aExtend(hash, static_cast<unsigned char>(unit.bytes[k]));
    }
    decoded += unit.count;
    escaped = escaped || unit.escape;
    at += unit.length;
  }
  if (decoded < token.length || !escaped) return 0;
  return token.text.empty() && static_cast<uint32_t>(hash) != token.hash ? 0 : at - position;
}

// The length of the longest run at position that stands whole and is a
// token, as it is or in an echo's encoding; 0: none.
std::size_t LongestWholeTokenAt(std::string_view text, std::size_t position,
                                std::span<const HiddenToken> tokens) noexcept {
  std::size_t longest = 0;
  for (const HiddenToken& token : tokens) {
    if (token.length > longest && TokenAt(token, text, position) &&
        StandsWhole(text, position, token.length, token.length)) {
      longest = token.length;
    }
    const std::size_t encoded = EncodedTokenAt(token, text, position);
    if (encoded > longest && StandsWhole(text, position, encoded, token.length)) longest = encoded;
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
  return static_cast<uint32_t>(Fnv1aHash(token));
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
