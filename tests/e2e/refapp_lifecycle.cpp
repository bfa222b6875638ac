// Start-up (discovery file, ready line, options), restart with the journal
// read back, and stopping on a signal.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <sstream>
#include <sys/stat.h>
#include <thread>

#include "refapp_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

namespace fs = std::filesystem;

// Sorted, because directory_iterator gives the entries in no particular order and the caller
// compares the result with a literal list.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Whether /proc/net/tcp lists a listening socket on the port, and all of
// them on 127.0.0.1 only.
bool ListensOnLoopbackOnly(int port) {
  std::ifstream table("/proc/net/tcp");
  std::string line;
  // The table's first line holds the column headings, so it is read and dropped.
  std::getline(table, line);
  char wanted[8];
  // The table writes ports as four upper-case hex digits: 8080 is looked up as "1F90".
  std::snprintf(wanted, sizeof wanted, "%04X", port);
  bool found = false;
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state;
    fields >> slot >> local >> remote >> state;
    if (state != "0A" || local.substr(local.find(':') + 1) != wanted) continue;
    // One listener on another address, such as 00000000 for all interfaces, fails the check even
    // when a loopback one was found before it.
    if (local.substr(0, local.find(':')) != "0100007F") return false;
    found = true;
  }
  return found;
}

int PortOf(const std::string& base_url) {
  // The last colon is the one before the port; the first belongs to "http:".
  return std::stoi(base_url.substr(base_url.rfind(':') + 1));
}

TEST(RefAppLifecycle, PublishesItsAddressAndARandomTokenOnLoopback) {
  testing::TempDir folder1;
  testing::TempDir folder2;
  // Each process gets its own folder, so that neither overwrites the other's discovery file and
  // the two tokens can be compared.
  RefAppProcess app1(folder1.path(), {});
  RefAppProcess app2(folder2.path(), {});
  ASSERT_TRUE(app1.ready()) << app1.StderrText();
  ASSERT_TRUE(app2.ready()) << app2.StderrText();

  const json& ready = app1.ready_event();
  EXPECT_TRUE(std::regex_match(app1.base_url(), std::regex(R"(http://127\.0\.0\.1:[1-9][0-9]*)")))
      << ready;
  EXPECT_EQ(ready["discovery_file"], DiscoveryPath(folder1.path()));
  EXPECT_EQ(ready["journal"], JournalPath(folder1.path()));
  EXPECT_EQ(ready["pid"], app1.pid());
  EXPECT_TRUE(ListensOnLoopbackOnly(PortOf(app1.base_url())));

  const json discovery1 = ReadDiscovery(folder1.path());
  const json discovery2 = ReadDiscovery(folder2.path());
  EXPECT_EQ(discovery1["base_url"], app1.base_url());
  const std::string token1 = discovery1.value("token", "");
  // regex_match must cover the whole string, so this means exactly 32 lower-case hex digits.
  EXPECT_TRUE(std::regex_match(token1, std::regex("[0-9a-f]{32}"))) << token1;
  EXPECT_NE(token1, discovery2.value("token", ""));
  EXPECT_EQ(Get(app1.base_url(), "/v1/fills", Bearer(token1)).status, 200);

  // Only the owner may read the token; no temporary file is left over.
  struct stat info {};
  ASSERT_EQ(stat(DiscoveryPath(folder1.path()).c_str(), &info), 0);
  // The mask drops the file type bits that st_mode also carries.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  // The whole list is compared, so an additional file in the folder fails the test too.
  EXPECT_EQ(FolderNames(folder1.path() + "/Vantle"),
            (std::vector<std::string>{"refapp-journal.jsonl", "sidecar.json"}));
  // The token is never shown.
  EXPECT_EQ(ready.dump().find(token1), std::string::npos);
  EXPECT_EQ(app1.StderrText().find(token1), std::string::npos);
}

