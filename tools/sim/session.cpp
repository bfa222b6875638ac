#include "session.h"

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <iostream>
#include <string_view>
#include <thread>

#include "localfiles/discovery_file.h"
#include "payload/ascii.h"

#ifdef VANTLE_SIM_LIVE
#include <sys/stat.h>

#include "app_check.h"
#include "app_process.h"
#include "live_transport.h"
#endif

namespace vantle::sim {

#ifndef VANTLE_SIM_LIVE
class LiveTransport {};  // this build has no live mode
class AppCheck {};       // nor an app check, which needs it
class AppProcess {};     // nor an app to run for it
#endif

namespace {

// The persistent values of the forwarder state, by key, as the host keeps
// them: integer keys and floating keys are separate.
struct StateField {
  // The member name in the "fields" object of the state and end events.
  const char* name;
  int32_t key;
  // A hash lives among the integer keys too; it differs from integer in how Fields prints it.
  enum class Store { integer, hash, floating } store;
};
constexpr StateField kStateFields[] = {
    {"initialized", 1, StateField::Store::integer},
    {"fill_cursor", 2, StateField::Store::integer},
    {"request_in_flight", 3, StateField::Store::integer},
    {"in_flight_fill_index", 4, StateField::Store::integer},
    {"request_sent_at", 5, StateField::Store::floating},
    {"retry_not_before", 6, StateField::Store::floating},
    {"last_answered_net", 7, StateField::Store::integer},
    {"snapshot_answered", 8, StateField::Store::integer},
    {"binding_hash", 9, StateField::Store::hash},
    {"in_flight_is_position", 10, StateField::Store::integer},
    {"in_flight_net", 11, StateField::Store::integer},
    {"position_seen", 12, StateField::Store::integer},
    {"previous_net", 13, StateField::Store::integer},
    {"hold_tracked", 14, StateField::Store::integer},
    {"excursion_pending", 15, StateField::Store::integer},
    {"hold_high_price", 16, StateField::Store::floating},
    {"hold_high_time", 17, StateField::Store::floating},
    {"hold_low_price", 18, StateField::Store::floating},
    {"hold_low_time", 19, StateField::Store::floating},
    {"symbol_mismatch_reported", 20, StateField::Store::integer},
    {"hold_partial", 21, StateField::Store::integer},
    {"excursion_partial", 22, StateField::Store::integer},
    {"problem_shown", 23, StateField::Store::integer},
    {"account_filter_hash", 24, StateField::Store::hash},
    {"filter_skip_shown", 25, StateField::Store::integer},
};
constexpr int32_t kFillCursorKey = 2;
constexpr int32_t kRequestInFlightKey = 3;
constexpr int32_t kRetryNotBeforeKey = 6;
constexpr double kMicrosecondsPerDay = 86400000000.0;
// How long an app that vantle-sim starts has to write its discovery file.
constexpr int64_t kAppReadyMs = 20'000;

// Header names are case-insensitive. The constant is already lower case, so folding the header's
// side is enough.
bool IsAuthorization(std::string_view name) {
  constexpr std::string_view kName = "authorization";
  if (name.size() != kName.size()) return false;
  for (size_t i = 0; i < name.size(); ++i) {
    if (vantle::AsciiLower(name[i]) != kName[i]) return false;
  }
  return true;
}

// ApplyInputs compares this with the scenario's label byte for byte. If the study's label changes
// and this does not, an override is no longer remembered when it is set.
constexpr std::string_view kTokenOverrideLabel = "Token override (blank = use sidecar.json)";
constexpr std::string_view kRedacted = "<redacted>";

// The credential of an Authorization value: what follows its scheme word.
std::string_view Credential(std::string_view value) {
  // "Bearer abc" gives "abc", "Bearer " gives an empty view, and a value without a space counts as
  // a credential as a whole.
  const size_t space = value.find(' ');
  return space == std::string_view::npos ? value : value.substr(space + 1);
}

// The Authorization header keeps its scheme word; the credential after it
// is not written to the transcript unless asked for.
std::string RecordedValue(const testing::Header& header, bool show_token) {
  if (show_token || !IsAuthorization(header.name)) return header.value;
  const std::string_view credential = Credential(header.value);
  if (credential.empty()) return header.value;  // no credential to hide
  // The credential is a suffix of the value, so the difference in size is the length of the part
  // to keep: "Bearer abc" has 10 bytes, the credential 3, and the first 7 stay, giving "Bearer
  // <redacted>".
  return header.value.substr(0, header.value.size() - credential.size()) + std::string(kRedacted);
}

// Joins several lambdas into one visitor by inheriting their call operators. An Action alternative
// that no lambda accepts makes the std::visit in Perform fail to compile.
template <class... Ts>
struct Overloaded : Ts... {
  using Ts::operator()...;
};
template <class... Ts>
Overloaded(Ts...) -> Overloaded<Ts...>;

}  // namespace

Session::Session(const Scenario& scenario, vantle_study_function study,
                 const LocalAppDataFolder& folder, Transcript& transcript, SessionOptions options)
    : scenario_(scenario),
      folder_(folder),
      transcript_(transcript),
      options_(options),
      host_(study) {
  host_.now = scenario.start_time;
  host_.utc_offset_minutes = scenario.utc_offset_minutes;
  host_.on_message = [this](const std::string& text) { WriteMessage(text); };
  host_.on_status = [this](const std::string& text) { WriteStatus(text); };
  host_.on_post = [this](const testing::Post& post) { WritePost(post); };
#ifdef VANTLE_SIM_LIVE
  if (scenario.http == HttpMode::live) {
    live_ = std::make_unique<LiveTransport>(scenario.check_app);
    if (scenario.check_app) check_ = std::make_unique<AppCheck>();
    if (scenario.check_app && options_.app_command && folder_.path()) {
      app_ = std::make_unique<AppProcess>(*options_.app_command, Utf8FromNative(*folder_.path()));
    }
    host_.transport = [this](const testing::Post& post) {
      std::string refusal;
      const bool started = live_->Start(post, &refusal);
      if (!started)
        std::cerr << "vantle-sim: call " << host_.calls() << ": start refused: " << refusal << "\n";
      if (!started && check_ && !IsLoopbackUrl(post.url))
        check_->NotSentBeyondLoopback(host_.calls(), post.url);
      return started;
    };
    host_.before_call = [this](testing::MemoryHost& host) {
      if (auto answer = live_->Poll()) {
        Json event = NewEvent("http_answer");
        event["status"] = answer->status;
        const std::string shown =
            options_.show_token ? answer->text : WithKnownTokensHidden(answer->text);
        event["text"] = TextValue(shown);
        transcript_.Write(event);
        if (check_) check_->Answer(host.calls(), answer->status, answer->text, shown);
        host.Deliver(std::move(answer->text));
      }
    };
  }
#endif
}

Session::~Session() = default;

std::optional<ScenarioError> Session::Run() {
  if (scenario_.discovery) WriteDiscovery(scenario_.discovery);
  if (scenario_.log_file && !folder_.WriteLogFile(*scenario_.log_file)) {
    throw SessionFailure("cannot write the diagnostic log file");
  }
  ApplyChart(scenario_.chart);
  host_.DefaultsCall();
  if (auto error = CheckInputLabels(scenario_, host_)) return error;
  WriteDefaults();
  ApplyInputs(scenario_.inputs);
#ifdef VANTLE_SIM_LIVE
  if (app_) {
    StartApp(std::nullopt);
  } else if (check_ && options_.app_folder) {
    stopped_ = !check_->DiscoveryFile(DiscoveryPathText(), DiscoveryBytes());
  }
  for (const Step& step : scenario_.steps) {
    if (check_ && !app_ && !restart_not_checked_ &&
        std::holds_alternative<step::RestartApp>(step.action)) {
      restart_not_checked_ = step.index;
    }
  }
#endif
  for (const Step& step : scenario_.steps) {
    if (stopped_) break;
    step_ = step.index;
    Perform(step.action);
  }
#ifdef VANTLE_SIM_LIVE
  if (app_) {
    app_->Stop();
    transcript_.Write(NewEvent("app_stopped"));
  }
#endif
  WriteCheck();
  WriteEnd();
  return std::nullopt;
}

void Session::Perform(const Action& action) {
  std::visit(Overloaded{
                 [&](const step::AddFill& add) {
                   testing::Fill fill = add.fill;
                   if (add.at_current_time) fill.time = host_.now;
                   host_.fills.push_back(std::move(fill));
                 },
                 [&](const step::ClearFills&) { host_.fills.clear(); },
                 [&](const step::Restart&) { Restart(); },
                 [&](const step::RestartApp&) { RestartApp(); },
                 [&](const step::SetPosition& position) {
                   if (position.quantity) host_.position.quantity = *position.quantity;
                   if (position.average_price)
                     host_.position.average_price = *position.average_price;
                 },
                 [&](const step::SetPrice& price) {
                   if (price.last_trade_price) host_.last_trade_price = *price.last_trade_price;
                   if (price.bars) host_.bar_prices = *price.bars;
                 },
                 [&](const step::SetInputs& inputs) { ApplyInputs(inputs.values); },
                 [&](const step::SetChart& chart) { ApplyChart(chart.texts); },
                 [&](const step::WriteDiscovery& discovery) { WriteDiscovery(discovery.content); },
                 [&](const step::WriteLocalFile& file) {
                   if (!folder_.WriteLocalFile(file.path, file.bytes)) {
                     throw SessionFailure("cannot write or remove " + file.path);
                   }
                 },
                 [&](const step::AdvanceClock& advance) {
                   host_.AdvanceMs(advance.ms);
                   Pause(advance.ms);
                 },
                 [&](const step::CallStudy& call) {
                   for (int64_t i = 0; i < call.times; ++i) host_.Call();
                 },
                 [&](const step::RunFor& run) { RunCalls(run); },
                 [&](const step::StageAnswer& answer) { host_.Answer(answer.text); },
                 [&](const step::SetAutoAnswer& answer) { host_.auto_answer = answer.text; },
                 [&](const step::RefuseStarts& refuse) { host_.refuse_starts = refuse.refuse; },
                 [&](const step::RecordState&) {
                   Json event = NewEvent("state");
                   event["fields"] = Fields();
                   transcript_.Write(event);
                 },
                 [&](const step::RecordMark& mark) {
                   Json event = NewEvent("mark");
                   event["text"] = TextValue(mark.text);
                   transcript_.Write(event);
#ifdef VANTLE_SIM_LIVE
                   if (check_) check_->Mark(step_, mark.text, mark.answers);
#endif
                 },
             },
             action);
}

void Session::Restart() {
  host_.Restart();
#ifdef VANTLE_SIM_LIVE
  // The app check and the known tokens survive a restart, so expectations go on being counted and
  // earlier tokens stay hidden.
  if (live_)
    // The running transfer goes with the old process.
    live_ = std::make_unique<LiveTransport>(scenario_.check_app);
#endif
  transcript_.Write(NewEvent("restart"));
}

// until_idle ends at the first call that leaves no request in flight and
// every fill sent. In an app check it waits longer, until the study has
// nothing left to send, fills and the position alike, so that a slow answer
// never counts under the next mark: until two calls in a row began and
// ended with no request out, started none, and left every fill sent and
// the retry gate open. One such call is not enough there: the call that
// handles an answer never starts the next request, and neither does the
// first call after a start or a change of the chart's account or symbol.
void Session::RunCalls(const step::RunFor& run) {
  const int64_t calls = run.ms / run.every_ms;
  int quiet = 0;
  for (int64_t i = 0; i < calls; ++i) {
    const bool out_before = host_.Int(kRequestInFlightKey) != 0;
    const int64_t posts = posts_;
    host_.Call();
    quiet = !out_before && posts == posts_ && Settled() ? quiet + 1 : 0;
    const bool idle = check_ ? quiet >= 2 : host_.Int(kRequestInFlightKey) == 0 && FillsSent();
    if (run.until_idle && idle) {
      UntilIdleEnded(run.ms, true);
      return;
    }
    host_.AdvanceMs(run.every_ms);
    Pause(run.every_ms);
  }
  if (run.until_idle) {
    Json event = NewEvent("timeout");
    event["max_ms"] = run.ms;
    transcript_.Write(event);
    UntilIdleEnded(run.ms, false);
  }
}

// An app check counts each until_idle step, and ends the run at the first
// that times out: the study is then stuck on a request that the app never
// answers so that it can go on, and every later step would wait out its
// limit too.
void Session::UntilIdleEnded(int64_t max_ms, bool idle) {
#ifdef VANTLE_SIM_LIVE
  if (!check_) return;
  check_->UntilIdle(step_, max_ms, idle);
  // Without an app check this is not reached, so a timeout is recorded and the next step still
  // runs.
  stopped_ = !idle;
#else
  (void)max_ms;
  (void)idle;
#endif
}

void Session::WriteCheck() {
#ifdef VANTLE_SIM_LIVE
  if (!check_) return;
  // check_failures_ stays without a value when there is no app check, which tells that case from a
  // check with an empty list of failures.
  check_failures_ = check_->Failures();
  check_expectations_ = check_->expectations();
  Json event = NewEvent("app_check");
  event["expectations"] = check_expectations_;
  Json failed = Json::array();
  for (const std::string& line : *check_failures_) failed.push_back(TextValue(line));
  event["failed"] = std::move(failed);
  transcript_.Write(event);
#endif
}

// In live mode the host clock runs time_scale times faster than the wall
// clock: moving it on by n ms takes n / time_scale ms, during which the
// running transfer goes on.
void Session::Pause(int64_t host_ms) {
#ifdef VANTLE_SIM_LIVE
  if (live_) {
    // With a time_scale of 10, 1000 host ms wait 100 ms. The fraction is cut off, so 5 host ms
    // wait 0.
    const auto wall = static_cast<int64_t>(static_cast<double>(host_ms) / scenario_.time_scale);
    live_->Wait(std::chrono::milliseconds(wall));
  }
#else
  (void)host_ms;
#endif
}

bool Session::FillsSent() {
  return host_.Int(kFillCursorKey) >= static_cast<int32_t>(host_.fills.size());
}

bool Session::Settled() {
  const double now = static_cast<double>(host_.now) / kMicrosecondsPerDay;
  const double retry_not_before = host_.Double(kRetryNotBeforeKey);
  return host_.Int(kRequestInFlightKey) == 0 && !(retry_not_before > 0 && retry_not_before > now) &&
         FillsSent();
}

std::optional<std::string> Session::DiscoveryBytes() const { return folder_.ReadDiscovery(); }

std::string Session::DiscoveryPathText() const {
  return folder_.path() ? Utf8FromNative(*folder_.path()) + "/Vantle/sidecar.json"
                        : std::string("Vantle/sidecar.json");
}

#ifdef VANTLE_SIM_LIVE
namespace {

// What tells one discovery file from the next: its bytes, and the file's
// inode and modification time (an app may write the same bytes again).
struct DiscoveryState {
  std::optional<std::string> bytes;
  ino_t inode = 0;
  int64_t modified_ns = 0;
  bool operator==(const DiscoveryState&) const = default;
};

}  // namespace
#endif

// Starts the app and waits (wall clock, at most kAppReadyMs) until it has
// written a discovery file other than the one there before, unchanged for
// 100 ms, then has the check judge it. Any failure ends the check.
void Session::StartApp(std::optional<size_t> step) {
#ifdef VANTLE_SIM_LIVE
  const std::string path = DiscoveryPathText();
  const auto state = [&] {
    DiscoveryState now;
    struct stat file {};
    if (stat(path.c_str(), &file) == 0) {
      now.inode = file.st_ino;
      now.modified_ns =
          static_cast<int64_t>(file.st_mtim.tv_sec) * 1'000'000'000 + file.st_mtim.tv_nsec;
    }
    now.bytes = DiscoveryBytes();
    return now;
  };
  const DiscoveryState before = state();
  std::string error;
  if (!app_->Start(&error)) {
    check_->AppNotReady(step, "the app command cannot be started: " + error);
    stopped_ = true;
    return;
  }
  transcript_.Write(NewEvent("app_started"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kAppReadyMs);
  DiscoveryState written;
  for (;;) {
    if (const std::optional<int> status = app_->Ended()) {
      check_->AppNotReady(step, "the app command ended (exit status " + std::to_string(*status) +
                                    ") before it wrote " + path);
      stopped_ = true;
      return;
    }
    written = state();
    if (written.bytes && !(written == before)) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      if (state() == written) break;
      continue;
    }
    if (std::chrono::steady_clock::now() > deadline) {
      check_->AppNotReady(step, "the app wrote no new " + path + " within " +
                                    std::to_string(kAppReadyMs / 1000) + " s of its start");
      stopped_ = true;
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  stopped_ = !check_->DiscoveryFile(path, written.bytes);
#else
  (void)step;
#endif
}

void Session::RestartApp() {
#ifdef VANTLE_SIM_LIVE
  if (!app_) return;  // noted at the start of the run
  app_->Kill();
  transcript_.Write(NewEvent("app_killed"));
  check_->AppRestarted(step_);
  StartApp(step_);
#endif
}

void Session::ApplyInputs(const InputValues& values) {
  for (const InputValue& input : values) {
    // The labels and kinds were checked against the defaults call.
    if (const bool* flag = std::get_if<bool>(&input.value)) {
      host_.SetInput(input.label, *flag);
    } else {
      const std::string& text = std::get<std::string>(input.value);
      if (input.label == kTokenOverrideLabel) RememberToken(text);
      host_.SetInput(input.label, text);
    }
  }
}

void Session::RememberToken(std::string_view token) {
  // An empty token would match at every position in WithKnownTokensHidden.
  if (token.empty()) return;
  for (const std::string& known : known_tokens_) {
    if (known == token) return;
  }
  known_tokens_.emplace_back(token);
}

// The text with each known token replaced by "<redacted>" where it stands
// whole (no letter or digit continuing it on either side, as the study
// judges it), the longest tokens first.
std::string Session::WithKnownTokensHidden(std::string_view text) const {
  std::vector<const std::string*> tokens;
  for (const std::string& token : known_tokens_) tokens.push_back(&token);
  // With "abc" and "abc-def" both known, taking "abc" first would turn "abc-def" into
  // "<redacted>-def" and leave its tail readable.
  std::sort(tokens.begin(), tokens.end(),
            [](const std::string* a, const std::string* b) { return a->size() > b->size(); });
  std::string shown(text);
  for (const std::string* token : tokens) {
    std::string next;
    size_t start = 0;
    // The search goes on one byte after a match, not at its end, so a rejected match cannot mask
    // one that overlaps it. A match inside a stretch already replaced is dropped by found < start.
    for (size_t found = shown.find(*token); found != std::string::npos;
         found = shown.find(*token, found + 1)) {
      const size_t end = found + token->size();
      // A side counts as a boundary if either byte at the joint is not alphanumeric: "abc" is not
      // replaced in "xabc", but the token "-abc" is in "x-abc".
      const bool open = found == 0 || !vantle::IsAsciiAlphanumeric(shown[found - 1]) ||
                        !vantle::IsAsciiAlphanumeric(shown[found]);
      const bool close = end == shown.size() || !vantle::IsAsciiAlphanumeric(shown[end]) ||
                         !vantle::IsAsciiAlphanumeric(shown[end - 1]);
      if (!open || !close || found < start) continue;
      next.append(shown, start, found - start);
      next.append(kRedacted);
      start = end;
    }
    // Adds the rest after the last replacement; without any match start is 0 and this copies the
    // whole text.
    next.append(shown, start);
    shown = std::move(next);
  }
  return shown;
}

void Session::ApplyChart(const ChartTexts& chart) {
  if (chart.trade_account) host_.trade_account = *chart.trade_account;
  if (chart.trade_symbol) host_.trade_symbol = *chart.trade_symbol;
  if (chart.chart_symbol) host_.chart_symbol = *chart.chart_symbol;
}

void Session::WriteDiscovery(const DiscoveryContent& content) {
  if (content) RememberToken(vantle::ExtractJsonString(*content, "token"));
  if (!folder_.WriteDiscovery(content)) throw SessionFailure("cannot write the discovery file");
}

// Run calls this before ApplyInputs, so the values shown are the study's defaults and not the
// scenario's.
void Session::WriteDefaults() {
  Json event = NewEvent("defaults");
  event["name"] = TextValue(host_.study_name);
  event["description"] = TextValue(host_.study_description);
  Json inputs = Json::array();
  for (int index = 0; index < testing::MemoryHost::kInputSlots; ++index) {
    // An empty label marks a slot as unused. "index" is the host's slot number, so the list may
    // have gaps.
    if (host_.InputLabel(index).empty()) continue;
    const vantle_input& input = host_.Input(index);
    Json entry;
    entry["index"] = index;
    entry["label"] = TextValue(host_.InputLabel(index));
    if (input.kind == VANTLE_INPUT_YES_NO) {
      entry["kind"] = "yes_no";
      entry["default"] = input.yes_no != 0;
    } else if (input.kind == VANTLE_INPUT_TEXT) {
      entry["kind"] = "text";
      entry["default"] = TextValue(host_.InputText(index));
    } else {
      // Other kinds are recorded by their number, with no default.
      entry["kind"] = input.kind;
      entry["default"] = nullptr;
    }
    inputs.push_back(std::move(entry));
  }
  event["inputs"] = std::move(inputs);
  event["update_flags"] = host_.update_flags;
  event["call_per_bar"] = host_.call_per_bar;
  event["call_on_every_update"] = host_.call_on_every_update;
  transcript_.Write(event);
}

void Session::WriteMessage(const std::string& text) {
  Json event = NewEvent("message_log");
  event["text"] = TextValue(text);
  transcript_.Write(event);
}

void Session::WriteStatus(const std::string& text) {
  Json event = NewEvent("status");
  event["text"] = TextValue(text);
  transcript_.Write(event);
}

void Session::WritePost(const testing::Post& post) {
  ++posts_;
  Json event = NewEvent("post");
  event["url"] = TextValue(post.url);
  Json headers = Json::array();
  for (const testing::Header& header : post.headers) {
    if (IsAuthorization(header.name)) RememberToken(Credential(header.value));
    headers.push_back(Json::array(
        {TextValue(header.name), TextValue(RecordedValue(header, options_.show_token))}));
  }
  event["headers"] = std::move(headers);
  event["body"] = TextValue(post.body);
  event["started"] = post.started;
  transcript_.Write(event);
#ifdef VANTLE_SIM_LIVE
  if (check_ && post.started) {
    // In the app's own folder: whether the request carries the token that
    // the app's discovery file holds now.
    bool apps_token = true;
    if (options_.app_folder || app_) {
      const std::string file_token =
          vantle::ExtractJsonString(DiscoveryBytes().value_or(std::string()), "token");
      for (const testing::Header& header : post.headers) {
        if (IsAuthorization(header.name)) apps_token = Credential(header.value) == file_token;
      }
    }
    check_->Post(post.url, post.body, apps_token);
  }
#endif
}

Json Session::Fields() {
  Json fields = Json::object();
  for (const StateField& field : kStateFields) {
    switch (field.store) {
      case StateField::Store::integer: fields[field.name] = host_.Int(field.key); break;
      case StateField::Store::hash:  // djb2 hashes are unsigned 32-bit values
        // The host returns a signed value; a stored -1 is shown as 4294967295.
        fields[field.name] = static_cast<uint32_t>(host_.Int(field.key));
        break;
      case StateField::Store::floating: fields[field.name] = host_.Double(field.key); break;
    }
  }
  return fields;
}

void Session::WriteEnd() {
  Json event = NewEvent("end");
  event["calls"] = host_.calls();
  event["fields"] = Fields();
  std::string problem;
  // A null log_file alone does not tell a missing log from an unreadable one; a problem, if
  // reported, goes to stderr.
  if (const auto log = folder_.ReadLogFile(&problem)) {
    Json lines = Json::array();
    for (const std::string& line : testing::SplitLines(*log)) lines.push_back(TextValue(line));
    event["log_file"] = std::move(lines);
  } else {
    if (!problem.empty()) std::cerr << "vantle-sim: " << problem << "; log_file is null\n";
    event["log_file"] = nullptr;
  }
  transcript_.Write(event);
}

}  // namespace vantle::sim
