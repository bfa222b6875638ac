// Loads a built study library the way the host does (dlopen on Linux,
// LoadLibraryW on Windows) and resolves its three exports.
#pragma once

#include <cstdint>
#include <string>

#include "host/vantle_host.h"

namespace vantle::testing {

class StudyLibrary {
 public:
  StudyLibrary() = default;
  ~StudyLibrary();
  StudyLibrary(const StudyLibrary&) = delete;
  StudyLibrary& operator=(const StudyLibrary&) = delete;

  // Loads the library at path (UTF-8) and resolves the exports; on failure
  // returns false and leaves the reason in error().
  bool Load(const std::string& path);

  const char* (*dll_name)() = nullptr;
  int32_t (*dll_version)() = nullptr;
  vantle_study_function study = nullptr;
  const std::string& error() const { return error_; }

 private:
  bool CheckExports(const std::string& path);

  void* handle_ = nullptr;
  std::string error_;
};

}  // namespace vantle::testing
