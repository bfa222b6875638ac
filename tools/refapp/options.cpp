/*
 * Turns the command line and the LOCALAPPDATA value into a RefAppOptions, or into a text to print
 * with an exit code. ParseCommandLine walks the arguments with getopt_long and passes settings to
 * ApplyOption, which checks and stores their values; after the loop CompleteOptions fills in the
 * paths. Both helpers report a mistake as an optional string, and the first one ends the parse
 * through Mistake. getopt_long keeps its state in globals, so two parses must not run at the same
 * time.
 */
#include "options.h"

#include <charconv>
#include <cmath>
#include <getopt.h>
#include <optional>
#include <system_error>

namespace vantle::refapp {
namespace {

// The 256 is also written out in UsageText and in the message for --token, and the 3600 below in
// the messages for the two --*-seconds options, so they have to change together.
constexpr std::size_t kMaxTokenLength = 256;
constexpr double kMaxSeconds = 3600.0;
constexpr unsigned kMaxCount = 1000000000;

// The whole text must be a number: from_chars skips no leading space and takes no sign here, and
// "12x" stops at the x, so rest differs from end. A number above max is refused after *value has
// been written, so callers must drop the target on false.
bool ParseUnsigned(const char* text, unsigned max, unsigned* value) {
  const char* end = text + std::char_traits<char>::length(text);
  const auto [rest, ec] = std::from_chars(text, end, *value);
  return ec == std::errc() && rest == end && rest != text && *value <= max;
}

// from_chars also reads "inf" and "nan", which isfinite refuses. "0.5" and "3600" pass; "0", "-1"
// and "3600.5" do not. As above, *value may have changed when the result is false.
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
    // The range leaves out the space, control characters and DEL. Bytes beyond ASCII fail too,
    // whether char is signed (below '!') or unsigned (above '~').
    if (c < '!' || c > '~') return false;
  }
  return true;
}

