/*
 * Starts vantle-refapp as a child process, follows the JSON lines it prints, and sends it HTTP
 * requests or raw bytes. The app gets a folder of the test's choosing, and the discovery file and
 * journal are read back from there. Its first printed event must be "ready" and brings the base
 * URL that the request helpers need; later events are read from the same pipe, in order. Failed
 * requests and missing or unreadable files come back as plain values, so that the tests' own
 * checks report them.
 */
#include "refapp_harness.h"

#include <arpa/inet.h>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

#include "support/test_support.h"

extern char** environ;

namespace vantle::e2e {
namespace {

using Clock = std::chrono::steady_clock;

// A missing file reads as empty text, the same as an empty one.
std::string ReadWholeFile(const std::string& path) {
  return testing::ReadFileBytes(path).value_or("");
}

// The environment of this process with LOCALAPPDATA replaced or removed.
std::vector<std::string> ChildEnvironment(const std::optional<std::string>& local_app_data) {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) {
    // Skips the inherited entry even when a new one follows, so the child never sees two. The "="
    // in the prefix keeps variables whose names merely begin the same way.
    if (std::string_view(*entry).starts_with("LOCALAPPDATA=")) continue;
    entries.emplace_back(*entry);
  }
  if (local_app_data) entries.push_back("LOCALAPPDATA=" + *local_app_data);
  return entries;
}

// The app's start: stdout to stdout_fd and stderr to the file.
testing::ChildOptions AppStart(std::vector<std::string> arguments,
                               const std::optional<std::string>& local_app_data, int stdout_fd,
                               const std::string& stderr_path) {
  // The program's path comes first, ahead of its arguments.
  arguments.insert(arguments.begin(), VANTLE_REFAPP_PATH);
  testing::ChildOptions options;
  options.arguments = std::move(arguments);
  options.stderr_path = stderr_path;
  options.stdout_fd = stdout_fd;
  options.environment = ChildEnvironment(local_app_data);
  return options;
}

void SplitBaseUrl(const std::string& base_url, std::string* host, int* port) {
  const std::string rest = base_url.substr(base_url.find("://") + 3);
  const std::size_t colon = rest.rfind(':');
  *host = rest.substr(0, colon);
  *port = std::stoi(rest.substr(colon + 1));
}

// Without a result, as after a refused connection or a time-out, the reply keeps its defaults,
// which the tests see as status 0.
Reply ToReply(const httplib::Result& result) {
  Reply reply;
  if (!result) return reply;
  reply.status = result->status;
  reply.body = result->body;
  reply.content_type = result->get_header_value("Content-Type");
  reply.request_number = result->get_header_value("X-Refapp-Request");
  return reply;
}

httplib::Headers AuthorizationHeaders(const std::optional<std::string>& authorization) {
  httplib::Headers headers;
  if (authorization) headers.emplace("Authorization", *authorization);
  return headers;
}

}  // namespace

// Cannot report a failure itself. On each early return base_url_ stays unset, so a test must check
// ready() before it sends anything.
RefAppProcess::RefAppProcess(const std::string& local_app_data,
                             const std::vector<std::string>& arguments) {
  int pipe_fds[2];
  // Close-on-exec keeps both ends out of other children. A stray copy of the write end would hold
  // the pipe open after the app has exited.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return;
  stdout_fd_ = pipe_fds[0];
  stderr_path_ = local_app_data + "/refapp-stderr.txt";
  std::vector<std::string> all{"--localappdata", local_app_data};
  all.insert(all.end(), arguments.begin(), arguments.end());
  // LOCALAPPDATA is removed from the app's environment, so the folder can reach it only through
  // --localappdata.
  process_.emplace(AppStart(all, std::nullopt, pipe_fds[1], stderr_path_));
  // The parent must give up its write end, or read would never report the end of the stream once
  // the app is gone.
  close(pipe_fds[1]);
  if (!process_->started()) return;
  if (std::optional<json> event = NextEvent(10s); event && event->value("event", "") == "ready") {
    ready_event_ = *event;
    base_url_ = ready_event_.value("base_url", "");
  }
}

RefAppProcess::~RefAppProcess() {
  // The process goes before the pipe, so that a running app does not lose the reader of its
  // stdout.
  process_.reset();
  if (stdout_fd_ >= 0) close(stdout_fd_);
}

