/*
 * Makes the folder that LOCALAPPDATA names during a session, and reads and writes the study's
 * files below it. Prepare comes first: it settles path_ and sets the variable, and the later calls
 * build their file names from path_ through Below. With no folder, the write calls return false
 * and the read calls return nothing. Writes go through WriteBytes, which creates missing folders;
 * the destructor takes a temporary folder away unless Keep was called.
 */
#include "local_folder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <cstdlib>
#endif

namespace vantle::sim {

namespace fs = std::filesystem;

LocalAppDataFolder::~LocalAppDataFolder() {
  // temporary_ is set only once Prepare has made a folder of its own, so a folder named by the
  // setting is not deleted here. The error_code form keeps a failed removal from throwing out of
  // the destructor.
  if (temporary_ && !keep_ && path_) {
    std::error_code error;
    fs::remove_all(fs::path(*path_), error);
  }
}

bool LocalAppDataFolder::Prepare(const LocalAppDataSetting& setting, std::string* error) {
  std::error_code failure;
  switch (setting.kind) {
    case LocalAppDataSetting::Kind::unset: path_.reset(); break;
    case LocalAppDataSetting::Kind::folder:
      path_ = NativeFromUtf8(setting.folder);
      fs::create_directories(fs::path(*path_), failure);
      if (failure) {
        *error = "cannot create the folder " + setting.folder + ": " + failure.message();
        return false;
      }
      break;
    case LocalAppDataSetting::Kind::temporary: {
      std::random_device random;
      const fs::path base = fs::temp_directory_path(failure);
      const fs::path folder =
          base / ("vantle-sim-" + std::to_string(random()) + std::to_string(random()));
      // failure may already hold the error of temp_directory_path; going on regardless could
      // overwrite it and lose the reason.
      if (!failure) fs::create_directories(folder, failure);
      if (failure) {
        *error = "cannot create a temporary folder: " + failure.message();
        return false;
      }
      path_ = folder.native();
      temporary_ = true;
      break;
    }
  }
  // Reached only on success, so a failed Prepare leaves the variable as it was. An empty path_
  // unsets it.
  testing::SetLocalAppData(path_);
  return true;
}

// The study joins its paths to the variable's value as plain text, and so
// does this.
NativeString LocalAppDataFolder::Below(const NativeString& relative) const {
  // Needs path_ to hold a value; the callers test that first.
  NativeString path = *path_;
  for (auto c : relative) path.push_back(c == '/' ? kPathSeparator : c);
  return path;
}

namespace {

bool WriteBytes(const NativeString& path, const std::string& bytes) {
  std::error_code error;
  // A failure here is not reported by itself: the file then fails to open, and the stream's state
  // carries that to the return value.
  fs::create_directories(fs::path(path).parent_path(), error);
  std::ofstream out(fs::path(path), std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Closing writes out what is still buffered, so a full disk may show only now; the state is read
  // afterwards.
  out.close();
  return static_cast<bool>(out);
}

}  // namespace

bool LocalAppDataFolder::WriteDiscovery(const DiscoveryContent& content) const {
  if (!path_) return false;
  const NativeString file = Below(VANTLE_NATIVE("/Vantle/sidecar.json"));
  if (content) return WriteBytes(file, *content);
  std::error_code error;
  // remove sets no error for a file that is not there, so removing a missing file counts as
  // success.
  fs::remove(fs::path(file), error);
  return !error;
}

std::optional<std::string> LocalAppDataFolder::ReadDiscovery() const {
  if (!path_) return std::nullopt;
  std::ifstream in(fs::path(Below(VANTLE_NATIVE("/Vantle/sidecar.json"))), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream content;
  content << in.rdbuf();
  if (in.bad()) return std::nullopt;
  return content.str();
}

bool LocalAppDataFolder::WriteLocalFile(const std::string& relative,
                                        const std::optional<std::string>& bytes) const {
  if (!path_) return false;
  const NativeString file = Below(NativeFromUtf8("/" + relative));
  if (bytes) return WriteBytes(file, *bytes);
  std::error_code error;
  fs::remove(fs::path(file), error);
  return !error;
}

bool LocalAppDataFolder::WriteLogFile(const std::string& bytes) const {
  if (!path_) return false;
  return WriteBytes(Below(VANTLE_NATIVE("/Vantle/logs/sidecar-sierrachart.log")), bytes);
}

std::optional<std::string> LocalAppDataFolder::ReadLogFile(std::string* problem) const {
  if (!path_) return std::nullopt;
  const fs::path file(Below(VANTLE_NATIVE("/Vantle/logs/sidecar-sierrachart.log")));
  std::error_code error;
  const fs::file_status status = fs::status(file, error);
  if (!fs::exists(status)) return std::nullopt;
  if (!fs::is_regular_file(status)) {
    if (problem != nullptr) *problem = "the diagnostic log file's path is not a file";
    return std::nullopt;
  }
  std::ifstream in(file, std::ios::binary);
  std::string bytes;
  if (in) {
    std::ostringstream content;
    content << in.rdbuf();
    bytes = content.str();
  }
  if (!in || in.bad()) {
    if (problem != nullptr) *problem = "the diagnostic log file cannot be read";
    return std::nullopt;
  }
  return bytes;
}

}  // namespace vantle::sim