// Ids from 999 up lie beyond any character code, so they cannot clash with the 'h', ':' and '?'
// that getopt_long may return. After kLocalAppData they count on, from 1001 for kJournal to 1011
// for kVerbose.
enum OptionId {
  kHelp = 'h',
  kVersion = 999,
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

// The null third member makes getopt_long return the id in the fourth. The row of zeros ends the
// table and has to stay last.
const option kOptions[] = {
    {"help", no_argument, nullptr, kHelp},
    {"version", no_argument, nullptr, kVersion},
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

// The result carries no options, which is how main knows to print the message and exit.
ParsedCommandLine Mistake(const std::string& text) {
  ParsedCommandLine result;
  result.exit_code = 2;
  result.message = "vantle-refapp: " + text + "\nTry 'vantle-refapp --help'.\n";
  return result;
}

// A text for stdout, after which the app exits with 0 (--help, --version).
ParsedCommandLine TextOnly(const std::string& text) {
  ParsedCommandLine result;
  result.message = text;
  return result;
}

// The fault plan's counter that a --*-every option sets, or null.
unsigned* FaultCounter(int id, FaultPlan* faults) {
  switch (id) {
    case kFailEvery: return &faults->fail_every;
    case kEmptyEvery: return &faults->empty_every;
    case kDelayEvery: return &faults->delay_every;
    case kRotateTokenEvery: return &faults->rotate_token_every;
    case kOutageEvery: return &faults->outage_every;
    // Null sends ApplyOption on to its own switch, so a new counter option needs a case here and a
    // row in kOptions.
    default: return nullptr;
  }
}

// Sets what the option with this id (written as name on the command line)
// and its value (null for an option without one) ask for; returns the
// mistake, if any.
std::optional<std::string> ApplyOption(int id, const std::string& name, const char* value,
                                       RefAppOptions* options) {
  const std::string text = value != nullptr ? value : "";
  // The number is parsed straight into the fault plan; 0 passes the check and leaves that fault
  // off.
  if (unsigned* counter = FaultCounter(id, &options->faults)) {
    if (!ParseUnsigned(text.c_str(), kMaxCount, counter)) {
      return name + " needs a whole number (0 is off)";
    }
    return std::nullopt;
  }
  unsigned number = 0;
  switch (id) {
    case kLocalAppData:
      if (text.empty()) return "--localappdata needs a folder";
      options->local_app_data = text;
      return std::nullopt;
    case kJournal:
      if (text.empty()) return "--journal needs a file name";
      options->journal = text;
      return std::nullopt;
    case kPort:
      // Port 0 is accepted and asks for any free port; 65536 is refused.
      if (!ParseUnsigned(text.c_str(), 65535, &number))
        return "--port needs a number from 0 to 65535";
      options->port = static_cast<int>(number);
      return std::nullopt;
    case kToken:
      if (!IsUsableToken(text))
        return "--token needs 1 to 256 visible ASCII characters (no spaces)";
      options->token = text;
      return std::nullopt;
    case kDelaySeconds:
      if (!ParseSeconds(text.c_str(), &options->faults.delay_seconds)) {
        return "--delay-seconds needs a number of seconds above 0 and at most 3600";
      }
      return std::nullopt;
    case kOutageSeconds:
      if (!ParseSeconds(text.c_str(), &options->faults.outage_seconds)) {
        return "--outage-seconds needs a number of seconds above 0 and at most 3600";
      }
      return std::nullopt;
    case kVerbose: options->verbose = true; return std::nullopt;
    // getopt_long answers '?' for an option it does not know; no case matches that, so it ends
    // here.
    default: return "unknown option " + name;
  }
}

// What the command line left out: the folder from LOCALAPPDATA, the journal
// below it; both as absolute paths. Returns the mistake, if any.
std::optional<std::string> CompleteOptions(const char* local_app_data_env, RefAppOptions* options) {
  if (options->local_app_data.empty()) {
    // An empty LOCALAPPDATA counts as not set.
    if (local_app_data_env == nullptr || *local_app_data_env == '\0') {
      return "no folder for the discovery file: give --localappdata DIR or set LOCALAPPDATA";
    }
    options->local_app_data = local_app_data_env;
  }
  std::error_code ec;
  // Has to come before the journal's default, which is built from this folder. Started in /work
  // with --localappdata data, the folder becomes /work/data and the journal
  // /work/data/Vantle/refapp-journal.jsonl.
  options->local_app_data = std::filesystem::absolute(options->local_app_data, ec);
  if (options->journal.empty()) {
    options->journal = options->local_app_data / "Vantle" / "refapp-journal.jsonl";
  } else {
    options->journal = std::filesystem::absolute(options->journal, ec);
  }
  return std::nullopt;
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
  --version              show the version and exit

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

Exit status: 0 after a clean stop, --help or --version, 1 when it cannot
run (port in use, files not writable), 2 for a mistake on the command line.
)";
}

std::string VersionText() {
  // The macro must be a string literal, as it is joined with its neighbours at compile time.
  return "vantle-refapp (Vantle Fill Forwarder) " VANTLE_PACKAGE_VERSION "\n";
}

ParsedCommandLine ParseCommandLine(int argc, char** argv, const char* local_app_data_env) {
  RefAppOptions options;
  // Silences getopt_long's own messages, so that a mistake is reported once, through Mistake.
  opterr = 0;
  // Starts the scan at the first argument again, whatever an earlier parse in this process left
  // behind.
  optind = 1;
  for (;;) {
    // Taken before the call, which moves optind past what it reads: for "--port 80" as the first
    // arguments previous is 1 and optind becomes 3, so the name is still "--port".
    const int previous = optind;
    // The leading colon makes a missing value come back as ':' instead of '?', so the two mistakes
    // get different messages.
    const int id = getopt_long(argc, argv, ":h", kOptions, nullptr);
    if (id == -1) break;
    const std::string name = previous < argc ? argv[previous] : "";
    // Returns at once, so help needs no LOCALAPPDATA and later arguments go unread; a mistake
    // before it still wins, as in "--port x --help".
    if (id == kHelp) return TextOnly(UsageText());
    if (id == kVersion) return TextOnly(VersionText());
    if (id == ':') return Mistake(name + " needs a value");
    if (const std::optional<std::string> mistake = ApplyOption(id, name, optarg, &options)) {
      return Mistake(*mistake);
    }
  }
  if (optind < argc) return Mistake(std::string("unexpected argument ") + argv[optind]);
  // Runs after the loop, since --journal and --localappdata may come in either order.
  if (const std::optional<std::string> mistake = CompleteOptions(local_app_data_env, &options)) {
    return Mistake(*mistake);
  }
  ParsedCommandLine result;
  result.options = options;
  return result;
}

}  // namespace vantle::refapp
