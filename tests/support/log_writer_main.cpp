// Appends lines to the diagnostic log file: `vantle_log_writer WRITER COUNT`
// writes COUNT lines "writer WRITER line N <padding>" (for the test of
// several processes appending to one file at once).
#include <cstdlib>
#include <string>

#include "localfiles/diagnostic_log.h"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const std::string writer = argv[1];
  const int count = std::atoi(argv[2]);
  const vantle::SystemPlatform os;
  const std::string padding(200, 'x');
  for (int line = 0; line < count; ++line) {
    const std::string text = "writer " + writer + " line " + std::to_string(line) + " " + padding;
    vantle::AppendLogLine(os, text.c_str());
  }
  return 0;
}
