/*
 * Builds the discovery file's path and JSON text, writes such a text to disk and removes it again.
 * WriteFileAtomically fills a temporary file, syncs and closes it, then renames it over the
 * target. RemoveFileIfUnchanged compares the file byte for byte with the text it is given, so
 * callers need to keep the exact string they wrote.
 */
#include "discovery_writer.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <unistd.h>

#include "posix_io.h"
#include "validation.h"

namespace vantle::refapp {

std::filesystem::path DiscoveryFilePath(const std::filesystem::path& local_app_data) {
  return local_app_data / "Vantle" / "sidecar.json";
}

std::string DiscoveryText(const std::string& base_url, const std::string& token) {
  Json value = Json::object();
  value["base_url"] = base_url;
  value["token"] = token;
  return value.dump(2) + "\n";
}

bool WriteFileAtomically(const std::filesystem::path& path, const std::string& text,
                         std::string* error) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  if (ec) {
    *error = "cannot create " + path.parent_path().string() + ": " + ec.message();
    return false;
  }
  // The process id keeps two processes that write the same path from sharing a temporary file.
  const std::string temporary = path.string() + ".tmp-" + std::to_string(::getpid());
  ::unlink(temporary.c_str());
  // O_EXCL makes the open fail if the name exists, so mode 0600 applies to a file created here.
  const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    *error = "cannot create " + temporary + ": " + std::strerror(errno);
    return false;
  }
  // Syncing before the rename keeps a crash from leaving the final name on unwritten data.
  bool ok = WriteAll(fd, text) && ::fsync(fd) == 0;
  // Saved at once, as close and unlink may change errno.
  int failure = errno;
  if (::close(fd) != 0 && ok) {
    ok = false;
    failure = errno;
  }
  if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
    ok = false;
    failure = errno;
  }
  if (ok) return true;
  *error = "cannot write " + path.string() + ": " + std::strerror(failure);
  ::unlink(temporary.c_str());
  return false;
}

void RemoveFileIfUnchanged(const std::filesystem::path& path, const std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return;
  const std::string current((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  in.close();
  std::error_code ignored;
  if (current == text) std::filesystem::remove(path, ignored);
}

}  // namespace vantle::refapp
