#include "options.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <system_error>

namespace vantle::refapp {
namespace {

constexpr std::size_t kMaxTokenLength = 256;
constexpr double kMaxSeconds = 3600.0;

bool ParseUnsigned(const char* text, unsigned max, unsigned* value) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto [rest, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && rest == end && rest != text && *value <= max;
}

bool ParseSeconds(const char* text, double* value) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto [rest, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && rest == end && rest != text && std::isfinite(*value) &&
         *value > 0.0 && *value <= kMaxSeconds;
}

// Visible ASCII only: the token goes into an HTTP header and a JSON file.
bool IsUsableToken(const std::string& token) {
  if (token.empty() || token.size() > kMaxTokenLength) return false;
  for (const char c : token) {
    if (c < '!' || c > '~') return false;
  }
  return true;
}

enum OptionId {
  kHelp = 'h',
  kLocalAppData = 1000,
  kJournal,
  kPort,
  kToken,
  kFailEvery,
  kEmptyEvery,
  kDelayEvery,
  kDelaySeconds,
  kRotateTokenEvery,
  kOutageEvery,
  kOutageSeconds,
  kVerbose,
};

ParsedCommandLine Mistake(const std::string& text) {
  ParsedCommandLine result;
  result.exit_code = 2;
  result.message = "vantle-refapp: " + text + "\nTry 'vantle-refapp --help'.\n";
  return result;
}

}  // namespace

std::string UsageText() {
  return R"(Usage: vantle-refapp [OPTION]...
A stand-in for the Vantle journaling app. Serves on 127.0.0.1 only:
  POST /v1/fills, POST /v1/position   journal a fill or a position snapshot
  GET /v1/fills, GET /v1/positions    list what has been journaled
Every request needs the header "Authorization: Bearer TOKEN".
Answers to a POST: {"status":"accepted"}; {"status":"reconciled"} for a fill
whose fill_id is already journaled (it is not journaled again); 422 with
{"status":"invalid_fill"} or {"status":"invalid_position"} and a "detail";
401 with {"error":"unauthorized"}.

On start it writes LOCALAPPDATA/Vantle/sidecar.json with its base URL and
token, then prints one line of JSON on stdout:
  {"event":"ready","base_url":"http://127.0.0.1:PORT","discovery_file":...,"journal":...,"pid":...}
After each outage it prints {"event":"listening","base_url":...} with the
new address. Everything else goes to stderr. SIGINT or SIGTERM stops it;
it then removes the discovery file (if still its own) and exits with 0.

Options:
  --localappdata DIR     folder below which Vantle/sidecar.json is written
                         (default: $LOCALAPPDATA; one of the two is needed)
  --port N               TCP port, 0 for any free one (default 0)
  --token TEXT           token to accept (default: a random one); visible
                         ASCII, at most 256 characters. Other local users can
                         see a command line: leave it out outside tests.
  --journal FILE         journal, one JSON object a line, read back on start
                         (default: LOCALAPPDATA/Vantle/refapp-journal.jsonl)
  --verbose              one line on stderr for every request
  --help                 show this text and exit

Faults, counted over the POST requests in the order they arrive (1, 2, ...);
GET requests are not counted and never faulted:
  --fail-every N         answer every N-th POST with 503 and an HTML page
  --empty-every N        handle every N-th POST as usual (journaling it)
                         but answer 204 with an empty body, which the study
                         takes for no answer at all
  --delay-every N        handle every N-th POST as usual (journaling it)
                         but hold its answer back
  --delay-seconds S      ... for S seconds (default 20; fractions allowed)
  --rotate-token-every N after every N-th POST switch to a new random token
                         and rewrite the discovery file
  --outage-every N       after every N-th POST stop listening for a while,
                         then listen on a new port and rewrite the discovery
                         file
  --outage-seconds S     ... for S seconds (default 5; fractions allowed)

Exit status: 0 after a clean stop or --help, 1 when it cannot run (port in
use, files not writable), 2 for a mistake on the command line.
)";
}

