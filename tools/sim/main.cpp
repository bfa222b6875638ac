// vantle-sim: the simulated host. Loads the study library the way the
// trading platform does, runs the defaults call and then calls the study
// over the chart session that a scenario describes, writing what happens as
// a JSON Lines transcript.
//
//   vantle-sim run SCENARIO.json [--library PATH] [--localappdata DIR] [--app-command CMD]
//                                [--transcript FILE] [--keep] [--show-token]
//   vantle-sim --help | --version
//
// Exit status: 0 after a complete run, 1 when the session cannot go on (a
// file that cannot be written), 2 for a scenario (or command line) that
// cannot be used, 3 when the library cannot be loaded or lacks an export,
// 4 when an app check ("check_app") finds an expectation that failed.
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "local_folder.h"
#include "memory_host.h"
#include "scenario.h"
#include "session.h"
#include "study/inputs.h"
#include "study_library.h"
#include "transcript.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
// after windows.h, which it needs
#include <fcntl.h>
#include <io.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

namespace vantle::sim {
namespace {

namespace fs = std::filesystem;

constexpr int kExitDone = 0;
constexpr int kExitFailure = 1;
constexpr int kExitScenario = 2;
constexpr int kExitLibrary = 3;
constexpr int kExitAppCheck = 4;

#ifdef VANTLE_SIM_INSTALLED_LIBRARY
#define VANTLE_SIM_DEFAULT_LIBRARY \
  "the one beside this program, else this program's folder/" VANTLE_SIM_INSTALLED_LIBRARY
#else
#define VANTLE_SIM_DEFAULT_LIBRARY "the one beside this program"
#endif

// Goes to standard output for --help and to standard error after a command line that cannot be
// used. ParseOptions holds the option names a second time, so a new option has to be added in both
// places.
constexpr const char* kUsage =
    "usage: vantle-sim run SCENARIO.json [--library PATH] [--localappdata DIR] [--app-command CMD]\n"
    "                      [--transcript FILE] [--keep] [--show-token]\n"
    "       vantle-sim --help | --version\n"
    "  --library PATH     the study library to load (default: " VANTLE_SIM_DEFAULT_LIBRARY
    ")\n"
    "  --localappdata DIR LOCALAPPDATA is DIR, whatever the scenario says: an app's own folder,\n"
    "                     whose Vantle/sidecar.json the study reads; a scenario that would write\n"
    "                     a discovery file or the log file there is refused\n"
    "  --app-command CMD  with --localappdata, for an app check: start the app with the shell\n"
    "                     command CMD (LOCALAPPDATA set to DIR), wait for its sidecar.json,\n"
    "                     kill it hard (SIGKILL) at each restart_app step and start it again,\n"
    "                     and stop it at the end; without it the check says that the app's\n"
    "                     restart was not checked\n"
    "  --transcript FILE  write the transcript (JSON Lines) to FILE instead of standard output\n"
    "  --keep             keep the temporary LOCALAPPDATA folder and print its path\n"
    "  --show-token       record the Authorization header's token in the transcript\n"
    "  --help             show this text and exit\n"
    "  --version          show the version of vantle-sim and of its study library, and exit\n";

struct Options {
  // An option that was not given stays empty, which is different from one given as an empty text:
  // ParseOptions refuses the empty text for --localappdata and --app-command.
  std::string scenario;
  std::optional<std::string> library;
  std::optional<std::string> local_app_data;
  std::optional<std::string> app_command;
  std::optional<std::string> transcript;
  bool keep = false;
  bool show_token = false;
};

// The program's arguments as UTF-8 texts.
std::vector<std::string> Arguments(int argc, char** argv) {
#ifdef _WIN32
  (void)argc;
  (void)argv;
  // On Windows argv comes in the process's code page, which cannot hold every file name, so the
  // UTF-16 command line is split again and converted. If the split fails, the list is empty and
  // ParseOptions reports "no command". The array belongs to one block that LocalFree releases.
  int count = 0;
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> arguments;
  for (int i = 1; wide != nullptr && i < count; ++i) arguments.push_back(Utf8FromNative(wide[i]));
  LocalFree(wide);
  return arguments;
#else
  return std::vector<std::string>(argv + 1, argv + argc);
#endif
}

// Expects "run" first, then options and one scenario path in any order. When an option is given
// twice, the later value wins. The checks that concern two options wait until the loop is over, so
// --app-command may stand before --localappdata.
std::optional<Options> ParseOptions(const std::vector<std::string>& arguments, std::string* error) {
  if (arguments.empty() || arguments[0] != "run") {
    *error = arguments.empty() ? "no command" : "unknown command \"" + arguments[0] + "\"";
    return std::nullopt;
  }
  Options options;
  bool has_scenario = false;
  for (size_t i = 1; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    const bool takes_value = argument == "--library" || argument == "--localappdata" ||
                             argument == "--app-command" || argument == "--transcript";
    // Makes the ++i below stay within the list. The next argument is taken as the value whatever
    // it looks like: "--library --keep" loads a library named "--keep".
    if (takes_value && i + 1 >= arguments.size()) {
      *error = argument + " needs a value";
      return std::nullopt;
    }
    if (argument == "--library") {
      options.library = arguments[++i];
    } else if (argument == "--localappdata") {
      options.local_app_data = arguments[++i];
    } else if (argument == "--app-command") {
      options.app_command = arguments[++i];
    } else if (argument == "--transcript") {
      options.transcript = arguments[++i];
    } else if (argument == "--keep") {
      options.keep = true;
    } else if (argument == "--show-token") {
      options.show_token = true;
    } else if (argument.starts_with("--") || has_scenario) {
      *error = "unexpected argument \"" + argument + "\"";
      return std::nullopt;
    } else {
      // Only a leading "--" marks an option, so a text such as "-x" is taken as the scenario's
      // path. A second path has already been refused above.
      options.scenario = argument;
      has_scenario = true;
    }
  }
  if (options.local_app_data && options.local_app_data->empty()) {
    *error = "--localappdata needs a folder, not the empty text";
    return std::nullopt;
  }
  if (!has_scenario) {
    *error = "no scenario file";
    return std::nullopt;
  }
  // Both faults share one test; the empty command is named first when both apply.
  if (options.app_command && (options.app_command->empty() || !options.local_app_data)) {
    *error = options.app_command->empty()
                 ? "--app-command needs a command, not the empty text"
                 : "--app-command needs --localappdata DIR, the app's folder";
    return std::nullopt;
  }
  return options;
}

// The folder of this program's file.
fs::path ProgramFolder() {
#ifdef _WIN32
  // Longer than the classic MAX_PATH, so that a deep install folder is not cut; the returned
  // length then trims the unused rest.
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  return fs::path(path).parent_path();
#else
  // The link names the running program itself, so neither the working folder nor the way the
  // program was started changes the result.
  std::error_code error;
  return fs::read_symlink("/proc/self/exe", error).parent_path();
#endif
}

// The library built beside this program; for an installed vantle-sim,
// where the install rules put it.
std::string DefaultLibrary() {
  const fs::path beside = ProgramFolder() / VANTLE_SIM_LIBRARY_FILE;
#ifdef VANTLE_SIM_INSTALLED_LIBRARY
  std::error_code error;
  // The library beside the program goes first, so a build tree uses its own library even when
  // another is installed. lexically_normal folds ".." parts by text alone: "/opt/bin/../lib"
  // becomes "/opt/lib".
  if (!fs::exists(beside, error)) {
    return Utf8FromNative(
        (ProgramFolder() / VANTLE_SIM_INSTALLED_LIBRARY).lexically_normal().native());
  }
#endif
  return Utf8FromNative(beside.native());
}

// What the scenario would write into its LOCALAPPDATA folder before the
// study does (a discovery file, the log file's first bytes), or nothing.
std::optional<std::string> WriteIntoFolder(const Scenario& scenario) {
  // Only content counts here: a top-level "discovery": null leaves the optional empty and passes.
  // A discovery step is refused below even with null, because it would remove the app's own file.
  if (scenario.discovery) return "key discovery writes a discovery file";
  if (scenario.log_file) return "key log_file writes the log file";
  for (const Step& each : scenario.steps) {
    if (std::holds_alternative<step::WriteDiscovery>(each.action))
      return "step " + std::to_string(each.index) + " rewrites the discovery file";
  }
  return std::nullopt;
}

// The scenario's JSON value, or an error line.
std::optional<Json> ReadScenarioFile(const std::string& path, std::string* error) {
  std::ifstream in(fs::path(NativeFromUtf8(path)), std::ios::binary);
  if (!in) {
    *error = "cannot read the scenario file";
    return std::nullopt;
  }
  const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  try {
    return Json::parse(text);
  } catch (const Json::parse_error& failure) {
    std::string reason = failure.what();
    const size_t bracket = reason.find("] ");
    if (bracket != std::string::npos) reason.erase(0, bracket + 2);  // nlohmann's own tag
    *error = "not JSON: " + reason;
    return std::nullopt;
  }
}

// Does the whole run and returns the exit status. Everything that can be refused by reading alone
// is checked before the library is loaded, and the library is loaded before the transcript is
// opened, so neither kind of failure empties an existing transcript file. Messages go to standard
// error, which leaves standard output to the transcript.
int Run(const Options& options) {
  std::string error;
  const std::optional<Json> value = ReadScenarioFile(options.scenario, &error);
  if (!value) {
    std::cerr << "vantle-sim: " << options.scenario << ": " << error << "\n";
    return kExitScenario;
  }
  const auto read = ReadScenario(*value);
  if (const auto* fault = std::get_if<ScenarioError>(&read)) {
    std::cerr << "vantle-sim: " << options.scenario << ": " << fault->Text() << "\n";
    return kExitScenario;
  }
  Scenario scenario = std::get<Scenario>(read);
  if (options.local_app_data) {
    // Judged on the scenario as read, before its folder setting is replaced by the one from the
    // command line.
    if (const std::optional<std::string> refusal = WriteIntoFolder(scenario)) {
      std::cerr << "vantle-sim: " << options.scenario << ": " << *refusal
                << ", which --localappdata never does to the folder given\n";
      return kExitScenario;
    }
    scenario.localappdata = {LocalAppDataSetting::Kind::folder, *options.local_app_data};
  }
  if (options.app_command && !scenario.check_app) {
    std::cerr << "vantle-sim: " << options.scenario
              << ": --app-command runs the app for an app check, and this scenario has no "
                 "\"check_app\": true\n";
    return kExitScenario;
  }

  const std::string library_path = options.library ? *options.library : DefaultLibrary();
  // Declared before the session, and so destroyed after it: the session is handed library.study
  // and must not outlive the library. The same order keeps the file, transcript and folder alive
  // for as long as the session exists.
  testing::StudyLibrary library;
  if (!library.Load(library_path)) {
    std::cerr << "vantle-sim: " << library.error() << "\n";
    return kExitLibrary;
  }

  std::ofstream file;
  if (options.transcript) {
    // trunc empties an existing file at this point, so a session that fails later has already
    // replaced the old transcript.
    file.open(fs::path(NativeFromUtf8(*options.transcript)), std::ios::binary | std::ios::trunc);
    if (!file) {
      std::cerr << "vantle-sim: cannot write the transcript to " << *options.transcript << "\n";
      return kExitFailure;
    }
  }
  Transcript transcript(options.transcript ? static_cast<std::ostream&>(file) : std::cout);

  LocalAppDataFolder folder;
  if (!folder.Prepare(scenario.localappdata, &error)) {
    std::cerr << "vantle-sim: " << error << "\n";
    return kExitFailure;
  }
  // --keep has no effect on a folder that was named or on an unset variable. A temporary folder
  // always has a path, so reading it here needs no test.
  if (options.keep && folder.IsTemporary()) {
    folder.Keep();
    std::cerr << "vantle-sim: LOCALAPPDATA is " << Utf8FromNative(*folder.path()) << " (kept)\n";
  }

  Session session(scenario, library.study, folder, transcript,
                  {options.show_token, options.local_app_data.has_value(), options.app_command});
  // The session has two ways to fail: a returned fault means that the scenario does not fit and
  // gives status 2, while SessionFailure means that the run could not go on and gives status 1.
  try {
    if (const auto fault = session.Run()) {
      std::cerr << "vantle-sim: " << options.scenario << ": " << fault->Text() << "\n";
      return kExitScenario;
    }
  } catch (const SessionFailure& failure) {
    std::cerr << "vantle-sim: " << failure.what() << "\n";
    return kExitFailure;
  }
  // Comes before the app check's result, so an incomplete transcript gives status 1 even when
  // expectations failed as well.
  if (!transcript.Good()) {
    std::cerr << "vantle-sim: the transcript could not be written completely\n";
    return kExitFailure;
  }
  std::cerr << "vantle-sim: ran " << library_path << " (" << library.dll_name() << ", version "
            << library.dll_version() << "): " << session.calls() << " calls, host time "
            << testing::HostTimeText(session.now()) << " at the end\n";
  // Holds nothing when there was no app check; an empty list means that all expectations held.
  // With 2 failures among 7 expectations, each failure gets its line and then "2 of 7 expectations
  // failed" follows.
  if (const auto& failures = session.check_failures()) {
    for (const std::string& line : *failures)
      std::cerr << "vantle-sim: app check: " << line << "\n";
    if (failures->empty()) {
      std::cerr << "vantle-sim: app check: all " << session.check_expectations()
                << " expectations held\n";
    } else {
      std::cerr << "vantle-sim: app check: " << failures->size() << " of "
                << session.check_expectations() << " expectations failed\n";
    }
    // A restart that was not checked is only reported. It does not change the exit status, which
    // depends on the failed expectations alone.
    if (const auto step = session.restart_not_checked()) {
      std::cerr << "vantle-sim: app check: the app's restart (step " << *step
                << ", restart_app) was not checked: give the command that starts the app, "
                   "--app-command 'CMD ...', and vantle-sim starts it with LOCALAPPDATA set to "
                   "the --localappdata folder, kills it there and starts it again\n";
    }
    if (!failures->empty()) return kExitAppCheck;
  }
  return kExitDone;
}

}  // namespace
}  // namespace vantle::sim

