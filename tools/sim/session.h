// One simulated chart session: the in-memory host, driven through the steps
// of a scenario against a loaded study function, with every event written to
// the transcript as it happens.
#pragma once

#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "local_folder.h"
#include "memory_host.h"
#include "scenario.h"
#include "transcript.h"

namespace vantle::sim {

class LiveTransport;
class AppCheck;
class AppProcess;

// The session could not go on for a reason outside the scenario (a file that
// cannot be written).
struct SessionFailure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct SessionOptions {
  bool show_token = false;  // record the Authorization header's value as given
  // The LOCALAPPDATA folder is the app's own (--localappdata): an app check
  // judges the discovery file that the app wrote there.
  bool app_folder = false;
  // An app check starts the app with this command line, kills and starts it
  // again at each restart_app step, and stops it at the end.
  std::optional<std::string> app_command;
};

class Session {
 public:
  Session(const Scenario& scenario, vantle_study_function study, const LocalAppDataFolder& folder,
          Transcript& transcript, SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Runs the defaults call, checks the scenario's input labels against it
  // (returning the error before anything is written), then every step (up
  // to the first until_idle that times out, in an app check), and writes
  // the app check's verdict and the end event. Throws SessionFailure.
  std::optional<ScenarioError> Run();
  // An app check's failed expectations, one line each, and how many it
  // judged; nothing without "check_app".
  const std::optional<std::vector<std::string>>& check_failures() const { return check_failures_; }
  int check_expectations() const { return check_expectations_; }
  // The first restart_app step that the check made without restarting the
  // app (no app command), if any.
  std::optional<size_t> restart_not_checked() const { return restart_not_checked_; }
  int calls() const { return host_.calls(); }
  vantle_date_time now() const { return host_.now; }

 private:
  void Perform(const Action& action);
  void RunCalls(const step::RunFor& run);
  void Restart();
  void Pause(int64_t host_ms);
  void UntilIdleEnded(int64_t max_ms, bool idle);
  void WriteCheck();
  bool FillsSent();
  bool Settled();
  void StartApp(std::optional<size_t> step);
  void RestartApp();
  std::optional<std::string> DiscoveryBytes() const;
  std::string DiscoveryPathText() const;
  void ApplyInputs(const InputValues& values);
  void ApplyChart(const ChartTexts& chart);
  void WriteDiscovery(const DiscoveryContent& content);
  void RememberToken(std::string_view token);
  std::string WithKnownTokensHidden(std::string_view text) const;

  Json NewEvent(const char* name) const { return Event(name, host_.calls(), host_.now); }
  void WriteDefaults();
  void WriteMessage(const std::string& text);
  void WriteStatus(const std::string& text);
  void WritePost(const testing::Post& post);
  void WriteEnd();
  Json Fields();

  const Scenario& scenario_;
  const LocalAppDataFolder& folder_;
  Transcript& transcript_;
  SessionOptions options_;
  testing::MemoryHost host_;
  std::unique_ptr<LiveTransport> live_;
  std::unique_ptr<AppCheck> check_;
  std::unique_ptr<AppProcess> app_;
  std::optional<size_t> restart_not_checked_;
  int64_t posts_ = 0;     // requests that the study asked the host to start
  size_t step_ = 0;       // the index of the step being performed
  bool stopped_ = false;  // an app check ended the run early
  std::optional<std::vector<std::string>> check_failures_;
  int check_expectations_ = 0;
  // Every token that the run has seen: in the discovery files it wrote, in
  // the Token override, in the Authorization headers of the requests.
  std::vector<std::string> known_tokens_;
};

}  // namespace vantle::sim
