// Reading the study's JSON bodies with a real parser (nlohmann-json) while
// keeping their texts as bytes.
//
// The study writes host texts into its bodies byte for byte, and the bytes
// need not be UTF-8; nlohmann-json accepts only UTF-8 and rejects the rest.
// So each body is read twice where it matters:
//  - ParseBytes reads it byte per character: every byte from 0x80 up is
//    first written as the UTF-8 of the code point of the same number
//    (U+0080 to U+00FF) and turned back into that byte in every string the
//    parser returns (StringBytes). JSON's structure lies in ASCII bytes only,
//    so this succeeds exactly when the body is valid JSON read byte per
//    character, and gives each string's bytes back unchanged.
//  - When every text that went in is valid UTF-8, the body is valid UTF-8 too
//    and must also parse as it is (ParseUtf8), strings byte for byte.
#pragma once

#include <nlohmann/json.hpp>

#include <optional>
#include <string>
#include <string_view>

namespace vantle::fuzz {

using Json = nlohmann::ordered_json;  // keeps the members in the body's order

// True for UTF-8 as RFC 3629 defines it (no overlong forms, no surrogates,
// nothing above U+10FFFF), the form that nlohmann-json accepts.
bool IsValidUtf8(std::string_view text);

// The body parsed byte per character; nullopt when it is not valid JSON.
std::optional<Json> ParseBytes(std::string_view body);

// The body parsed as UTF-8; nullopt when it is not valid JSON.
std::optional<Json> ParseUtf8(std::string_view body);

// The bytes of a string value of ParseBytes; nullopt when value is not a
// string or holds a character above U+00FF (which the study never writes).
std::optional<std::string> StringBytes(const Json& value);

// True when body has a space, tab, line break or other byte below 0x21
// outside its string literals (the bodies are compact, single-line JSON).
bool HasWhitespaceOutsideStrings(std::string_view body);

}  // namespace vantle::fuzz
