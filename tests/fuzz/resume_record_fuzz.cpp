// The resume record's reader over any bytes that its file may hold.
//
// Whatever the bytes, the reader returns a record only for bytes that the
// writer gives for that very record, never more than the read limit, and
// the file reader agrees with it. Then the input itself is cut into the
// binding text, the index and the fill_id of a record, which must come back
// byte for byte through the writer and the reader.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "localfiles/resume_file.h"
#include "memory_platform.h"

namespace {

void CheckReader(std::string_view bytes) {
  const std::optional<vantle::ResumeRecord> record = vantle::ParseResumeRecord(bytes);
  if (record) {
    FUZZ_CHECK(bytes.size() <= vantle::kResumeRecordReadLimit);
    FUZZ_CHECK(record->index >= 0);
    // The writer's line, but for blank bytes around it.
    const std::size_t first = bytes.find_first_not_of(" \t\r\n");
    const std::size_t last = bytes.find_last_not_of(" \t\r\n");
    FUZZ_CHECK(first != std::string_view::npos);
    FUZZ_CHECK(vantle::FormatResumeRecord(*record) ==
               std::string(bytes.substr(first, last + 1 - first)) + "\n");
  }

  vantle::fuzz::MemoryPlatform os;
  const std::string path =
      vantle::ResumeFilePath(*os.local_app_data, "sierrachart-3338889551.json");
  os.resume_files[path] = std::string(bytes);
  const vantle::ResumeFileContent content = vantle::ReadResumeFile(os, path);
  if (record) {
    FUZZ_CHECK(content.state == vantle::ResumeFileState::present);
    FUZZ_CHECK(content.record.binding == record->binding && content.record.index == record->index &&
               content.record.fill_id == record->fill_id &&
               content.record.settled == record->settled);
  } else {
    FUZZ_CHECK(content.state == vantle::ResumeFileState::unusable);
  }
}

// The input as a record: its first byte says where the binding ends, the
// next four give the index (its top bit whether the fill is settled), the
// rest is the fill_id.
void CheckRoundTrip(std::string_view bytes) {
  if (bytes.size() < 5) return;
  const std::size_t split = static_cast<unsigned char>(bytes[0]) % (bytes.size() - 4);
  uint32_t index = 0;
  std::memcpy(&index, bytes.data() + 1, sizeof index);
  const std::string_view rest = bytes.substr(5);
  vantle::ResumeRecord record{std::string(rest.substr(0, split)),
                              static_cast<int32_t>(index & 0x7FFFFFFFu),
                              std::string(rest.substr(std::min(split, rest.size()))),
                              (index & 0x80000000u) != 0};
  const std::string text = vantle::FormatResumeRecord(record);
  const std::optional<vantle::ResumeRecord> read = vantle::ParseResumeRecord(text);
  FUZZ_CHECK(read.has_value() == (text.size() <= vantle::kResumeRecordReadLimit));
  if (!read) return;
  FUZZ_CHECK(read->binding == record.binding && read->index == record.index &&
             read->fill_id == record.fill_id && read->settled == record.settled);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  CheckReader(bytes);
  CheckRoundTrip(bytes);
  return 0;
}