ParsedCommandLine ParseCommandLine(int argc, char** argv, const char* local_app_data_env) {
  static const option kOptions[] = {
      {"help", no_argument, nullptr, kHelp},
      {"localappdata", required_argument, nullptr, kLocalAppData},
      {"journal", required_argument, nullptr, kJournal},
      {"port", required_argument, nullptr, kPort},
      {"token", required_argument, nullptr, kToken},
      {"fail-every", required_argument, nullptr, kFailEvery},
      {"empty-every", required_argument, nullptr, kEmptyEvery},
      {"delay-every", required_argument, nullptr, kDelayEvery},
      {"delay-seconds", required_argument, nullptr, kDelaySeconds},
      {"rotate-token-every", required_argument, nullptr, kRotateTokenEvery},
      {"outage-every", required_argument, nullptr, kOutageEvery},
      {"outage-seconds", required_argument, nullptr, kOutageSeconds},
      {"verbose", no_argument, nullptr, kVerbose},
      {nullptr, 0, nullptr, 0},
  };
  RefAppOptions options;
  constexpr unsigned kMaxCount = 1000000000;
  opterr = 0;
  optind = 1;
  for (;;) {
    const int previous = optind;
    const int id = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (id == -1) break;
    const std::string name = previous < argc ? argv[previous] : "";
    const std::string value = optarg != nullptr ? optarg : "";
    unsigned number = 0;
    switch (id) {
      case kHelp: {
        ParsedCommandLine help;
        help.message = UsageText();
        return help;
      }
      case kLocalAppData:
        if (value.empty()) return Mistake("--localappdata needs a folder");
        options.local_app_data = value;
        break;
      case kJournal:
        if (value.empty()) return Mistake("--journal needs a file name");
        options.journal = value;
        break;
      case kPort:
        if (!ParseUnsigned(optarg, 65535, &number))
          return Mistake("--port needs a number from 0 to 65535");
        options.port = static_cast<int>(number);
        break;
      case kToken:
        if (!IsUsableToken(value)) {
          return Mistake("--token needs 1 to 256 visible ASCII characters (no spaces)");
        }
        options.token = value;
        break;
      case kFailEvery:
      case kEmptyEvery:
      case kDelayEvery:
      case kRotateTokenEvery:
      case kOutageEvery: {
        if (!ParseUnsigned(optarg, kMaxCount, &number))
          return Mistake(name + " needs a whole number (0 is off)");
        unsigned* target = id == kFailEvery     ? &options.faults.fail_every
                           : id == kEmptyEvery  ? &options.faults.empty_every
                           : id == kDelayEvery  ? &options.faults.delay_every
                           : id == kOutageEvery ? &options.faults.outage_every
                                                : &options.faults.rotate_token_every;
        *target = number;
        break;
      }
      case kDelaySeconds:
        if (!ParseSeconds(optarg, &options.faults.delay_seconds)) {
          return Mistake("--delay-seconds needs a number of seconds above 0 and at most 3600");
        }
        break;
      case kOutageSeconds:
        if (!ParseSeconds(optarg, &options.faults.outage_seconds)) {
          return Mistake("--outage-seconds needs a number of seconds above 0 and at most 3600");
        }
        break;
      case kVerbose: options.verbose = true; break;
      case ':': return Mistake(name + " needs a value");
      default: return Mistake("unknown option " + name);
    }
  }
  if (optind < argc) return Mistake(std::string("unexpected argument ") + argv[optind]);
  if (options.local_app_data.empty()) {
    if (local_app_data_env == nullptr || *local_app_data_env == '\0') {
      return Mistake(
          "no folder for the discovery file: give --localappdata DIR or set LOCALAPPDATA");
    }
    options.local_app_data = local_app_data_env;
  }
  std::error_code ec;
  options.local_app_data = std::filesystem::absolute(options.local_app_data, ec);
  if (options.journal.empty()) {
    options.journal = options.local_app_data / "Vantle" / "refapp-journal.jsonl";
  } else {
    options.journal = std::filesystem::absolute(options.journal, ec);
  }
  ParsedCommandLine result;
  result.options = options;
  return result;
}

}  // namespace vantle::refapp
