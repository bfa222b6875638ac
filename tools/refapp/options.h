// The command line of vantle-refapp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace vantle::refapp {

// Faults that the app injects into its answers to POST requests, counted
// over all POSTs to /v1/fills and /v1/position in the order they arrive
// (1, 2, 3, ...). 0 turns a fault off.
struct FaultPlan {
  unsigned fail_every = 0;          // answer request k with 503 and an HTML page when k % n == 0
  unsigned empty_every = 0;         // handle request k as usual but answer 204 with no body
  unsigned delay_every = 0;         // journal request k but hold its answer back ...
  double delay_seconds = 20.0;      // ... this long
  unsigned rotate_token_every = 0;  // after request k, switch to a new token
  unsigned outage_every = 0;        // after request k, stop listening ...
  double outage_seconds = 5.0;      // ... this long, then listen on a new port
};

struct RefAppOptions {
  std::filesystem::path local_app_data;  // the discovery file goes below it
  std::filesystem::path journal;         // empty: LOCALAPPDATA/Vantle/refapp-journal.jsonl
  int port = 0;                          // 0: any free port
  std::string token;                     // empty: a random one
  FaultPlan faults;
  bool verbose = false;
};

struct ParsedCommandLine {
  std::optional<RefAppOptions> options;  // set when the app is to run
  int exit_code = 0;    // otherwise: 0 after --help or --version, 2 after a mistake
  std::string message;  // text for stdout (help, version) or stderr (mistake)
};

// local_app_data_env is the value of LOCALAPPDATA, or null when unset.
ParsedCommandLine ParseCommandLine(int argc, char** argv, const char* local_app_data_env);

std::string UsageText();

// "vantle-refapp (Vantle Fill Forwarder) VERSION", VERSION being the package's.
std::string VersionText();

}  // namespace vantle::refapp