int main(int argc, char** argv) {
#ifdef _WIN32
  _setmode(_fileno(stdout), _O_BINARY);  // transcript lines end in "\n" alone
#endif
  const std::vector<std::string> arguments = vantle::sim::Arguments(argc, argv);
  // Recognised only as the sole argument: "run --help" ends in ParseOptions as an unexpected
  // argument.
  if (arguments.size() == 1 && (arguments[0] == "--help" || arguments[0] == "-h")) {
    std::cout << vantle::sim::kUsage;
    return vantle::sim::kExitDone;
  }
  if (arguments.size() == 1 && arguments[0] == "--version") {
    // No library is loaded for this: the name and number are constants built into this program, so
    // they do not describe a library given with --library.
    std::cout << "vantle-sim (Vantle Fill Forwarder) " VANTLE_PACKAGE_VERSION "\n"
              << "Its default study library, " << vantle::kLibraryName << ", has version "
              << vantle::kDllVersionNumber << " (scdll_DLLVersion).\n";
    return vantle::sim::kExitDone;
  }
  std::string error;
  const auto options = vantle::sim::ParseOptions(arguments, &error);
  if (!options) {
    std::cerr << "vantle-sim: " << error << "\n" << vantle::sim::kUsage;
    return vantle::sim::kExitScenario;
  }
  return vantle::sim::Run(*options);
}
