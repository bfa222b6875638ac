// Texts from outside the study, made fit for a message: secrets hidden, and
// for an answer of the app also the control bytes written out and the
// length cut, so that an answer can neither put a token into the logs, nor
// start a line of its own there, nor fill the disk.
//
// A token is hidden where its bytes stand as they are, and where a server
// that echoes the request's header has encoded them: percent-encoded (any
// of its bytes, hex digits in either case) or JSON-escaped (\uXXXX with
// surrogate pairs, \/ and the other short escapes), whole or mixed with
// bytes as they stand. Other encodings (base64, HTML entities, a changed
// case) are not recognised.
//
// A token of kLongTokenLength bytes or more is hidden wherever it stands,
// also inside a longer word: an echo may put an encoding's digit or letter
// right against it ("Bearer%20<token>", "\u0020<token>"). A shorter token
// is hidden only where it stands whole: not where an ASCII letter or digit
// of the text continues a letter or digit at either end of it (an escape
// that ends right before it, %XX, \uXXXX or a JSON \n, \t, \r, \b or \f,
// counts as a break), so that it does not garble the words around it ("t"
// in "http" or "upstream" is left alone). Other characters of tokens
// (-._~+/=) do not join: a token after "/", "=" or "-" (a path, "?k=<token>",
// "token=<token>") is hidden. The token may be known by its text or only by
// its hash and length (TokenHash), which is what the study keeps of the
// token that it sent with the request in flight.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vantle {

// Stands in a shown text for each token that it held.
inline constexpr const char* kHiddenTokenText = "***";

// A token of this many bytes or more is hidden wherever it stands; a
// shorter one only where it stands whole.
inline constexpr std::size_t kLongTokenLength = 8;

// At most this many bytes of an answer are quoted in a message.
inline constexpr std::size_t kQuotedAnswerLimit = 512;

// The low 32 bits of the token's FNV-1a hash (payload/fnv1a.h).
uint32_t TokenHash(std::string_view token) noexcept;

// A token to hide. length 0 means none. text is empty when only the hash is
// known; then every run of length bytes with that hash counts as the token.
struct HiddenToken {
  uint32_t hash = 0;
  uint32_t length = 0;
  std::string_view text;
};

// The token known by its text (the view must outlive the use).
HiddenToken TokenToHide(std::string_view token) noexcept;

// Appends the answer as a message quotes it:
//  - each token of tokens that stands whole, as it is or encoded, is shown
//    as "***", and "Bearer" (any case) followed by spaces or tabs and a
//    value that runs up to a quote, white space, ',', ';', '<' or the end
//    as "Bearer ***"; a token that stands whole within such a value is
//    hidden with it to its own end, whatever bytes it holds;
//  - each byte below 0x20 and 0x7F as \r, \n, \t or \xNN (lower-case hex);
//    every other byte is unchanged;
//  - at most the first kQuotedAnswerLimit bytes of the answer, counted
//    before escaping and cut before a UTF-8 character that would cross the
//    limit, followed by " … (N bytes)" with the answer's length when some
//    of the answer is left out. A hidden run that begins within the limit is
//    hidden whole.
// Should a token stand whole in the result all the same (formed anew where
// a mask or an escape meets the text around it), the result is "***" alone,
// or nothing when even that would hold it.
void AppendQuotedAnswer(std::string& out, std::string_view answer,
                        std::span<const HiddenToken> tokens);

// text with each token of tokens that stands whole shown as "***"; nothing
// else changes. Like AppendQuotedAnswer, the result is "***" or the empty
// text should a token stand whole in it all the same.
std::string WithTokensHidden(std::string_view text, std::span<const HiddenToken> tokens);

}  // namespace vantle