// Returns the next whole line as JSON, or nullopt when the deadline passes or the stream ends
// first. A line that does not parse comes back as a discarded value, not as nullopt.
std::optional<json> RefAppProcess::NextEvent(std::chrono::milliseconds deadline) {
  const auto end = Clock::now() + deadline;
  for (;;) {
    // Looks in the buffer before the clock and the pipe: one read can bring several lines, and
    // those left over are returned by later calls without waiting.
    const std::size_t line_end = stdout_buffer_.find('\n');
    if (line_end != std::string::npos) {
      const std::string line = stdout_buffer_.substr(0, line_end);
      stdout_buffer_.erase(0, line_end + 1);
      return json::parse(line, nullptr, false);
    }
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count();
    if (left <= 0 || stdout_fd_ < 0) return std::nullopt;
    pollfd poll_fd{stdout_fd_, POLLIN, 0};
    // A time-out or an interrupted poll goes back to the top, where the time left is worked out
    // anew and ends the loop.
    if (poll(&poll_fd, 1, static_cast<int>(left)) <= 0) continue;
    char buffer[4096];
    const ssize_t got = read(stdout_fd_, buffer, sizeof buffer);
    if (got <= 0) return std::nullopt;
    // A read may end in the middle of a line; the piece stays here until its newline arrives.
    stdout_buffer_.append(buffer, static_cast<std::size_t>(got));
  }
}

int RefAppProcess::Stop(int signal, std::chrono::milliseconds deadline) {
  // Without this guard, kill with pid 0 would signal the test's own process group, and with -1
  // nearly every process it may signal.
  if (pid() <= 0) return -1;
  kill(pid(), signal);
  return WaitForExit(deadline);
}

int RefAppProcess::WaitForExit(std::chrono::milliseconds deadline) {
  return process_ ? process_->Wait(deadline) : -1;
}

std::string RefAppProcess::StderrText() const { return ReadWholeFile(stderr_path_); }

// Runs the app to its end instead of keeping it. The output goes to files, not a pipe, so the app
// cannot block on a full pipe while this function waits.
ProgramRun RunRefApp(const std::vector<std::string>& arguments,
                     const std::optional<std::string>& local_app_data,
                     const std::string& scratch_folder) {
  ProgramRun run;
  const std::string out_path = scratch_folder + "/run-stdout.txt";
  const std::string err_path = scratch_folder + "/run-stderr.txt";
  // Truncates, so a second run in the same scratch folder does not return the output of the first.
  const int out_fd = open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  testing::ChildProcess app(AppStart(arguments, local_app_data, out_fd, err_path));
  close(out_fd);
  if (!app.started()) return run;
  run.exit_code = app.Wait(10s);
  // Comes before the files are read, so that a run that outlasts the ten seconds is not still
  // writing them.
  app.Kill();
  run.out = ReadWholeFile(out_path);
  run.err = ReadWholeFile(err_path);
  return run;
}

Reply Post(const std::string& base_url, const std::string& path,
           const std::optional<std::string>& authorization, const std::string& body,
           const std::string& content_type, std::chrono::milliseconds read_timeout) {
  httplib::Client client(base_url);
  client.set_connection_timeout(5s);
  client.set_read_timeout(read_timeout);
  const httplib::Headers headers = AuthorizationHeaders(authorization);
  // An empty content type takes the overload with pointer and length and passes the empty type on,
  // for tests of a post that names none.
  if (content_type.empty()) {
    return ToReply(client.Post(path, headers, body.data(), body.size(), std::string()));
  }
  return ToReply(client.Post(path, headers, body, content_type));
}

Reply PostAsStudy(const std::string& base_url, const std::string& path, const std::string& token,
                  const std::string& body) {
  httplib::Client client(base_url);
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  // The second header names the sender, which the app records with the fill; Post leaves it out.
  const httplib::Headers headers{{"Authorization", Bearer(token)},
                                 {"X-Vantle-Sidecar", "sierra/1.5.0"}};
  return ToReply(client.Post(path, headers, body, "application/json"));
}

Reply Get(const std::string& base_url, const std::string& path,
          const std::optional<std::string>& authorization) {
  httplib::Client client(base_url);
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  return ToReply(client.Get(path, AuthorizationHeaders(authorization)));
}

Reply Send(const std::string& base_url, const std::string& method, const std::string& path,
           const std::string& authorization) {
  httplib::Client client(base_url);
  client.set_connection_timeout(5s);
  client.set_read_timeout(10s);
  const httplib::Headers headers = AuthorizationHeaders(authorization);
  if (method == "PUT") return ToReply(client.Put(path, headers, "{}", "application/json"));
  if (method == "DELETE") return ToReply(client.Delete(path, headers));
  if (method == "GET") return ToReply(client.Get(path, headers));
  // Any method other than the three above is sent as a POST with an empty object.
  return ToReply(client.Post(path, headers, "{}", "application/json"));
}

