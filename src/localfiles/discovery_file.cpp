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

}  // namespace

std::string ExtractJsonString(std::string_view text, std::string_view key) {
  std::string pattern;
  pattern.reserve(key.size() + 2);
  pattern.push_back('"');
  pattern.append(key);
  pattern.push_back('"');

  const std::size_t found = text.find(pattern);
  if (found == std::string_view::npos) return {};
  const std::size_t after_pattern = found + pattern.size();
  if (after_pattern >= text.size()) return {};
  const std::size_t colon = text.find(':', after_pattern);
  if (colon == std::string_view::npos) return {};
  const std::size_t open_quote = text.find('"', colon + 1);
  if (open_quote == std::string_view::npos) return {};

  std::string value;
  for (std::size_t i = open_quote + 1; i < text.size(); ++i) {
    const char byte = text[i];
    if (byte == '"') return value;
    if (byte == '\\' && i + 1 < text.size()) {
      value.push_back(Unescaped(text[++i]));
    } else {
      value.push_back(byte);
    }
  }
  return {};  // no closing quote: the partial value is dropped
}

}  // namespace vantle
