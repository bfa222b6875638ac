#include "payload/hidden_tokens.h"

#include <vector>

#include "payload/json_text.h"

namespace vantle {

namespace {

constexpr uint32_t kHashBase = 16777619u;
constexpr std::string_view kBearerWord = "bearer";
constexpr std::string_view kHiddenBearer = "Bearer ***";
constexpr std::string_view kCutOpen = " \xE2\x80\xA6 (";  // " … ("
constexpr std::string_view kCutClose = " bytes)";

constexpr uint32_t Byte(char c) noexcept { return static_cast<unsigned char>(c); }

constexpr uint32_t Power(uint32_t base, uint32_t exponent) noexcept {
  uint32_t result = 1;
  for (; exponent != 0; exponent >>= 1) {
    if ((exponent & 1u) != 0) result *= base;
    base *= base;
  }
  return result;
}

// Whether the token's bytes at [position, position + length) stand whole:
// at neither end does a letter or digit of the text continue one of the
// token's.
bool StandsWhole(std::string_view text, std::size_t position, std::size_t length) noexcept {
  const std::size_t end = position + length;
  const bool open =
      position == 0 || !IsWordCharacter(text[position - 1]) || !IsWordCharacter(text[position]);
  const bool close =
      end == text.size() || !IsWordCharacter(text[end]) || !IsWordCharacter(text[end - 1]);
  return open && close;
}

// The hash of the token's length of bytes at a position of the text, moved
// along the text as the position grows: each step costs one multiplication,
// and a jump longer than the token starts afresh.
class TokenWindow {
 public:
  TokenWindow() = default;
  TokenWindow(const HiddenToken& token, std::string_view text) noexcept
      : token_(token),
        text_(text),
        top_(token.length > 0 ? Power(kHashBase, token.length - 1) : 0) {}

  // True when the token's bytes stand at position. Positions never go back.
  bool At(std::size_t position) noexcept {
    const std::size_t length = token_.length;
    if (length == 0 || position > text_.size() || text_.size() - position < length) return false;
    if (!valid_ || position < start_ || position - start_ > length) {
      hash_ = TokenHash(text_.substr(position, length));
      start_ = position;
      valid_ = true;
    }
    for (; start_ < position; ++start_) {
      hash_ = (hash_ - top_ * Byte(text_[start_])) * kHashBase + Byte(text_[start_ + length]);
    }
    if (hash_ != token_.hash) return false;
    return token_.text.empty() || text_.compare(position, length, token_.text) == 0;
  }

  std::size_t length() const noexcept { return token_.length; }

 private:
  HiddenToken token_;
  std::string_view text_;
  uint32_t top_ = 0;  // kHashBase^(length - 1)
  uint32_t hash_ = 0;
  std::size_t start_ = 0;
  bool valid_ = false;
};

// One window per token; on the stack for the few tokens that the study
// hides, on the heap beyond that.
class TokenWindows {
 public:
  TokenWindows(std::span<const HiddenToken> tokens, std::string_view text) : text_(text) {
    if (tokens.size() > kOnStack) more_.resize(tokens.size());
    TokenWindow* windows = Windows();
    for (std::size_t i = 0; i < tokens.size(); ++i) windows[i] = TokenWindow(tokens[i], text);
    count_ = tokens.size();
  }

  // The length of the longest token that stands whole at position; 0: none.
  std::size_t LongestWholeAt(std::size_t position) noexcept {
    std::size_t longest = 0;
    TokenWindow* windows = Windows();
    for (std::size_t i = 0; i < count_; ++i) {
      const std::size_t length = windows[i].length();
      if (length > longest && windows[i].At(position) && StandsWhole(text_, position, length))
        longest = length;
    }
    return longest;
  }

 private:
  static constexpr std::size_t kOnStack = 4;
  TokenWindow* Windows() noexcept { return more_.empty() ? local_ : more_.data(); }

