/*
 * Maps a study library into the process and turns its three exports into callable pointers, with
 * one branch for Windows and one for other systems. Load keeps the handle, looks up each name
 * through As, and lets CheckExports decide the result. The destructor unmaps the library, so the
 * pointers must not be called after the object is gone.
 */
#include "study_library.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#else
#include <dlfcn.h>
#endif

namespace vantle::testing {

namespace {
// Copies the pointer's bits, because standard C++ does not guarantee a cast from void* to a
// function pointer; a null symbol stays null, which CheckExports relies on.
template <typename F>
F As(void* symbol) {
  F function;
  static_assert(sizeof function == sizeof symbol);
  __builtin_memcpy(&function, &symbol, sizeof function);
  return function;
}
}  // namespace

bool StudyLibrary::CheckExports(const std::string& path) {
  std::string missing;
  // Collects every absent name before failing: without the first and third exports, missing
  // becomes "scdll_DLLName, scsf_VantleFillForwarder".
  const auto note = [&](bool found, const char* name) {
    if (!found) missing += (missing.empty() ? "" : ", ") + std::string(name);
  };
  note(dll_name != nullptr, "scdll_DLLName");
  note(dll_version != nullptr, "scdll_DLLVersion");
  note(study != nullptr, "scsf_VantleFillForwarder");
  if (missing.empty()) return true;
  error_ = path + " does not export " + missing;
  return false;
}

#ifdef _WIN32

StudyLibrary::~StudyLibrary() {
  if (handle_ != nullptr) FreeLibrary(static_cast<HMODULE>(handle_));
}

bool StudyLibrary::Load(const std::string& path) {
  // The length of -1 makes the count include the terminating NUL; a failed conversion gives 0, and
  // the buffer then holds a single NUL.
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length : 1), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
  HMODULE module = LoadLibraryW(wide.c_str());
  if (module == nullptr) {
    error_ = "cannot load " + path + " (error " + std::to_string(GetLastError()) + ")";
    return false;
  }
  // Stored before the lookups, so a library that lacks an export is still released by the
  // destructor.
  handle_ = module;
  auto find = [&](const char* name) {
    return reinterpret_cast<void*>(GetProcAddress(module, name));
  };
  dll_name = As<const char* (*)()>(find("scdll_DLLName"));
  dll_version = As<int32_t (*)()>(find("scdll_DLLVersion"));
  study = As<vantle_study_function>(find("scsf_VantleFillForwarder"));
  return CheckExports(path);
}

#else

StudyLibrary::~StudyLibrary() {
  if (handle_ != nullptr) dlclose(handle_);
}

bool StudyLibrary::Load(const std::string& path) {
  // RTLD_NOW makes unresolved functions fail here rather than at their first call; RTLD_LOCAL
  // keeps the library's symbols from resolving references in libraries loaded later.
  handle_ = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (handle_ == nullptr) {
    // dlerror clears its message when read, so it is called once and kept; it may return null,
    // which must not be appended to a string.
    const char* reason = dlerror();
    error_ = "cannot load " + path + ": " + (reason != nullptr ? reason : "unknown error");
    return false;
  }
  dll_name = As<const char* (*)()>(dlsym(handle_, "scdll_DLLName"));
  dll_version = As<int32_t (*)()>(dlsym(handle_, "scdll_DLLVersion"));
  study = As<vantle_study_function>(dlsym(handle_, "scsf_VantleFillForwarder"));
  return CheckExports(path);
}

#endif

}  // namespace vantle::testing
