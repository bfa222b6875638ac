// The three functions that the host looks up in the library by name.
#include <cstdint>

#include "localfiles/platform.h"
#include "study/driver.h"
#include "study/inputs.h"

#ifdef _WIN32
#define VANTLE_EXPORT extern "C" __declspec(dllexport)
#else
#define VANTLE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

VANTLE_EXPORT const char* scdll_DLLName() { return vantle::kLibraryName; }

VANTLE_EXPORT int32_t scdll_DLLVersion() { return vantle::kDllVersionNumber; }

// Nothing that the study throws reaches the host (RunStudy).
VANTLE_EXPORT void scsf_VantleFillForwarder(vantle_host* host) noexcept {
  const vantle::SystemPlatform os;
  vantle::RunStudy(host, os);
}