  std::string_view text_;
  TokenWindow local_[kOnStack];
  std::vector<TokenWindow> more_;
  std::size_t count_ = 0;
};

bool HoldsWholeToken(std::string_view text, std::span<const HiddenToken> tokens) {
  TokenWindows windows(tokens, text);
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (windows.LongestWholeAt(i) != 0) return true;
  }
  return false;
}

constexpr bool EndsBearerValue(char c) noexcept {
  return c == '"' || c == '\'' || c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' ||
         c == '\f' || c == ',' || c == ';' || c == '<';
}

constexpr char Lower(char c) noexcept {
  return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Where the value of "Bearer <value>" at position ends, when the word (any
// case), at least one space or tab and a value of at least one byte stand
// there; 0 otherwise.
std::size_t BearerValueEnd(std::string_view text, std::size_t position) noexcept {
  if (text.size() - position < kBearerWord.size() + 2) return 0;
  for (std::size_t k = 0; k < kBearerWord.size(); ++k) {
    if (Lower(text[position + k]) != kBearerWord[k]) return 0;
  }
  std::size_t value = position + kBearerWord.size();
  if (text[value] != ' ' && text[value] != '\t') return 0;
  while (value < text.size() && (text[value] == ' ' || text[value] == '\t')) ++value;
  std::size_t end = value;
  while (end < text.size() && !EndsBearerValue(text[end])) ++end;
  return end > value ? end : 0;
}

// The length of the UTF-8 character at position: 2 to 4 for a well-formed
// sequence, 1 for any other byte (ASCII, or a byte of a malformed sequence,
// which counts as a character of its own).
std::size_t Utf8CharacterLength(std::string_view text, std::size_t position) noexcept {
  const uint32_t lead = Byte(text[position]);
  std::size_t length = 1;
  uint32_t low = 0x80;
  uint32_t high = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;   // no overlong forms
    if (lead == 0xED) high = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing above U+10FFFF
  } else {
    return 1;
  }
  if (text.size() - position < length) return 1;
  const uint32_t second = Byte(text[position + 1]);
  if (second < low || second > high) return 1;
  for (std::size_t k = 2; k < length; ++k) {
    if ((Byte(text[position + k]) & 0xC0u) != 0x80u) return 1;
  }
  return length;
}

template <class Out>
void AppendEscaped(Out& out, char c) {
  const uint32_t byte = Byte(c);
  if (byte >= 0x20 && byte != 0x7F) {
    out.push_back(c);
    return;
  }
  switch (c) {
    case '\r': out.append("\\r"); return;
    case '\n': out.append("\\n"); return;
    case '\t': out.append("\\t"); return;
    default: {
      constexpr char kHex[] = "0123456789abcdef";
      const char escaped[4] = {'\\', 'x', kHex[byte >> 4], kHex[byte & 0xFu]};
      out.append(escaped, 4);
    }
  }
}

// The common pass: hides whole tokens; when quoting, also the Bearer
// values, escapes control bytes and cuts at the limit.
template <class Out>
void AppendHidden(Out& out, std::string_view text, std::span<const HiddenToken> tokens,
                  bool quote) {
  const std::size_t first = out.size();
  const std::size_t limit = quote ? kQuotedAnswerLimit : text.size();
  TokenWindows windows(tokens, text);
  std::size_t i = 0;
  std::size_t character_end = 0;
  while (i < text.size() && i < limit) {
    if (const std::size_t hidden = windows.LongestWholeAt(i); hidden != 0) {
      out.append(kHiddenTokenText);
      i += hidden;
      continue;
    }
    if (quote) {
      if (const std::size_t end = BearerValueEnd(text, i); end != 0) {
        out.append(kHiddenBearer);
        i = end;
        continue;
      }
      if (i >= character_end) {
        character_end = i + Utf8CharacterLength(text, i);
        if (character_end > limit) break;
      }
      AppendEscaped(out, text[i]);
    } else {
      out.push_back(text[i]);
    }
    ++i;
  }
  if (quote && i < text.size()) {
    out.append(kCutOpen);
    char length[kNumberTextCapacity];
    out.append(length, FormatIntegerText(static_cast<int64_t>(text.size()), length));
    out.append(kCutClose);
  }
  // A token made with characters such as '*' or '\' can form anew where a
  // mask or an escape meets the text around it; then nothing of the text is
  // shown.
  if (HoldsWholeToken(std::string_view(out).substr(first), tokens)) {
    out.resize(first);
    if (!HoldsWholeToken(kHiddenTokenText, tokens)) out.append(kHiddenTokenText);
  }
}

}  // namespace

uint32_t TokenHash(std::string_view token) noexcept {
  uint32_t hash = 0;
  for (const char c : token) hash = hash * kHashBase + Byte(c);
  return hash;
}

HiddenToken TokenToHide(std::string_view token) noexcept {
  return HiddenToken{TokenHash(token), static_cast<uint32_t>(token.size()), token};
}

void AppendQuotedAnswer(std::string& out, std::string_view answer,
                        std::span<const HiddenToken> tokens) {
  AppendHidden(out, answer, tokens, true);
}

namespace {

// A QuotedMessageText seen as the string that AppendHidden writes to.
class MessageOut {
 public:
  explicit MessageOut(QuotedMessageText& text) : text_(text) {}
  std::size_t size() const { return text_.size(); }
  void push_back(char c) { text_.Append(c); }
  void append(std::string_view piece) { text_.Append(piece); }
  void append(const char* piece, std::size_t length) {
    text_.Append(std::string_view(piece, length));
  }
  void resize(std::size_t size) { text_.Resize(size); }  // only ever shorter
  explicit operator std::string_view() const { return text_.view(); }

 private:
  QuotedMessageText& text_;
};

}  // namespace

void AppendQuotedAnswer(QuotedMessageText& out, std::string_view answer,
                        std::span<const HiddenToken> tokens) {
  out.Reserve(out.size() + QuotedAnswerCapacity(answer.size()));
  MessageOut writer(out);
  AppendHidden(writer, answer, tokens, true);
}

std::string WithTokensHidden(std::string_view text, std::span<const HiddenToken> tokens) {
  std::string shown;
  shown.reserve(text.size());
  AppendHidden(shown, text, tokens, false);
  return shown;
}

}  // namespace vantle