TEST(RefAppLifecycle, ListensOnTheGivenPortAndFailsWhenItIsTaken) {
  testing::TempDir folder1;
  testing::TempDir folder2;
  const int port = FreePort();
  ASSERT_GT(port, 0);
  RefAppProcess app(folder1.path(), {"--port", std::to_string(port)});
  ASSERT_TRUE(app.ready()) << app.StderrText();
  EXPECT_EQ(app.base_url(), "http://127.0.0.1:" + std::to_string(port));

  // The second process has a folder of its own and shares nothing but the port with the first, so
  // the taken port is what stops it.
  RefAppProcess second(folder2.path(), {"--port", std::to_string(port)});
  EXPECT_FALSE(second.ready());
  // Exit code 1 stands for a failure at run time; mistakes in the options give 2, as the last test
  // checks.
  EXPECT_EQ(second.WaitForExit(10s), 1);
  EXPECT_NE(second.StderrText().find("cannot listen"), std::string::npos) << second.StderrText();
  EXPECT_FALSE(fs::exists(DiscoveryPath(folder2.path())));
}

TEST(RefAppLifecycle, ReadsItsJournalBackAfterARestart) {
  testing::TempDir folder;
  // A fixed token lets the same Authorization value work before and after the restart.
  const std::vector<std::string> arguments{"--token", "restart-token"};
  const std::string token = Bearer("restart-token");
  {
    RefAppProcess first(folder.path(), arguments);
    ASSERT_TRUE(first.ready()) << first.StderrText();
    EXPECT_EQ(Post(first.base_url(), "/v1/fills", token, FillBody("J1")).status, 200);
    EXPECT_EQ(Post(first.base_url(), "/v1/fills", token, FillBody("J2")).status, 200);
    EXPECT_EQ(Post(first.base_url(), "/v1/position", token, PositionBody(4)).status, 200);
    // The first process must have ended before the test appends to its journal, hence the ASSERT.
    ASSERT_EQ(first.Stop(SIGTERM), 0);
  }
  // A line cut short, as a crash in the middle of a write would leave it.
  {
    std::ofstream journal(JournalPath(folder.path()), std::ios::app | std::ios::binary);
    // No line feed follows, so the next process has to end this line itself before it appends an
    // entry.
    journal << R"({"seq":4,"kind":"fill","body":{"fill_)";
  }

  RefAppProcess second(folder.path(), arguments);
  ASSERT_TRUE(second.ready()) << second.StderrText();
  EXPECT_NE(second.StderrText().find("2 fills and 1 position read back, 1 line"), std::string::npos)
      << second.StderrText();
  // J1 is known only from the journal, so "reconciled" shows that the restart read it back; J3 is
  // new and is accepted.
  EXPECT_EQ(Post(second.base_url(), "/v1/fills", token, FillBody("J1")).body,
            R"({"status":"reconciled"})");
  EXPECT_EQ(Post(second.base_url(), "/v1/fills", token, FillBody("J3")).body,
            R"({"status":"accepted"})");

  const json fills = json::parse(Get(second.base_url(), "/v1/fills", token).body);
  ASSERT_EQ(fills["count"], 3);
  EXPECT_EQ(fills["fills"][0]["raw"], FillBody("J1"));
  // Fills and positions share one numbering: J1, J2 and the position took 1 to 3. The torn line's
  // 4 does not count, so J3 gets it.
  EXPECT_EQ(fills["fills"][2]["seq"], 4);
  EXPECT_EQ(json::parse(Get(second.base_url(), "/v1/positions", token).body)["count"], 1);

  const std::vector<json> lines = JournalLines(folder.path());
  // Three whole entries, the torn line and J3.
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_TRUE(lines[3].is_null());  // the torn line stays on its own
  EXPECT_EQ(lines[4]["body"]["fill_id"], "J3");
}