// Goes around the HTTP client, which would not send malformed requests. Returns what arrived, or
// "" when connecting or sending failed.
std::string SendRawBytes(const std::string& base_url, const std::string& bytes) {
  std::string host;
  int port = 0;
  SplitBaseUrl(base_url, &host, &port);
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  inet_pton(AF_INET, host.c_str(), &address.sin_addr);
  std::string answer;
  // Read until the end of the answer's header, the end of the connection
  // or the deadline: enough for the status line.
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(bytes.size())) {
    const auto end = Clock::now() + 10s;
    while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < end) {
      pollfd poll_fd{fd, POLLIN, 0};
      // Waits in steps of 100 ms, so the loop's deadline is checked even when nothing arrives.
      if (poll(&poll_fd, 1, 100) <= 0) continue;
      char buffer[4096];
      const ssize_t got = recv(fd, buffer, sizeof buffer, 0);
      if (got <= 0) break;
      answer.append(buffer, static_cast<std::size_t>(got));
    }
  }
  close(fd);
  return answer;
}

std::string Bearer(const std::string& token) { return "Bearer " + token; }

std::string DiscoveryPath(const std::string& local_app_data) {
  return local_app_data + "/Vantle/sidecar.json";
}

std::string JournalPath(const std::string& local_app_data) {
  return local_app_data + "/Vantle/refapp-journal.jsonl";
}

// Gives JSON null both for a missing file and for one that does not parse.
json ReadDiscovery(const std::string& local_app_data) {
  const std::string path = DiscoveryPath(local_app_data);
  if (!std::filesystem::exists(path)) return nullptr;
  const json value = json::parse(ReadWholeFile(path), nullptr, false);
  return value.is_discarded() ? json(nullptr) : value;
}

std::vector<json> JournalLines(const std::string& local_app_data) {
  std::vector<json> lines;
  std::istringstream in(ReadWholeFile(JournalPath(local_app_data)));
  std::string line;
  while (std::getline(in, line)) {
    const json value = json::parse(line, nullptr, false);
    // A broken line is kept as null rather than dropped, so the number of lines still matches the
    // file and the damage shows.
    lines.push_back(value.is_discarded() ? json(nullptr) : value);
  }
  return lines;
}

// Maps each fill id to how often it was journaled: 1 is right, and 2 means that a repeat was
// stored. Null lines are passed over.
std::map<std::string, int> JournaledFillIds(const std::string& local_app_data) {
  std::map<std::string, int> times;
  for (const json& entry : JournalLines(local_app_data)) {
    if (entry.is_object() && entry.value("kind", "") == "fill")
      ++times[entry["body"].value("fill_id", "")];
  }
  return times;
}

// The id is pasted in without escaping, so it must hold no quotes, backslashes or control
// characters.
std::string FillBody(const std::string& fill_id) {
  return R"({"fill_id":")" + fill_id +
         R"(","instrument":"NQ 06-26","account":"Sim1","side":"buy","size":2,"price":21543.25,)"
         R"("timestamp":"2026-03-15T14:30:05.123Z"})";
}

// Made from the same text as FillBody, so the two cannot drift apart when a test compares them.
json FillJson(const std::string& fill_id) { return json::parse(FillBody(fill_id)); }

std::string PositionBody(int net_position) {
  return R"({"instrument":"NQ 06-26","account":"Sim1","net_position":)" +
         std::to_string(net_position) +
         R"(,"average_price":21543.25,"timestamp":"2026-03-15T14:31:00.000Z"})";
}

// Finds the words anywhere in the text, inside longer words too, so even a mention in an error
// page counts.
bool HasVerdictWords(const std::string& text) {
  for (const char* word :
       {"accepted", "reconciled", "unauthorized", "invalid_fill", "invalid_position"}) {
    if (text.find(word) != std::string::npos) return true;
  }
  return false;
}

// Binds to port 0, which lets the system pick a free one, and reads the choice back. The socket is
// closed before the return, so nothing reserves the port afterwards. Returns 0 on failure.
int FreePort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0) {
    port = ntohs(address.sin_port);
  }
  close(fd);
  return port;
}

}  // namespace vantle::e2e
