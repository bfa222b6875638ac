// The discovery file, LOCALAPPDATA/Vantle/sidecar.json, through which the
// study finds the app: {"base_url":"http://127.0.0.1:PORT","token":"..."}.
#pragma once

#include <filesystem>
#include <string>

namespace vantle::refapp {

std::filesystem::path DiscoveryFilePath(const std::filesystem::path& local_app_data);

// The file's text for a base URL and a token.
std::string DiscoveryText(const std::string& base_url, const std::string& token);

// Writes the text to a temporary file in the same folder and renames it
// into place, so that a reader sees the old file or the new one, never a
// part. Creates the folders. The file is readable by its owner only, as it
// holds the token. False with *error set on failure.
bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string* error);

// Removes the file if it still holds exactly the given text (another app
// may have replaced it since).
void RemoveFileIfUnchanged(const std::filesystem::path& path, const std::string& text);

}  // namespace vantle::refapp
