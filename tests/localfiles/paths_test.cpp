#include "localfiles/paths.h"

#include <gtest/gtest.h>

#include "localfiles/diagnostic_log.h"
#include "localfiles/resume_file.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

// Each file of the study lies below LOCALAPPDATA, which is taken as it is,
// with the system's separator before each folder and the file's name.
TEST(Paths, TheStudysFilesLieBelowLocalAppData) {
#ifdef _WIN32
  const NativeString base = L"C:\\Users\\J\u00FCrgen\\AppData\\Local";
  const NativeString log = base + L"\\Vantle\\logs\\sidecar-sierrachart.log";
  const NativeString resume = base + L"\\Vantle\\resume\\sierrachart-0.json";
  const NativeString parts = L"D:\\\\a\\b";
#else
  const NativeString base = "/home/j\xC3\xBCrgen/.local";
  const NativeString log = base + "/Vantle/logs/sidecar-sierrachart.log";
  const NativeString resume = base + "/Vantle/resume/sierrachart-0.json";
  const NativeString parts = "D:\\/a/b";
#endif
  EXPECT_EQ(Utf8FromNative(LogFilePath(base)), Utf8FromNative(log));
  EXPECT_EQ(Utf8FromNative(OlderLogFilePath(base)), Utf8FromNative(log + VANTLE_NATIVE(".1")));
  EXPECT_EQ(Utf8FromNative(ResumeFilePath(base, "sierrachart-0.json")), Utf8FromNative(resume));
  EXPECT_EQ(Utf8FromNative(PathBelow(VANTLE_NATIVE("D:\\"), {"a", "b"})), Utf8FromNative(parts));
  EXPECT_EQ(Utf8FromNative(PathBelow(VANTLE_NATIVE("x"), {})), "x");
}

}  // namespace
}  // namespace vantle::testing
