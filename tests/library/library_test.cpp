// Loads the built study library the way the host does and drives it through
// its exports.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "study_library.h"
#include "support/child_process.h"
#include "support/test_support.h"
#include "support/turn_holder.h"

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


// Records that are not this study's: zeroed and random bytes of many sizes
// (each in a block of exactly that size), and records with the magic whose
// version or size the study refuses. None crashes the host, none is called
// or changed, and the log file says each kind once.
TEST(StudyLibrary, RefusesRecordsThatAreNotItsOwn) {
  StudyLibrary library;
  ASSERT_TRUE(library.Load(VANTLE_LIBRARY_PATH)) << library.error();
  TempDir dir;
  ScopedLocalAppData env(dir.path());

  std::vector<std::vector<unsigned char>> blocks;
  std::mt19937_64 random(8);
  for (std::size_t size : {std::size_t{8}, std::size_t{9}, std::size_t{15}, std::size_t{16},
                           std::size_t{24}, sizeof(vantle_host) - 1, sizeof(vantle_host),
                           sizeof(vantle_host) + 1, std::size_t{4096}, std::size_t{65536}}) {
    blocks.emplace_back(size, 0);
    std::vector<unsigned char> noise(size);
    for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
    blocks.push_back(noise);
  }
  struct Identity {
    uint32_t version;
    uint32_t struct_size;
  };
  const uint32_t full = sizeof(vantle_host);
  CountedOperationCalls() = 0;
  for (const Identity identity :
       {Identity{1u << 16, full}, Identity{0, full}, Identity{3u << 16, full},
        Identity{VANTLE_HOST_VERSION, 16}, Identity{VANTLE_HOST_VERSION, full - 8}}) {
    vantle_host record = CountingRecord();
    record.magic = VANTLE_HOST_MAGIC;
    record.version = identity.version;
    record.struct_size = identity.struct_size;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    blocks.emplace_back(bytes, bytes + sizeof record);
  }

  for (int round = 0; round < 2; ++round) {
    for (const std::vector<unsigned char>& block : blocks) {
      // A copy in a block of its own exact size, for the sanitizers.
      std::unique_ptr<unsigned char[]> copy(new unsigned char[block.size()]);
      std::memcpy(copy.get(), block.data(), block.size());
      library.study(reinterpret_cast<vantle_host*>(copy.get()));
      EXPECT_EQ(0, std::memcmp(copy.get(), block.data(), block.size())) << block.size();
    }
  }
  EXPECT_EQ(CountedOperationCalls(), 0);

  const auto log = ReadFileBytes(LogFileIn(dir.path()));
  ASSERT_TRUE(log.has_value());
  std::vector<std::string> texts;
  for (const std::string& line : SplitLines(*log)) {
    ASSERT_GT(line.size(), 22u);
    texts.push_back(line.substr(22));
    EXPECT_EQ(texts.back().rfind("Vantle: called by a host ", 0), 0u) << line;
  }
  EXPECT_EQ(texts.size(), 3u) << *log;  // not ours, unknown version, too small
  std::vector<std::string> unique = texts;
  std::sort(unique.begin(), unique.end());
  EXPECT_EQ(std::unique(unique.begin(), unique.end()), unique.end()) << *log;

  // A record of a newer minor version, larger than this study's, is served.
  MemoryHost host(library.study);
  host.Record()->version = VANTLE_HOST_VERSION + 1;
  host.DefaultsCall();
  EXPECT_EQ(host.study_name, "Vantle Fill Forwarder");
}

// Lines that the study kept while another writer held the log file's turn
// are written when the library is unloaded: the unload waits for the turn
// (freed shortly after it began), and where the turn is never freed they
// go in without it on a system that appends a write whole; elsewhere
// (Windows) nothing is written without the turn, and the unload returns.
TEST(StudyLibrary, AnUnloadWritesTheLinesThatFoundTheLogBusy) {
  for (const bool freed : {true, false}) {
    SCOPED_TRACE(freed ? "the turn freed shortly after the unload began" : "never freed");
    TempDir dir;
    ScopedLocalAppData env(dir.path());
    const NativeString path = LogFileIn(dir.path());
    ASSERT_TRUE(WriteFileBytes(path, ""));
    auto library = std::make_unique<StudyLibrary>();
    ASSERT_TRUE(library->Load(VANTLE_LIBRARY_PATH)) << library->error();
    TurnHolder other(path);
    ASSERT_TRUE(other.held());
    std::string message;
    {
      MemoryHost host(library->study);
      host.DefaultsCall();
      host.Call();  // the first call's message: kept
      ASSERT_EQ(host.message_log.size(), 1u);
      message = host.message_log[0];
    }
    ASSERT_EQ(ReadFileBytes(path), "");

    // The releasing thread runs before the unload begins: a thread that
    // starts while the library is being unloaded waits for the loader.
    std::atomic<bool> running{false};
    std::atomic<bool> unloading{false};
    std::thread releaser([&] {
      running = true;
      if (!freed) return;
      while (!unloading) std::this_thread::yield();
      SystemPlatform().Pause(20000);
      other.Release();
    });
    while (!running) std::this_thread::yield();
    unloading = true;
    library.reset();
    releaser.join();
    const bool written = freed || SystemPlatform().AppendsWritesWhole();
    const std::vector<std::string> lines = SplitLines(ReadFileBytes(path).value_or(""));
    ASSERT_EQ(lines.size(), written ? 1u : 0u);
    if (written) {
      EXPECT_EQ(lines[0].substr(22), message);
    }
  }
}

// The platform closes: its process ends with the library loaded. The
// lines that found the log file busy are written as the process ends.
TEST(StudyLibrary, TheEndOfTheProcessWritesTheLinesThatFoundTheLogBusy) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  const NativeString path = LogFileIn(dir.path());
  ASSERT_TRUE(WriteFileBytes(path, ""));
  TurnHolder other(path);
  ASSERT_TRUE(other.held());
  ChildProcess platform(
      ChildOptions{{VANTLE_LOG_WRITER_PATH, "--study", VANTLE_LIBRARY_PATH}, {}, {}});
  ASSERT_TRUE(platform.started());
  const SystemPlatform os;
  for (int wait = 0; wait < 60000 && !os.ReadWholeFile(dir.Child("called"), 1); ++wait) {
    os.Pause(1000);
  }
  EXPECT_EQ(ReadFileBytes(path), "") << "the call's message was kept";
  other.Release();
  ASSERT_TRUE(WriteFileBytes(dir.Child("end"), "end"));
  EXPECT_EQ(platform.Wait(std::chrono::minutes(1)), 0);
  const std::vector<std::string> lines = SplitLines(ReadFileBytes(path).value_or(""));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].substr(22, 23), "Vantle: initialized on ") << lines[0];
}

TEST(StudyLibrary, ReportsAMissingLibrary) {
  StudyLibrary library;
  EXPECT_FALSE(library.Load("no-such-library-here.dll"));
  EXPECT_NE(library.error().find("no-such-library-here.dll"), std::string::npos);
}

}  // namespace
}  // namespace vantle::testing
