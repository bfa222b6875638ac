#include "localfiles/discovery_file.h"

namespace vantle {

NativeString DiscoveryFilePath(const NativeString& local_app_data) {
  return local_app_data + NativeString(kDiscoveryFilePlace);
}

void ReadDiscoveryFile(const Platform& os, FileBytes* text) {
  text->Clear();
  NativePath path;
  if (!os.LocalAppData(&path)) return;
  path.Append(kDiscoveryFilePlace);
  if (!os.ReadWholeFile(path.c_str(), kDiscoveryFileReadLimit, text)) text->Clear();
}

std::string ReadDiscoveryFile(const Platform& os) {
  FileBytes text;
  ReadDiscoveryFile(os, &text);
  return std::string(text.view());
}

namespace {

// The byte that an escape "\<byte>" stands for.
constexpr char Unescaped(char byte) noexcept {
  switch (byte) {
    case 'n': return '\n';
    case 'r': return '\r';
    case 't': return '\t';
    default: return byte;  // \" \/ \\ and every other byte give the byte itself
  }
}

// Where "<key>" first stands in text, for each of the keys, found in one
// walk from quote to quote; npos for a key that does not.
template <std::size_t N>
void FindPatterns(std::string_view text, const std::string_view (&keys)[N],
                  std::size_t (&found)[N]) {
  std::size_t missing = N;
  for (std::size_t& place : found) place = std::string_view::npos;
  for (std::size_t quote = text.find('"'); quote != std::string_view::npos && missing > 0;
       quote = text.find('"', quote + 1)) {
    const std::string_view rest = text.substr(quote + 1);
    for (std::size_t k = 0; k < N; ++k) {
      if (found[k] != std::string_view::npos) continue;
      const std::string_view key = keys[k];
      if (rest.size() > key.size() && rest[key.size()] == '"' &&
          rest.substr(0, key.size()) == key) {
        found[k] = quote;
        --missing;
      }
    }
  }
}

// The value of the member whose pattern ("<key>", pattern_size bytes)
// stands at found, escapes resolved, into *value; empty when there is none.
void ReadValueAfter(std::string_view text, std::size_t found, std::size_t pattern_size,
                    JsonValueText* value) {
  value->Clear();
  if (found == std::string_view::npos) return;
  const std::size_t after_pattern = found + pattern_size;
  if (after_pattern >= text.size()) return;
  const std::size_t colon = text.find(':', after_pattern);
  if (colon == std::string_view::npos) return;
  const std::size_t open_quote = text.find('"', colon + 1);
  if (open_quote == std::string_view::npos) return;

  // First the value's end and decoded length, then the value itself: a
  // usual value fits in place, a long one takes one allocation.
  std::size_t length = 0;
  std::size_t end = open_quote + 1;
  for (; end < text.size() && text[end] != '"'; ++end, ++length) {
    if (text[end] == '\\' && end + 1 < text.size()) ++end;
  }
  if (end >= text.size()) return;  // no closing quote: the partial value is dropped
  char* out = value->Reserve(length);
  for (std::size_t i = open_quote + 1; i < end; ++i) {
    const char byte = text[i];
    *out++ = byte == '\\' && i + 1 < text.size() ? Unescaped(text[++i]) : byte;
  }
  value->Resize(length);
}

}  // namespace

void ExtractJsonString(std::string_view text, std::string_view key, JsonValueText* value) {
  const std::string_view keys[] = {key};
  std::size_t found[1];
  FindPatterns(text, keys, found);
  ReadValueAfter(text, found[0], key.size() + 2, value);
}

void ExtractJsonStrings(std::string_view text, std::string_view first_key, JsonValueText* first,
                        std::string_view second_key, JsonValueText* second) {
  const std::string_view keys[] = {first_key, second_key};
  std::size_t found[2];
  FindPatterns(text, keys, found);
  ReadValueAfter(text, found[0], first_key.size() + 2, first);
  ReadValueAfter(text, found[1], second_key.size() + 2, second);
}

std::string ExtractJsonString(std::string_view text, std::string_view key) {
  JsonValueText value;
  ExtractJsonString(text, key, &value);
  return std::string(value.view());
}

}  // namespace vantle
