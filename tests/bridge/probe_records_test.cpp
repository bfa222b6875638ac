// The probe stands in for the study, so it survives every record that the
// study survives: it refuses what the study's record check refuses (neither
// calling an operation nor changing a byte) and serves the records the study
// serves, also with no input list or a short one. Each case runs on both
// libraries.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "study_library.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

int operations_called = 0;

// A record of this version whose every operation counts its calls, with
// the operation at index missing (none when missing is -1) and the identity
// given.
vantle_host CountingRecord(int missing, uint32_t version = VANTLE_HOST_VERSION,
                           uint32_t struct_size = sizeof(vantle_host)) {
  vantle_host record{};
  record.magic = VANTLE_HOST_MAGIC;
  record.version = version;
  record.struct_size = struct_size;
  record.add_message_log = [](vantle_host*, const char*, int32_t) { ++operations_called; };
  record.persistent_int = [](vantle_host*, int32_t) -> int32_t* {
    return ++operations_called, nullptr;
  };
  record.persistent_double = [](vantle_host*, int32_t) -> double* {
    return ++operations_called, nullptr;
  };
  record.fill_count = [](vantle_host*) -> int32_t { return ++operations_called; };
  record.get_fill = [](vantle_host*, int32_t, vantle_fill*) -> int32_t {
    return ++operations_called;
  };
  record.get_trade_position = [](vantle_host*, vantle_position*, const char*, const char*) {
    ++operations_called;
  };
  record.convert_time = [](vantle_host*, vantle_date_time t) { return ++operations_called, t; };
  record.start_http_post = [](vantle_host*, const char*, const char*, const vantle_http_header*,
                              int32_t) -> int32_t { return ++operations_called; };
  record.set_study_name = [](vantle_host*, const char*) { ++operations_called; };
  record.set_study_description = [](vantle_host*, const char*) { ++operations_called; };
  record.set_input_label = [](vantle_host*, int32_t, const char*) { ++operations_called; };
  record.set_input_text = [](vantle_host*, int32_t, const char*) { ++operations_called; };
  record.clear_http_response = [](vantle_host*) { ++operations_called; };
  if (missing >= 0) {
    void (*none)() = nullptr;
    auto* operations = reinterpret_cast<unsigned char*>(&record.add_message_log);
    std::memcpy(operations + static_cast<size_t>(missing) * sizeof none, &none, sizeof none);
  }
  return record;
}

// Records that both libraries must refuse: random and zero bytes of many
// sizes, identities of other versions or too small, and each operation
// NULL in turn.
std::vector<std::vector<unsigned char>> RefusedRecords() {
  std::vector<std::vector<unsigned char>> blocks;
  std::mt19937_64 random(28);
  for (std::size_t size :
       {std::size_t{8}, std::size_t{16}, std::size_t{24}, sizeof(vantle_host), std::size_t{4096}}) {
    blocks.emplace_back(size, 0);
    for (int copy = 0; copy < 20; ++copy) {
      std::vector<unsigned char> noise(size);
      for (unsigned char& byte : noise) byte = static_cast<unsigned char>(random());
      blocks.push_back(noise);
    }
  }
  auto add = [&blocks](const vantle_host& record) {
    const auto* bytes = reinterpret_cast<const unsigned char*>(&record);
    blocks.emplace_back(bytes, bytes + sizeof record);
  };
  add(CountingRecord(-1, 1u << 16));
  add(CountingRecord(-1, 0));
  add(CountingRecord(-1, 3u << 16));
  add(CountingRecord(-1, VANTLE_HOST_VERSION, 16));
  add(CountingRecord(-1, VANTLE_HOST_VERSION, sizeof(vantle_host) - 8));
  for (int missing = 0; missing < 13; ++missing) add(CountingRecord(missing));
  return blocks;
}

const char* const kLibraries[] = {VANTLE_LIBRARY_PATH, VANTLE_PROBE_PATH};

TEST(ProbeRecords, RefusesWhatTheStudyRefuses) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  const auto blocks = RefusedRecords();
  for (const char* path : kLibraries) {
    StudyLibrary library;
    ASSERT_TRUE(library.Load(path)) << library.error();
    operations_called = 0;
    for (const std::vector<unsigned char>& block : blocks) {
      // A copy in a block of its own exact size, for the sanitizers.
      std::unique_ptr<unsigned char[]> copy(new unsigned char[block.size()]);
      std::memcpy(copy.get(), block.data(), block.size());
      library.study(reinterpret_cast<vantle_host*>(copy.get()));
      EXPECT_EQ(0, std::memcmp(copy.get(), block.data(), block.size())) << path << block.size();
    }
    EXPECT_EQ(operations_called, 0) << path;
  }
}

TEST(ProbeRecords, ServesRecordsWithoutInputsOrWithTooFew) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  for (const char* path : kLibraries) {
    StudyLibrary library;
    ASSERT_TRUE(library.Load(path)) << library.error();
    for (int count : {0, 1, 2}) {
      MemoryHost host(library.study);
      host.Record()->input_count = count;
      if (count == 0) host.Record()->inputs = nullptr;
      host.bar_prices.clear();
      host.AddFill({});
      host.DefaultsCall();
      host.Call(3);
      EXPECT_FALSE(host.study_name.empty()) << path << count;
    }
  }
}

}  // namespace
}  // namespace vantle::testing
