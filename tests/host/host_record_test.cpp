// The record check at the study's entry: which records it serves, and that
// a refused one is neither read beyond its first bytes, nor called, nor
// changed, with one log line per kind of refusal.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "host/host_record.h"
#include "study/driver.h"
#include "study/record_refusal.h"
#include "support/allocation_counter.h"
#include "support/test_support.h"

namespace vantle::testing {
namespace {

// A record in a heap block of exactly size bytes, so that the sanitizers
// see any read beyond it.
struct SizedRecord {
  // The trailing () zeroes the block, so bytes that a test does not write read as 0: a fresh block
  // has a magic of 0.
  explicit SizedRecord(std::size_t bytes_size)
      : bytes(new unsigned char[bytes_size]()), size(bytes_size) {}
  // Only a cast: the block may be far smaller than a vantle_host, so a test hands this pointer on
  // and reads the bytes through the block itself.
  vantle_host* record() const { return reinterpret_cast<vantle_host*>(bytes.get()); }
  std::unique_ptr<unsigned char[]> bytes;
  std::size_t size;
};

// The identity of a record: magic, version, size.
void WriteIdentity(SizedRecord& block, uint32_t version, uint32_t struct_size) {
  // The block must hold at least 16 bytes: 8 of magic, 4 of version at offset 8, 4 of size at
  // offset 12. These offsets are written out here, so they must follow any change to the start of
  // vantle_host.
  const uint64_t magic = VANTLE_HOST_MAGIC;
  std::memcpy(block.bytes.get(), &magic, 8);
  std::memcpy(block.bytes.get() + 8, &version, 4);
  std::memcpy(block.bytes.get() + 12, &struct_size, 4);
}

TEST(HostRecord, VerdictByIdentityAndOperations) {
  StudyHost host;  // a complete record of this version
  const vantle_host complete = *host.Record();
  EXPECT_EQ(CheckHostRecord(&complete).verdict, HostRecordVerdict::kUsable);
  EXPECT_EQ(CheckHostRecord(nullptr).verdict, HostRecordVerdict::kNotOurs);

  struct Case {
    const char* what;
    uint64_t magic;
    uint32_t version;
    uint32_t struct_size;
    HostRecordVerdict verdict;
  };
  const uint32_t full = static_cast<uint32_t>(sizeof(vantle_host));
  // A version holds its major number above the low 16 bits and its minor number in them: 1u << 16
  // is 1.0, (2u << 16) | 1u is 2.1. The last two rows have the same size and differ only in the
  // minor version, so the size a record needs depends on the version it claims.
  const Case cases[] = {
      {"magic of another byte order", 0x564E544C484F5354ull, VANTLE_HOST_VERSION, full,
       HostRecordVerdict::kNotOurs},
      {"magic zero", 0, VANTLE_HOST_VERSION, full, HostRecordVerdict::kNotOurs},
      {"an older major version", VANTLE_HOST_MAGIC, 1u << 16, full,
       HostRecordVerdict::kUnknownVersion},
      {"version 0", VANTLE_HOST_MAGIC, 0, full, HostRecordVerdict::kUnknownVersion},
      {"a newer major version", VANTLE_HOST_MAGIC, 3u << 16, full,
       HostRecordVerdict::kUnknownVersion},
      {"a newer minor version", VANTLE_HOST_MAGIC, VANTLE_HOST_VERSION + 7, full,
       HostRecordVerdict::kUsable},
      {"a record one byte short", VANTLE_HOST_MAGIC, VANTLE_HOST_VERSION,
       static_cast<uint32_t>(VANTLE_HOST_SIZE_2_0) - 1, HostRecordVerdict::kTooSmall},
      {"a size of 0", VANTLE_HOST_MAGIC, VANTLE_HOST_VERSION, 0, HostRecordVerdict::kTooSmall},
      {"a 2.0 record of 2.0's size", VANTLE_HOST_MAGIC, VANTLE_HOST_VERSION_MAJOR << 16,
       static_cast<uint32_t>(VANTLE_HOST_SIZE_2_0), HostRecordVerdict::kUsable},
      {"a 2.1 record without 2.1's members", VANTLE_HOST_MAGIC, (2u << 16) | 1u,
       static_cast<uint32_t>(VANTLE_HOST_SIZE_2_0), HostRecordVerdict::kTooSmall},
  };
  for (const Case& c : cases) {
    // Each case starts from a fresh copy with its operations in place, so the three identity
    // fields alone decide the verdict.
    vantle_host record = complete;
    record.magic = c.magic;
    record.version = c.version;
    record.struct_size = c.struct_size;
    EXPECT_EQ(CheckHostRecord(&record).verdict, c.verdict) << c.what;
  }

  // The identity is valid here, so the check gets as far as the operations and has to name the one
  // that is NULL.
  vantle_host record = complete;
  record.clear_http_response = nullptr;
  const HostRecordCheck missing = CheckHostRecord(&record);
  EXPECT_EQ(missing.verdict, HostRecordVerdict::kMissingOperation);
  EXPECT_STREQ(missing.missing, "clear_http_response");
}

// Each operation in turn left NULL: the record is refused whole, before
// any operation is called, in a defaults call and an ordinary one alike,
// and the log file names the operation.
TEST(HostRecord, EachOperationLeftNullIsRefusedWhole) {
  using Clear = void (*)(vantle_host&);
  // Each row pairs the name that the check must report with a lambda that clears that one member.
  // The lambdas capture nothing, which lets them convert to the plain function pointer type Clear.
  // An operation that the check comes to require needs a row here too.
  const std::pair<const char*, Clear> operations[] = {
      {"add_message_log", [](vantle_host& r) { r.add_message_log = nullptr; }},
      {"persistent_int", [](vantle_host& r) { r.persistent_int = nullptr; }},
      {"persistent_double", [](vantle_host& r) { r.persistent_double = nullptr; }},
      {"fill_count", [](vantle_host& r) { r.fill_count = nullptr; }},
      {"get_fill", [](vantle_host& r) { r.get_fill = nullptr; }},
      {"get_trade_position", [](vantle_host& r) { r.get_trade_position = nullptr; }},
      {"convert_time", [](vantle_host& r) { r.convert_time = nullptr; }},
      {"start_http_post", [](vantle_host& r) { r.start_http_post = nullptr; }},
      {"set_study_name", [](vantle_host& r) { r.set_study_name = nullptr; }},
      {"set_study_description", [](vantle_host& r) { r.set_study_description = nullptr; }},
      {"set_input_label", [](vantle_host& r) { r.set_input_label = nullptr; }},
      {"set_input_text", [](vantle_host& r) { r.set_input_text = nullptr; }},
      {"clear_http_response", [](vantle_host& r) { r.clear_http_response = nullptr; }},
  };
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  CountingPlatform os;
  vantle_host complete = CountingRecord();
  complete.magic = VANTLE_HOST_MAGIC;
  complete.version = VANTLE_HOST_VERSION;
  complete.struct_size = static_cast<uint32_t>(sizeof(vantle_host));
  ASSERT_EQ(CheckHostRecord(&complete).verdict, HostRecordVerdict::kUsable);
  // Set to 0 once, before the loop, and expected to stay 0 through both calls for each operation.
  CountedOperationCalls() = 0;
  for (const auto& [name, clear] : operations) {
    SCOPED_TRACE(name);
    // Carries what was already said from one call to the next. A new one for each operation lets
    // its refusal be logged again, though the kind of refusal is the same.
    alignas(4) uint32_t said = 0;
    // The defaults call comes first and writes the line; the ordinary call shares its said value
    // and must add none. For the first operation the log goes from 0 lines to 1, then stays at 1.
    for (const int32_t defaults_call : {1, 0}) {
      vantle_host record = complete;
      record.is_defaults_call = defaults_call;
      clear(record);
      const HostRecordCheck check = CheckHostRecord(&record);
      EXPECT_EQ(check.verdict, HostRecordVerdict::kMissingOperation);
      EXPECT_STREQ(check.missing, name);
      const size_t lines = os.appended.size();
      RunStudy(&record, os, said);
      EXPECT_EQ(CountedOperationCalls(), 0) << "no operation of a refused record is called";
      EXPECT_EQ(0, std::memcmp(&record.is_defaults_call, &defaults_call, sizeof defaults_call));
      EXPECT_EQ(os.appended.size(), lines + (defaults_call ? 1 : 0)) << "said once";
      // True only after the call that added a line, so back() is never taken from an empty list.
      // The ';' after the name makes the match cover the whole name, not just its beginning.
      if (os.appended.size() > lines) {
        EXPECT_NE(os.appended.back().find(std::string("record has no ") + name + ";"),
                  std::string::npos);
      }
    }
  }
}

TEST(HostRecord, ReadsNoByteBeyondWhatItsIdentityAllows) {
  // Blocks of exactly 8 and 16 bytes: the first is refused by its magic,
  // the second by its size, each without a read past its end.
  SizedRecord eight(8);
  // The zeroed magic has to settle this alone: the version would start at offset 8, just past the
  // end of the block.
  EXPECT_EQ(CheckHostRecord(eight.record()).verdict, HostRecordVerdict::kNotOurs);
  SizedRecord sixteen(16);
  WriteIdentity(sixteen, VANTLE_HOST_VERSION, 16);
  EXPECT_EQ(CheckHostRecord(sixteen.record()).verdict, HostRecordVerdict::kTooSmall);
  SizedRecord other(16);
  // The record claims 1u << 20 (1048576) bytes but has 16, so reading on the strength of the
  // claimed size would leave the block. The version must be refused first.
  WriteIdentity(other, 3u << 16, 1u << 20);
  EXPECT_EQ(CheckHostRecord(other.record()).verdict, HostRecordVerdict::kUnknownVersion);
}

TEST(HostRecord, ARefusedRecordIsSaidOnceInTheLogFileAndNeverTouched) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  CountingPlatform os;
  alignas(4) uint32_t said = 0;