TEST(RefAppLifecycle, StopsPromptlyOnSigtermAndSigintEvenWhileHoldingAnAnswer) {
  for (const int signal : {SIGTERM, SIGINT}) {
    SCOPED_TRACE(signal == SIGTERM ? "SIGTERM" : "SIGINT");
    testing::TempDir folder;
    // The fill's answer is held for 600 seconds, far beyond the 20 seconds allowed for the stop,
    // so a process that sat out the delay would fail.
    RefAppProcess app(folder.path(),
                      {"--token", "stop-token", "--delay-every", "1", "--delay-seconds", "600"});
    ASSERT_TRUE(app.ready()) << app.StderrText();
    // Post blocks until an answer or its time-out, so it runs on its own thread. The lambda refers
    // to app, which is declared first and so outlives the future.
    auto held = std::async(std::launch::async, [&] {
      return Post(app.base_url(), "/v1/fills", Bearer("stop-token"), FillBody("H1"),
                  "application/json", 60s);
    });
    // Wait (bounded) until the fill is journaled and its answer held.
    for (int i = 0; i < 500; ++i) {
      // With exceptions off, an empty or broken body gives a discarded value, which is_object()
      // turns down, and the loop tries again.
      const json list =
          json::parse(Get(app.base_url(), "/v1/fills", Bearer("stop-token")).body, nullptr, false);
      if (list.is_object() && list.value("count", 0) == 1) break;
      // 500 rounds of 10 ms wait at least 5 seconds in all.
      std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(app.Stop(signal, 20s), 0) << app.StderrText();
    // Only the end of the request matters here; what it returned is not checked.
    held.wait();
    EXPECT_FALSE(fs::exists(DiscoveryPath(folder.path())));
    EXPECT_EQ(JournalLines(folder.path()).size(), 1u);
  }
}

TEST(RefAppLifecycle, ExplainsItsOptionsAndRefusesMistakes) {
  testing::TempDir folder;
  const ProgramRun help = RunRefApp({"--help"}, std::nullopt, folder.path());
  EXPECT_EQ(help.exit_code, 0);
  // rfind from position 0 can match only at the very start, so this is a "starts with" test.
  EXPECT_EQ(help.out.rfind("Usage: vantle-refapp", 0), 0u);
  for (const char* option :
       {"--localappdata", "--port", "--token", "--journal", "--fail-every", "--delay-every",
        "--delay-seconds", "--rotate-token-every", "--outage-every", "--outage-seconds"}) {
    EXPECT_NE(help.out.find(option), std::string::npos) << option;
  }
  const ProgramRun version = RunRefApp({"--version"}, std::nullopt, folder.path());
  EXPECT_EQ(version.exit_code, 0);
  EXPECT_EQ(version.out, "vantle-refapp (Vantle Fill Forwarder) " VANTLE_PACKAGE_VERSION "\n");

  const std::vector<std::vector<std::string>> mistakes{
      {"--bogus"},
      {"--port"},
      {"--port", "70000"},
      {"--port", "80a"},
      {"--fail-every", "-1"},
      {"--delay-seconds", "0"},
      {"--outage-seconds", "nan"},
      {"--token", "has space"},
      {"--token", ""},
      {"stray"},
  };
  for (const auto& arguments : mistakes) {
    SCOPED_TRACE(arguments[0] + (arguments.size() > 1 ? " " + arguments[1] : ""));
    // LOCALAPPDATA is given here, so exit code 2 comes from the argument and not from a missing
    // folder.
    const ProgramRun run = RunRefApp(arguments, folder.path(), folder.path());
    EXPECT_EQ(run.exit_code, 2);
    EXPECT_NE(run.err.find("vantle-refapp: "), std::string::npos) << run.err;
    EXPECT_TRUE(run.out.empty());
  }
  // Without LOCALAPPDATA or --localappdata it has nowhere to publish.
  const ProgramRun nowhere = RunRefApp({}, std::nullopt, folder.path());
  EXPECT_EQ(nowhere.exit_code, 2);
  EXPECT_NE(nowhere.err.find("--localappdata"), std::string::npos) << nowhere.err;
  // Checked after all the runs: none of the refused ones above may have created the folder either.
  EXPECT_FALSE(fs::exists(folder.path() + "/Vantle"));
}

}  // namespace
}  // namespace vantle::e2e
