// The example host of examples/minimal_host.c, end to end: it runs the real
// study library against vantle-refapp over HTTP on 127.0.0.1, and delivers a
// failed transfer as a text that the study retries at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <map>

#include "refapp_harness.h"
#include "support/child_process.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

struct HostRun {
  int exit_code = -1;
  std::vector<std::string> messages;  // its standard output: the study's messages
};

// Runs the example host on the study for at least the given seconds and
// until it is done with the given fills, with LOCALAPPDATA set to folder.
HostRun RunExampleHost(const std::string& folder, int seconds, int fills) {
  const std::string output = folder + "/host-output.txt";
  testing::ChildOptions options;
  options.arguments = {VANTLE_MINIMAL_HOST_PATH, VANTLE_STUDY_LIBRARY_PATH, std::to_string(seconds),
                       std::to_string(fills)};
  options.stdout_path = output;
  options.environment = std::vector<std::string>{"LOCALAPPDATA=" + folder};
  testing::ChildProcess host(options);
  HostRun run;
  run.exit_code = host.Wait(std::chrono::seconds(100));
  run.messages = testing::SplitLines(testing::ReadFileBytes(output).value_or(""));
  return run;
}

bool Said(const HostRun& run, const std::string& text) {
  return std::find(run.messages.begin(), run.messages.end(), text) != run.messages.end();
}

TEST(ExampleHost, JournalsEveryFillOnceWithItsPositions) {
  testing::TempDir dir;
  const std::string folder = testing::Utf8FromNative(dir.path());
  RefAppProcess app(folder, {});
  ASSERT_TRUE(app.ready()) << app.StderrText();

  // Three fills, buy, sell, sell, each once the study has sent what the one
  // before called for: long, flat (the snapshot with the excursion) and
  // short, journaled with its sign.
  const HostRun run = RunExampleHost(folder, 1, 3);
  ASSERT_EQ(run.exit_code, 0);
  std::map<std::string, int> fills;
  std::vector<json> positions;
  for (const json& entry : JournalLines(folder)) {
    if (entry.value("kind", "") == "fill") ++fills[entry["body"].value("fill_id", "")];
    if (entry.value("kind", "") == "position") positions.push_back(entry["body"]);
  }
  EXPECT_EQ(fills, (std::map<std::string, int>{{"SC:Sim1:5001:0", 1},
                                               {"SC:Sim1:5002:1", 1},
                                               {"SC:Sim1:5003:2", 1}}));
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(Said(run, "Vantle: fill #" + std::to_string(i) + " accepted by Vantle."));
  }
  // The state line the host shows last: every fill confirmed.
  std::string last_line;
  for (const std::string& line : run.messages) {
    if (line.starts_with("chart: ")) last_line = line;
  }
  EXPECT_TRUE(last_line.starts_with("chart: Vantle: up to date \xC2\xB7 last fill ")) << last_line;
  ASSERT_FALSE(positions.empty());
  EXPECT_EQ(positions.back().value("net_position", 0), -1);
  bool flat_with_excursion = false;
  for (const json& position : positions) {
    if (position.value("net_position", -1) == 0 && position.contains("excursion"))
      flat_with_excursion = true;
  }
  EXPECT_TRUE(flat_with_excursion);
}

TEST(ExampleHost, DeliversAFailedTransferAsATextThatTheStudyRetries) {
  testing::TempDir dir;
  const std::string folder = testing::Utf8FromNative(dir.path());
  // An address where nothing listens.
  ASSERT_TRUE(testing::WriteFileBytes(testing::DiscoveryFileIn(dir.path()),
                                      R"({"base_url":"http://127.0.0.1:)" +
                                          std::to_string(FreePort()) + R"(","token":"t0"})"));
  const HostRun run = RunExampleHost(folder, 2, 1);
  ASSERT_EQ(run.exit_code, 0);
  EXPECT_TRUE(Said(run,
                   "Vantle: transient error sending fill #0; will retry. Response: transfer "
                   "failed: no connection"));
  EXPECT_TRUE(std::any_of(run.messages.begin(), run.messages.end(), [](const std::string& line) {
    return line.starts_with("chart: Vantle: 1 fill waiting since ") &&
           line.ends_with(" \xC2\xB7 app not reachable, retrying");
  }));
}

}  // namespace
}  // namespace vantle::e2e
