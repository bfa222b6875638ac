// The contents of JSON strings, written and read: the escapes of the
// request bodies and of the study's own files, and the reader of the
// strings in the discovery file and the resume record.
//
// Texts are byte strings: bytes 0x80 to 0xFF are neither checked nor
// changed, so host texts reach the app byte for byte in whatever encoding
// they are.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace vantle {

// Appends to out the contents of a JSON string literal for text, without
// the enclosing quotation marks: '"' and '\' and the bytes below 0x20 are
// escaped (\b \t \n \f \r by name, the others as \u00xx in lowercase hex);
// every other byte, 0x7F, '/' and 0x80 to 0xFF included, is unchanged.
void AppendJsonEscaped(std::string& out, std::string_view text);

// How a reader takes the escapes of a JSON string.
enum class JsonEscapes {
  // The discovery file, which the app writes and a person may edit: \n,
  // \r and \t stand for their control bytes, a backslash before any other
  // byte for that byte (\" \\ \/, but also \u, \b and \f, which give u,
  // b and f).
  kLenient,
  // The study's own files: exactly the escapes of AppendJsonEscaped (\"
  // \\ \b \t \n \f \r, and \u00xx in lowercase hex up to \u00ff);
  // any other escape is refused.
  kStrict,
};

// The contents of a JSON string, decoded, and the place of its closing
// quote in the text read.
struct DecodedJsonString {
  std::string value;
  std::size_t closing_quote = 0;
};

// Decodes the contents of a JSON string that begins at text's first byte
// (just past its opening quote). Nothing when there is no closing quote or
// an escape is refused.
std::optional<DecodedJsonString> DecodeJsonString(std::string_view text, JsonEscapes escapes);

}  // namespace vantle
