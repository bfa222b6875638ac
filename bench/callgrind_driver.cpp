// Runs each kind of study call many times on the in-memory host, for
// scripts/callgrind.sh: under `valgrind --tool=callgrind` every kind's
// measured calls end in a dump of their own ("study <kind> calls=N"). Only
// the measured calls are collected (vantle_measured_call), and the host's
// operations are left out (vantle_host_operation_*), so a dump holds the
// study's own instructions. Without valgrind the program prints the study's own heap
// allocations per call of each kind.
#include <valgrind/callgrind.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <unistd.h>

#include "host_environment.h"
#include "localfiles/platform.h"
#include "memory_host.h"
#include "study/driver.h"
#include "study/inputs.h"
#include "support/allocation_counter.h"
#include "support/host_share.h"

using StudyFunction = void (*)(vantle_host*, const vantle::Platform&);

// The one function whose calls are collected.
extern "C" __attribute__((noinline)) void vantle_measured_call(StudyFunction run,
                                                               vantle_host* record,
                                                               const vantle::Platform& os) {
  run(record, os);
  __asm__ volatile("" ::: "memory");  // keeps the call from becoming a tail jump
}

namespace {

using vantle::testing::MemoryHost;

constexpr const char* kFilter = "Sim1, Live";
constexpr const char* kToken = "0123456789abcdef0123456789abcdef";
constexpr const char* kAccepted = R"({"status":"accepted"})";

// ---- the sessions ----

struct Session {
  vantle::SystemPlatform os;
  bool measuring = false;
  StudyFunction run = &vantle::RunStudy;
  MemoryHost host{[this](vantle_host* record) {
    if (measuring) {
      vantle_measured_call(run, record, os);
    } else {
      vantle::RunStudy(record, os);
    }
  }};
  std::filesystem::path folder;

