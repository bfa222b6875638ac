// The study end to end against a peer whose answers repeat the request's
// Authorization header while it changes its token under every request (or
// removes its discovery file): no token may show in the message log, the
// log file or the transcript of the run.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>

#include "sim_harness.h"
#include "support/test_support.h"

namespace vantle::e2e {
namespace {

using namespace std::chrono_literals;

// Answers every POST with a text that names the Authorization header it got,
// and writes a new token into the discovery file (or removes the file) before
// it answers.
class EchoPeer {
 public:
  explicit EchoPeer(const std::string& local_app_data)
      : discovery_(local_app_data + "/Vantle/sidecar.json") {
    server_.Post(R"(/v1/(fills|position))", [this](const httplib::Request& request,
                                                   httplib::Response& response) {
      const std::string authorization = request.get_header_value("Authorization");
      const std::string token = authorization.substr(authorization.find(' ') + 1);
      const int k = ++requests_;
      Rotate(k);
      switch (k % 4) {
        case 1:
          response.status = 503;
          response.set_content("<html>503; request had Authorization: " + authorization + "</html>",
                               "text/html");
          break;
        case 2:
          response.set_content(R"({"status":"invalid_fill","detail":"authorization: bearer )" +
                                   token + "\"}",
                               "application/json");
          break;
        case 3:
          response.status = 500;
          response.set_content("token " + token +
                                   " seen\r\n2026-03-16T13:30:00Z  Vantle: forged line",
                               "text/plain");
          break;
        default:
          response.set_content(R"({"status":"accepted","token":")" + token + "\"}",
                               "application/json");
      }
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    Rotate(0);
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    // A removed discovery file comes back a little later with a new token.
    restorer_ = std::thread([this] {
      while (!stop_) {
        std::this_thread::sleep_for(200ms);
        std::error_code error;
        if (!std::filesystem::exists(discovery_, error))
          Write("echo-back-" + std::to_string(requests_) + "-Zq8vT3");
      }
    });
    while (!server_.is_running()) std::this_thread::sleep_for(1ms);
  }
  ~EchoPeer() {
    stop_ = true;
    restorer_.join();
    server_.stop();
    thread_.join();
  }

  std::set<std::string> Tokens() {
    std::lock_guard<std::mutex> lock(mutex_);
    return tokens_;
  }
  int requests() const { return requests_; }

 private:
  void Rotate(int k) {
    std::error_code error;
    if (k % 5 == 4) {
      std::filesystem::remove(discovery_, error);
      return;
    }
    Write("echo-" + std::to_string(k) + "-Zq8vT3");
  }
  void Write(const std::string& token) {
    std::lock_guard<std::mutex> lock(mutex_);
    tokens_.insert(token);
    testing::WriteFileBytes(discovery_, R"({"base_url":"http://127.0.0.1:)" +
                                            std::to_string(port_) + R"(","token":")" + token +
                                            R"("})");
  }

  std::string discovery_;
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::thread restorer_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  std::mutex mutex_;
  std::set<std::string> tokens_;
};

TEST(StudyEcho, NoTokenThatAnAnswerRepeatsReachesTheLogsOrTheTranscript) {
  testing::TempDir folder;
  EchoPeer peer(folder.path());
  Steps steps;
  steps.Price(18250.0).Call();
  for (int i = 0; i < 6; ++i) {
    const ChartFill fill{"NQM26",   "Sim1", "",          8000 + i,
                         1 + i % 2, 1.0,    18250.0 + i, HostTimeAfterStart(100 * i)};
    steps.Fill(fill).Position(i % 2 == 0 ? 1 : 0, 18250.0).Run(500, 100);
  }
  steps.UntilIdle(600'000, 100).Run(20'000, 100);
  const SimResult run = RunSim(LiveScenario(folder.path(), "Sim1", "NQM26", 20, nullptr, steps),
                               folder.path(), "echo", {}, 90s);
  ASSERT_EQ(run.exit_code, 0) << run.Summary();
  ASSERT_TRUE(run.Named("timeout").empty())
      << run.Summary() << OrderedJson(run.MessageLog()).dump(1);
  EXPECT_GE(peer.requests(), 8);

  const std::set<std::string> tokens = peer.Tokens();
  ASSERT_GT(tokens.size(), 4u);
  const std::vector<std::string> messages = run.MessageLog();
  const std::vector<std::string> log_lines = LogFileLines(folder.path());
  ASSERT_FALSE(log_lines.empty());
  int quoted = 0;
  for (const std::string& text : messages) quoted += Contains(text, "Response: ");
  EXPECT_GT(quoted, 2) << "answers were quoted";
  for (const std::string& token : tokens) {
    for (const std::string& text : messages) EXPECT_FALSE(Contains(text, token)) << text;
    for (const std::string& line : log_lines) EXPECT_FALSE(Contains(line, token)) << line;
    for (const OrderedJson& event : run.events)
      EXPECT_FALSE(Contains(event.dump(), token)) << event.dump();
  }
  // Every log line is the study's own: the answer's line break is written out.
  for (const std::string& line : log_lines) {
    EXPECT_TRUE(LogLineMessage(line).has_value() && LogLineMessage(line)->starts_with("Vantle: "))
        << line;
  }
  EXPECT_FALSE(Contains(testing::ReadFileBytes(LogFilePath(folder.path())).value_or(""),
                        "\n2026-03-16T13:30:00Z  Vantle: forged line"));
}

}  // namespace
}  // namespace vantle::e2e
