// The LOCALAPPDATA folder that the study sees during a simulated session,
// and the two files of the study in it: the discovery file and the
// diagnostic log file.
#pragma once

#include <optional>
#include <string>

#include "host_environment.h"
#include "localfiles/platform.h"
#include "scenario.h"

namespace vantle::sim {

using testing::NativeFromUtf8;
using testing::Utf8FromNative;

class LocalAppDataFolder {
 public:
  LocalAppDataFolder() = default;
  ~LocalAppDataFolder();  // removes a temporary folder unless kept
  LocalAppDataFolder(const LocalAppDataFolder&) = delete;
  LocalAppDataFolder& operator=(const LocalAppDataFolder&) = delete;

  // Makes the folder of the setting (a fresh temporary one, or the given one,
  // created when missing) and points LOCALAPPDATA at it, or unsets the
  // variable. False with a reason when the folder cannot be made.
  bool Prepare(const LocalAppDataSetting& setting, std::string* error);
  void Keep() { keep_ = true; }
  bool IsTemporary() const { return temporary_; }
  const std::optional<NativeString>& path() const { return path_; }

  // The discovery file: written with exactly these bytes, or removed.
  bool WriteDiscovery(const DiscoveryContent& content) const;
  // The discovery file's bytes; nothing when it cannot be read.
  std::optional<std::string> ReadDiscovery() const;
  bool WriteLogFile(const std::string& bytes) const;
  // Any file below the folder (relative, parts joined by '/'): written with
  // exactly these bytes, its folders created, or removed (no bytes).
  bool WriteLocalFile(const std::string& relative, const std::optional<std::string>& bytes) const;
  // The diagnostic log file's bytes; nullopt when there is no file, or when
  // something else (a folder) or an unreadable file stands at its path,
  // which *problem then names.
  std::optional<std::string> ReadLogFile(std::string* problem = nullptr) const;

 private:
  NativeString Below(const NativeString& relative) const;

  std::optional<NativeString> path_;
  bool temporary_ = false;
  bool keep_ = false;
};

}  // namespace vantle::sim