  explicit Session(bool files) {
    host.DefaultsCall();
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.position = {1.0, 21543.25};
    host.last_trade_price = 21544.0f;
    host.SetText(vantle::kInputAccountFilter, kFilter);
    if (files) {
      folder = std::filesystem::temp_directory_path() /
               ("vantle-callgrind-" + std::to_string(::getpid()));
      std::filesystem::create_directories(folder / "Vantle");
      std::filesystem::create_directories(folder / "Vantle" / "resume");
      std::ofstream(folder / "Vantle" / "sidecar.json", std::ios::binary)
          << R"({"base_url":"http://127.0.0.1:8765","token":")" << kToken << R"("})";
      vantle::testing::SetLocalAppData(folder.native());
    } else {
      vantle::testing::SetLocalAppData(std::nullopt);
      host.SetText(vantle::kInputBaseUrlOverride, "http://127.0.0.1:8765");
      host.SetText(vantle::kInputTokenOverride, kToken);
    }
    host.Call();  // initialised, no fills yet
  }
  ~Session() {
    vantle::testing::SetLocalAppData(std::nullopt);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void AddFill() {
    host.AddFill({.symbol = "NQM26",
                  .account = "Sim1",
                  .order_number = 1234 + static_cast<int32_t>(host.fills.size()),
                  .side = 1,
                  .quantity = 2,
                  .price = 21543.25});
  }
};

struct Kind {
  const char* name;
  bool files;
  int calls;
  std::function<void(Session&)> prepare;      // reaches the state, unmeasured
  std::function<void(Session&)> before_each;  // restores it before each measured call
};

// Back to "fill #n is in flight" after a measured call handled or sent it.
void PutFillInFlight(Session& s, int32_t index) {
  s.host.Int(3) = 1;                                                   // request_in_flight
  s.host.Int(4) = index;                                               // in_flight_fill_index
  s.host.Int(10) = 0;                                                  // in_flight_is_position
  s.host.Int(2) = index;                                               // fill_cursor
  s.host.Double(5) = s.host.Double(5) > 0.0 ? s.host.Double(5) : 1.0;  // request_sent_at
  s.host.Double(6) = 0.0;                                              // retry_not_before
}

void AnswerEachTime(Session& s, const std::string& answer) {
  PutFillInFlight(s, 0);
  s.host.Answer(answer);
}

std::vector<Kind> Kinds() {
  const auto sent_and_answered = [](Session& s) {
    s.AddFill();
    s.host.auto_answer = kAccepted;
    s.host.Call(4);  // fill, answer, snapshot, answer
    s.host.auto_answer.reset();
  };
  const auto one_fill_pending = [](Session& s) { s.AddFill(); };
  const auto send_again = [](Session& s) {
    s.host.Int(3) = 0;  // request_in_flight
    s.host.Int(2) = 0;  // fill_cursor
    s.host.Double(6) = 0.0;
  };
  // As if the fill were newly listed: the send first writes the resume
  // record that names it.
  const auto send_new_fill = [send_again](Session& s) {
    send_again(s);
    s.host.Int(26) = 0;  // resume_record
  };
  const auto in_flight = [](Session& s) {
    s.AddFill();
    s.host.Call();
  };
  static const std::string big_answer = [] {
    std::string text = "<html><body><h1>502 Bad Gateway</h1>";
    text.resize(1u << 20, 'x');
    return text + "</body></html>";
  }();
  return {
      {"disabled", false, 200, [](Session& s) { s.host.SetYesNo(vantle::kInputEnabled, false); },
       nullptr},
      {"no fills, a position held", false, 200, [](Session&) {}, nullptr},
      {"request in flight", false, 200, in_flight, nullptr},
      {"retry gate closed", false, 200,
       [](Session& s) {
         s.AddFill();
         s.host.Call();
         s.host.Answer("<html>503</html>");
         s.host.Call();
       },
       nullptr},
      {"everything sent and answered", false, 200, sent_and_answered, nullptr},
      {"send, overrides, no files", false, 100, one_fill_pending, send_new_fill},
      {"send, files, resume record written", true, 100, one_fill_pending, send_new_fill},
      {"send, files, record unchanged", true, 100, in_flight, send_again},
      {"settled record written, files", true, 100, sent_and_answered,
       [](Session& s) {
         s.host.Int(26) = 1;  // resume_record: fill 0, waiting
       }},
      {"answer accepted, no files", false, 100, in_flight,
       [](Session& s) { AnswerEachTime(s, kAccepted); }},
      {"answer accepted, log file", true, 100, in_flight,
       [](Session& s) { AnswerEachTime(s, kAccepted); }},
      {"answer invalid (quoted), log file", true, 100, in_flight,
       [](Session& s) {
         AnswerEachTime(s, R"({"status":"rejected","error":"invalid_fill","detail":"size"})");
       }},
      {"answer transient 1 MiB, no files", false, 20, in_flight,
       [](Session& s) { AnswerEachTime(s, big_answer); }},
  };
}

// Runs kind's measured calls with run; returns the study's allocations.
int64_t Measure(const Kind& kind, StudyFunction run, const char* label) {
  auto session = std::make_unique<Session>(kind.files);
  kind.prepare(*session);
  int64_t allocations = 0;
  {
    const vantle::testing::HostShareExcluded share(session->host.Record());
    session->run = run;
    for (int i = 0; i < kind.calls; ++i) {
      if (kind.before_each) kind.before_each(*session);
      vantle::testing::AllocationCounter counter;
      session->measuring = true;
      session->host.Call();
      session->measuring = false;
      allocations += counter.count();
    }
  }
  const std::string reason =
      std::string(label) + " " + kind.name + " calls=" + std::to_string(kind.calls);
  CALLGRIND_DUMP_STATS_AT(reason.c_str());
  return allocations;
}

}  // namespace

int main() {
  CALLGRIND_DUMP_STATS_AT("start");
  for (const Kind& kind : Kinds()) {
    const int64_t allocations = Measure(kind, &vantle::RunStudy, "study");
    if (RUNNING_ON_VALGRIND == 0) {
      std::printf("%-36s %6.2f allocations per call\n", kind.name,
                  static_cast<double>(allocations) / kind.calls);
    }
  }
  return 0;
}