  // A fixed seed gives the same bytes in every run, so a failure can be repeated.
  std::mt19937_64 random(20);
  std::vector<SizedRecord> records;
  for (std::size_t size : {8, 16, 100, 65536}) {
    records.emplace_back(size);
    for (std::size_t i = 0; i < size; ++i)
      records.back().bytes[i] = static_cast<unsigned char>(random());
  }
  // Two rounds over four blocks make eight refusals of one kind, which together may add only one
  // line to the log.
  for (int round = 0; round < 2; ++round) {
    for (SizedRecord& block : records) {
      const std::vector<unsigned char> before(block.bytes.get(), block.bytes.get() + block.size);
      RunStudy(block.record(), os, said);
      EXPECT_EQ(0, std::memcmp(before.data(), block.bytes.get(), block.size)) << block.size;
    }
  }
  // A second kind of refusal with the same said value: it still gets its own line, and its repeat
  // gets none.
  SizedRecord small(16);
  WriteIdentity(small, VANTLE_HOST_VERSION_MAJOR << 16, 16);
  RunStudy(small.record(), os, said);
  RunStudy(small.record(), os, said);

  // An ASSERT, since the lines below index both entries.
  ASSERT_EQ(os.appended.size(), 2u);
  EXPECT_NE(os.appended[0].find("Vantle: called by a host that is not its bridge (the record it "
                                "passed is not a vantle_host); the study does nothing.\n"),
            std::string::npos);
  EXPECT_NE(os.appended[1].find("Vantle: called by a host whose vantle_host record of version "
                                "2.0 holds 16 bytes, fewer than the "),
            std::string::npos);
}

// A refusal whose line an allocation stops (the text is built with
// memory) is said by a later call: it counts as said only once its line is
// written.
TEST(HostRecord, ARefusalStoppedWhileItIsSaidIsSaidByALaterCall) {
  TempDir dir;
  ScopedLocalAppData env(dir.path());
  SizedRecord small(16);
  WriteIdentity(small, VANTLE_HOST_VERSION_MAJOR << 16, 16);
  const auto said_lines = [](const CountingPlatform& os) {
    int count = 0;
    // The comparison adds 1 for each text that holds the phrase and 0 for the others.
    for (const std::string& text : os.appended)
      count += text.find(" holds 16 bytes") != std::string::npos;
    return count;
  };
  int64_t allocations = 0;
  // Each pass overwrites the count, so the second one's stays: the number of allocations in a
  // refusal once the process is set up.
  for (int measure = 0; measure < 2; ++measure) {  // the first may set up the process's log
    CountingPlatform os;
    alignas(4) uint32_t said = 0;
    const AllocationCounter counter;
    RunStudy(small.record(), os, said);
    allocations = counter.count();
  }
  // With a count of 0 the loop below would not run at all, and the test would pass without trying
  // anything.
  EXPECT_GT(allocations, 0);
  for (int64_t n = 1; n <= allocations; ++n) {
    SCOPED_TRACE("allocation " + std::to_string(n) + " of " + std::to_string(allocations));
    CountingPlatform os;
    alignas(4) uint32_t said = 0;
    bool failed = false;
    {
      // The inner block ends the forced failure before the later calls, which need memory again.
      // The result is copied out because the failure object ends with the block.
      const AllocationCounter counter;
      const AllocationFailure failure(n);
      RunStudy(small.record(), os, said);
      failed = failure.failed();
    }
    EXPECT_TRUE(failed);
    // If the stopped call wrote no line, this one must write it; the call after it must add
    // nothing. The three calls together leave exactly one line, whichever allocation failed.
    RunStudy(small.record(), os, said);
    RunStudy(small.record(), os, said);
    EXPECT_EQ(said_lines(os), 1) << "said, and once";
    // Stops at the first allocation number that fails, so that one fault is not reported again for
    // each later number.
    if (::testing::Test::HasFailure()) return;
  }
}

TEST(HostRecord, EachRefusalNamesWhatTheStudyReads) {
  // Filled in by hand, so the texts are tested without a record or a call of the study.
  HostRecordCheck check;
  check.verdict = HostRecordVerdict::kUnknownVersion;
  check.version = (3u << 16) | 1u;
  EXPECT_EQ(RecordRefusalText(check),
            "Vantle: called by a host whose vantle_host record is of version 3.1; this study "
            "reads version 2.0 and its minor versions only, and does nothing.");
  // The version set above stays in place, yet this text must name only the operation.
  check.verdict = HostRecordVerdict::kMissingOperation;
  check.missing = "get_fill";
  EXPECT_EQ(RecordRefusalText(check),
            "Vantle: called by a host whose vantle_host record has no get_fill; the study does "
            "nothing.");
}

}  // namespace
}  // namespace vantle::testing
