// Loads the built study library the way the host does and drives it through
// its exports.
#include <gtest/gtest.h>

#include <cstring>

#include "study_library.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

TEST(StudyLibrary, ExportsNameVersionAndStudyFunction) {
  StudyLibrary library;
  ASSERT_TRUE(library.Load(VANTLE_LIBRARY_PATH)) << library.error();
  for (int i = 0; i < 2; ++i) {
    EXPECT_STREQ(library.dll_name(), "VantleSidecar");
    EXPECT_EQ(library.dll_version(), 2911);
  }

  TempDir dir;
  ScopedLocalAppData env(dir.path());
  MemoryHost host(library.study);
  host.DefaultsCall();
  EXPECT_EQ(host.study_name, "Vantle Fill Forwarder");
  EXPECT_EQ(host.InputLabel(5), "Normalize futures symbol (NQM26 -> NQ 06-26)");
  EXPECT_TRUE(host.message_log.empty());
}

TEST(StudyLibrary, IgnoresARecordOlderThanItKnows) {
  StudyLibrary library;
  ASSERT_TRUE(library.Load(VANTLE_LIBRARY_PATH)) << library.error();
  MemoryHost host(library.study);
  host.Record()->struct_size = 16;
  host.DefaultsCall();
  EXPECT_TRUE(host.study_name.empty());
}

TEST(StudyLibrary, ReportsAMissingLibrary) {
  StudyLibrary library;
  EXPECT_FALSE(library.Load("no-such-library-here.dll"));
  EXPECT_NE(library.error().find("no-such-library-here.dll"), std::string::npos);
}

}  // namespace
}  // namespace vantle::testing
