// Writes the request body of each seed of the two body fuzz targets:
//   vantle_seed_bodies <corpus folder> <output folder>
// reads <corpus>/fill_body/* and <corpus>/position_body/* and writes each
// body, byte for byte, to <output>/fill/<seed> and <output>/position/<seed>.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "body_inputs.h"

namespace {

namespace fs = std::filesystem;

// Binary mode keeps the bytes as they are on platforms that translate line ends; a file that can't
// be opened reads as an empty string.
std::string ReadBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Returns how many seeds it went through, which main turns into the exit code. A missing corpus
// folder makes the directory iterator throw, and nothing here catches it.
template <typename BuildBody>
int WriteBodies(const fs::path& corpus, const fs::path& output, BuildBody build_body) {
  // Creates missing parent folders too and accepts an existing one; the ofstream below would not
  // create them.
  fs::create_directories(output);
  int written = 0;
  for (const fs::directory_entry& seed : fs::directory_iterator(corpus)) {
    if (!seed.is_regular_file()) continue;
    const std::string bytes = ReadBytes(seed.path());
    // The reader is given a pointer into bytes, so bytes has to outlive it.
    vantle::fuzz::ByteReader reader(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    const std::string body = build_body(reader);
    // The temporary stream closes at the end of this statement, and trunc replaces a body left by
    // an earlier run.
    std::ofstream(output / seed.path().filename(), std::ios::binary | std::ios::trunc)
        .write(body.data(), static_cast<std::streamsize>(body.size()));
    ++written;
  }
  return written;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: vantle_seed_bodies <corpus folder> <output folder>\n");
    return 2;
  }
  const fs::path corpus = argv[1];
  const fs::path output = argv[2];
  const int fills =
      WriteBodies(corpus / "fill_body", output / "fill", [](vantle::fuzz::ByteReader& reader) {
        return vantle::testing::FillBodyOf(vantle::fuzz::ReadFillRecord(reader));
      });
  const int positions = WriteBodies(corpus / "position_body", output / "position",
                                    [](vantle::fuzz::ByteReader& reader) {
                                      return vantle::testing::PositionBodyOf(
                                          vantle::fuzz::ReadPositionRecord(reader));
                                    });
  std::printf("%d fill bodies, %d position bodies\n", fills, positions);
  // An empty corpus counts as failure: 5 fills and 0 positions give 1, while wrong usage gives 2.
  return fills > 0 && positions > 0 ? 0 : 1;
}
