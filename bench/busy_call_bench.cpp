// Nanoseconds per study call that sends a fill or handles its answer,
// against the in-memory host, without files (both overrides filled,
// LOCALAPPDATA unset) and with the discovery file, the log file and the
// resume record in a temporary folder. The file calls are the operating
// system's: they dominate the second kind of figure.
#include <benchmark/benchmark.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include "host_environment.h"
#include "localfiles/platform.h"
#include "memory_host.h"
#include "study/driver.h"
#include "study/inputs.h"

namespace {

using vantle::testing::MemoryHost;

constexpr const char* kToken = "0123456789abcdef0123456789abcdef";

struct BusySession {
  vantle::SystemPlatform os;
  MemoryHost host{[this](vantle_host* record) { vantle::RunStudy(record, os); }};
  std::filesystem::path folder;

  explicit BusySession(bool files) {
    if (files) {
      folder = std::filesystem::temp_directory_path() / "vantle-bench-busy";
      std::filesystem::create_directories(folder / "Vantle");
      std::ofstream(folder / "Vantle" / "sidecar.json", std::ios::binary)
          << R"({"base_url":"http://127.0.0.1:8765","token":")" << kToken << R"("})";
      vantle::testing::SetLocalAppData(folder.native());
    } else {
      vantle::testing::SetLocalAppData(std::nullopt);
    }
    host.DefaultsCall();
    if (!files) {
      host.SetText(vantle::kInputBaseUrlOverride, "http://127.0.0.1:8765");
      host.SetText(vantle::kInputTokenOverride, kToken);
    }
    host.trade_account = "Sim1";
    host.chart_symbol = "NQM26";
    host.Call();
    host.AddFill({.symbol = "NQM26",
                  .account = "Sim1",
                  .order_number = 1234,
                  .side = 1,
                  .quantity = 2,
                  .price = 21543.25});
  }
  ~BusySession() {
    vantle::testing::SetLocalAppData(std::nullopt);
    if (!folder.empty()) std::filesystem::remove_all(folder);
  }
  BusySession(const BusySession&) = delete;
  BusySession& operator=(const BusySession&) = delete;

  // Back to "fill 0 waits to be sent", or "fill 0 is in flight".
  void Pending() {
    host.Int(3) = 0;  // request_in_flight
    host.Int(2) = 0;  // fill_cursor
  }
  void InFlight() {
    host.Int(3) = 1;
    host.Int(4) = 0;  // in_flight_fill_index
    host.Int(10) = 0;
    host.Int(2) = 0;
  }
  // Leaves the next send to write the resume record afresh, as for a fill
  // that has just become the first unsettled one.
  void ForgetResumeRecord() {
    host.Int(26) = 0;  // resume_record
  }
  // Back to "fill 0 answered, the record still naming it as waiting": the
  // next call writes the record of fill 0 as the last settled one. The
  // position snapshot is answered, so that the call does nothing else.
  void Settled() {
    host.Int(3) = 0;   // request_in_flight
    host.Int(2) = 1;   // fill_cursor
    host.Int(26) = 1;  // resume_record: fill 0, waiting
    host.Int(8) = 1;   // snapshot_answered
    host.Int(7) = 0;   // last_answered_net
  }
};

// What the send finds of the resume record: another one (the last settled
// fill's, for a new fill; the previous fill's, for the next fill of a
// backlog), which it replaces, or its own (a retry of the same fill).
enum class Record { replaced, unchanged };

void MeasureSends(benchmark::State& state, bool files, Record record) {
  auto session = std::make_unique<BusySession>(files);
  session->host.Call();  // sends fill 0: the resume record exists
  for (auto _ : state) {
    if (record != Record::unchanged) session->ForgetResumeRecord();
    session->Pending();
    session->host.Call();
    session->host.posts.clear();
    session->host.message_log.clear();
  }
}

// The call after the last fill's answer: the record of that fill, settled,
// written over the one that named it as waiting.
void BM_SettledRecordWithFiles(benchmark::State& state) {
  auto session = std::make_unique<BusySession>(true);
  session->host.Call();  // sends fill 0: the resume record exists
  for (auto _ : state) {
    session->Settled();
    session->host.Call();
    session->host.message_log.clear();
  }
}

// The answer to fill 0, handled on every call.
void MeasureAnswers(benchmark::State& state, bool files, const std::string& answer) {
  auto session = std::make_unique<BusySession>(files);
  session->host.Call();  // sends fill 0
  session->host.Answer(answer);
  for (auto _ : state) {
    session->InFlight();
    session->host.Call();
    session->host.message_log.clear();
  }
}

// A mebibyte of error page as the answer, handled on every retry.
void BM_AnswerTransient1MiB(benchmark::State& state) {
  std::string page = "<html><body><h1>502 Bad Gateway</h1>";
  page.resize(1u << 20, 'x');
  MeasureAnswers(state, false, page + "</body></html>");
}

void BM_SendNoFiles(benchmark::State& state) { MeasureSends(state, false, Record::replaced); }
void BM_SendWithFiles(benchmark::State& state) { MeasureSends(state, true, Record::replaced); }
void BM_SendWithFilesRecordUnchanged(benchmark::State& state) {
  MeasureSends(state, true, Record::unchanged);
}
constexpr const char* kAccepted = R"({"status":"accepted"})";
void BM_AnswerNoFiles(benchmark::State& state) { MeasureAnswers(state, false, kAccepted); }
void BM_AnswerWithLogFile(benchmark::State& state) { MeasureAnswers(state, true, kAccepted); }

BENCHMARK(BM_SendNoFiles);
BENCHMARK(BM_SendWithFiles);
BENCHMARK(BM_SendWithFilesRecordUnchanged);
BENCHMARK(BM_SettledRecordWithFiles);
BENCHMARK(BM_AnswerNoFiles);
BENCHMARK(BM_AnswerWithLogFile);
BENCHMARK(BM_AnswerTransient1MiB);

}  // namespace
