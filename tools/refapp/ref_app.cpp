/*
 * Runs a loopback HTTP server that journals fills and positions and can disturb its own answers at
 * set request counts. Run goes through periods of listening: bind a socket, publish its address,
 * serve from a listener thread until a stop or an outage, then bind again. Each POST takes a
 * numbered ticket; unless that calls for a 503 page, the request is judged and journaled before
 * its answer is emptied or delayed. state_mutex_ guards the token, address, count and discovery
 * text, control_mutex_ the flags that end a period; no method takes one while holding the other.
 */
#include "ref_app.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <httplib.h>
#include <netinet/in.h>
#include <random>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

#include "discovery_writer.h"

namespace vantle::refapp {

// httplib's server, stopped at most once, with a way to give up a socket
// that was bound but will not be listened on.
class RefApp::Server : public httplib::Server {
 public:
  // False while the server is not (yet) listening: httplib's stop() does
  // nothing then.
  bool StopOnce() {
    if (!is_running()) return false;
    // A request handler and the thread in ServeUntilInterrupted can both get here for the same
    // server; the exchange lets just one of them call stop(), and the other still gets true.
    if (!stopped_.exchange(true)) stop();
    return true;
  }
  void CloseUnusedSocket() {
    // Swapping in INVALID_SOCKET first leaves the server without a descriptor that it could use
    // after the close, when the number may belong to another file.
    const socket_t socket = svr_sock_.exchange(INVALID_SOCKET);
    if (socket != INVALID_SOCKET) ::close(socket);
  }

 private:
  std::atomic<bool> stopped_{false};
};

namespace {

constexpr const char* kHost = "127.0.0.1";
// 65536 bytes; httplib answers a longer body with 413 before a handler sees it.
constexpr std::size_t kMaxBodyBytes = 64 * 1024;
// Each open keep-alive connection holds a worker while it waits for its
// next request: room for many senders at once.
constexpr std::size_t kWorkerThreads = 32;
constexpr time_t kReadTimeoutSeconds = 2;
constexpr const char* kFillsPath = "/v1/fills";
constexpr const char* kPositionPath = "/v1/position";
constexpr const char* kPositionsPath = "/v1/positions";
// Answers to POSTs carry their number in the count that the faults use.
constexpr const char* kRequestNumberHeader = "X-Refapp-Request";

// The page that a busy or broken web server in front of an app would show.
constexpr const char* kServiceUnavailablePage =
    "<!DOCTYPE html>\n<html><head><title>503 Service Unavailable</title></head>\n"
    "<body><h1>Service Unavailable</h1><p>The server is temporarily unable to handle the request. "
    "Please try again later.</p></body></html>\n";

std::string UtcNowText() {
  const auto now = std::chrono::system_clock::now();
  // Seconds and fraction come from one clock reading, so they cannot disagree around a full
  // second: 1234567 ms splits into 1234 s and 567 ms, and the text ends in 20:34.567Z.
  const auto millis =
      std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  const std::time_t seconds = static_cast<std::time_t>(millis / 1000);
  std::tm utc{};
  gmtime_r(&seconds, &utc);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", utc.tm_year + 1900,
                utc.tm_mon + 1, utc.tm_mday, utc.tm_hour, utc.tm_min, utc.tm_sec,
                static_cast<int>(millis % 1000));
  return text;
}

std::string RandomToken() {
  std::random_device device;
  static constexpr char kHex[] = "0123456789abcdef";
  std::string token;
  for (int i = 0; i < 4; ++i) {  // 128 bits
    const unsigned value = device();
    // Takes the highest four bits first, so 0x1A2B3C4D becomes "1a2b3c4d"; four draws give 32 hex
    // digits.
    for (int shift = 28; shift >= 0; shift -= 4) token += kHex[(value >> shift) & 0xFu];
  }
  return token;
}

// Compares in time that depends only on the lengths, so that the answer
// time tells nothing about how much of a guessed token was right.
bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  unsigned char difference = 0;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A differing bit, once set, stays set, and the loop has no early exit.
    difference |= static_cast<unsigned char>(a[i] ^ b[i]);
  }
  return difference == 0;
}

// Changes ASCII letters only, whatever the locale; other bytes, negative char values included,
// pass through, which std::tolower would not allow.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Only text is lowered, so prefix must be given in lower case.
bool StartsWithIgnoringCase(const std::string& text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    if (Lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// A missing header reads as an empty string and fails the prefix test. The scheme may be in any
// case, but the token must match exactly: "BEARER abc" yields "abc", while a second space would
// count as part of the token.
bool HasToken(const httplib::Request& request, const std::string& token) {
  const std::string header = request.get_header_value("Authorization");
  constexpr std::string_view kScheme = "bearer ";
  return StartsWithIgnoringCase(header, kScheme) && SameText(header.substr(kScheme.size()), token);
}

// "application/json", in any letter case, with or without parameters.
bool IsJsonContentType(const std::string& value) {
  // Without a semicolon find gives npos and substr keeps the whole value. "Application/JSON ;
  // charset=utf-8" is cut to "Application/JSON ", then trimmed and lowered.
  std::string media = value.substr(0, value.find(';'));
  while (!media.empty() && (media.back() == ' ' || media.back() == '\t')) media.pop_back();
  for (char& c : media) c = Lower(c);
  return media == "application/json";
}

Answer JsonAnswer(int status, const Json& body, std::string word) {
  Answer answer;
  answer.status = status;
  answer.body = JsonText(body);
  answer.word = std::move(word);
  return answer;
}

Answer StatusAnswer(int status, const char* word) {
  Json body = Json::object();
  body["status"] = word;
  return JsonAnswer(status, body, word);
}

Answer ErrorAnswer(int status, const char* error, const std::string& detail) {
  Json body = Json::object();
  body["error"] = error;
  if (!detail.empty()) body["detail"] = detail;
  return JsonAnswer(status, body, error);
}

// Refusals of the content use the "status" key, like accepted entries, whereas ErrorAnswer uses
// "error"; a client can tell the two kinds apart by the key.
Answer InvalidAnswer(EntryKind kind, const std::string& detail) {
  const char* word = kind == EntryKind::fill ? "invalid_fill" : "invalid_position";
  Json body = Json::object();
  body["status"] = word;
  body["detail"] = detail;
  return JsonAnswer(422, body, word);
}

Answer UnauthorizedAnswer() { return ErrorAnswer(401, "unauthorized", ""); }

// Only fills in the response; httplib transmits it after the handler has returned. HandlePost
// relies on this to finish a token switch or an outage before the sender can read the answer.
void Send(const Answer& answer, httplib::Response& response) {
  response.status = answer.status;
  if (answer.status == 401) response.set_header("WWW-Authenticate", "Bearer");
  // Applies to the injected page and to a failed journal write alike.
  if (answer.status == 503) response.set_header("Retry-After", "1");
  if (answer.status != 204) response.set_content(answer.body, answer.content_type.c_str());
}

// The error word for an answer that httplib made itself (bad request
// line, unknown path, body too large, ...).
const char* ErrorWord(int status) {
  switch (status) {
    case 400: return "bad_request";
    case 404: return "not_found";
    case 405: return "method_not_allowed";
    case 408: return "request_timeout";
    case 413: return "payload_too_large";
    case 414: return "uri_too_long";
    case 415: return "unsupported_media_type";
    case 416: return "range_not_satisfiable";
    case 431: return "header_fields_too_large";
    default: return status >= 500 ? "internal_error" : "bad_request";
  }
}

// The methods that a path of the app answers; empty for other paths.
const char* AllowedMethods(const std::string& path) {
  if (path == kFillsPath) return "GET, HEAD, POST";
  if (path == kPositionPath) return "POST";
  if (path == kPositionsPath) return "GET, HEAD";
  return "";
}

// Compares whole list items, so "HEA" does not match "HEAD". In "GET, HEAD, POST" the items start
// at 0, 5 and 11; after the last one start becomes 17, past the size of 15, and the loop ends.
bool IsAllowed(const std::string& allowed, const std::string& method) {
  std::size_t start = 0;
  while (start < allowed.size()) {
    std::size_t end = allowed.find(", ", start);
    if (end == std::string::npos) end = allowed.size();
    if (allowed.compare(start, end - start, method) == 0) return true;
    start = end + 2;
  }
  return false;
}

// The test for 0 comes first, as it also keeps the modulo from dividing by zero. With n = 3 the
// numbers 3, 6, 9 and so on are hit.
bool Every(unsigned n, std::uint64_t number) { return n > 0 && number % n == 0; }

std::string CountText(std::size_t count, const char* noun) {
  return std::to_string(count) + " " + noun + (count == 1 ? "" : "s");
}

std::string SecondsText(double seconds) {
  char text[32];
  // %g drops needless zeros: 20.0 gives "20 s" and 0.5 gives "0.5 s".
  std::snprintf(text, sizeof text, "%g s", seconds);
  return text;
}

}  // namespace

void Console::Event(const Json& event) {
  const std::string line = JsonText(event) + "\n";
  const std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  // Into a pipe stdout is fully buffered; without the flush a script waiting for the ready line
  // would not see it.
  std::fflush(stdout);
}

void Console::Note(const std::string& text) {
  const std::string line = "vantle-refapp: " + text + "\n";
  const std::lock_guard lock(mutex_);
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
}

void Console::Detail(const std::string& text) {
  if (verbose_) Note(text);
}

// console_ reads options_, not the parameter, which has been moved from by then. This depends on
// options_ being declared before console_ in the class.
RefApp::RefApp(RefAppOptions options, std::unique_ptr<Journal> journal)
    : options_(std::move(options)), journal_(std::move(journal)), console_(options_.verbose) {
  token_ = options_.token.empty() ? RandomToken() : options_.token;
}

RefApp::~RefApp() = default;

// The first reason is kept when several stops arrive, and the flag is never cleared again. The
// mutex makes this unfit to be called directly from a signal handler.
void RefApp::RequestStop(const std::string& reason) {
  {
    const std::lock_guard lock(control_mutex_);
    if (!stop_requested_) stop_reason_ = reason;
    stop_requested_ = true;
  }
  control_changed_.notify_all();
}

// control_changed_ is also notified for outages and for the listener's end; the predicate sends
// the wait back to sleep then. If a stop was requested earlier, it returns true without waiting.
bool RefApp::WaitForStop(double seconds) {
  std::unique_lock lock(control_mutex_);
  return control_changed_.wait_for(lock, std::chrono::duration<double>(seconds),
                                   [&] { return stop_requested_; });
}

std::unique_ptr<RefApp::Server> RefApp::NewServer() {
  auto server = std::make_unique<Server>();
  // httplib takes ownership of the pool and deletes it when listening ends.
  server->new_task_queue = [] { return new httplib::ThreadPool(kWorkerThreads); };
  server->set_address_family(AF_INET);
  server->set_tcp_nodelay(true);
  // Reuse of the address lets a restart take the same port at once; no
  // SO_REUSEPORT, so that no second process can listen on it as well.
  server->set_socket_options([](socket_t socket) {
    int yes = 1;
    ::setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  });
  server->set_payload_max_length(kMaxBodyBytes);
  // Requests on 127.0.0.1 arrive whole at once; a sender that stalls in
  // the middle of one is given up on soon.
  server->set_read_timeout(kReadTimeoutSeconds);

  // The POST handlers need their own server because BeginOutage must stop the one that received
  // the request. The server owns these handlers, so the reference does not outlive it.
  Server& self = *server;
  server->Post(kFillsPath,
               [this, &self](const httplib::Request& request, httplib::Response& response) {
                 HandlePost(EntryKind::fill, request, response, self);
               });
  server->Post(kPositionPath,
               [this, &self](const httplib::Request& request, httplib::Response& response) {
                 HandlePost(EntryKind::position, request, response, self);
               });
  server->Get(kFillsPath, [this](const httplib::Request& request, httplib::Response& response) {
    HandleGet(EntryKind::fill, request, response);
  });
  server->Get(kPositionsPath, [this](const httplib::Request& request, httplib::Response& response) {
    HandleGet(EntryKind::position, request, response);
  });
  // Refuses a wrong method on a known path before routing: DELETE on /v1/position gets 405 with
  // "Allow: POST". Unknown paths go on to httplib's 404. A request refused here takes no ticket
  // and so does not shift the fault count.
  server->set_pre_routing_handler([](const httplib::Request& request, httplib::Response& response) {
    const std::string allowed = AllowedMethods(request.path);
    if (allowed.empty() || IsAllowed(allowed, request.method))
      return httplib::Server::HandlerResponse::Unhandled;
    response.set_header("Allow", allowed);
    Send(ErrorAnswer(405, "method_not_allowed", ""), response);
    return httplib::Server::HandlerResponse::Handled;
  });
  // Answers that httplib makes on its own get a JSON body too.
  const httplib::Server::HandlerWithResponse error_handler = [](const httplib::Request&,
                                                                httplib::Response& response) {
    // httplib also calls this for error answers from the handlers; those have a body already, and
    // replacing it would lose details such as the reason for a 422.
    if (!response.body.empty()) return httplib::Server::HandlerResponse::Unhandled;
    Send(ErrorAnswer(response.status, ErrorWord(response.status), ""), response);
    return httplib::Server::HandlerResponse::Handled;
  };
  server->set_error_handler(error_handler);
  server->set_exception_handler(
      [this](const httplib::Request& request, httplib::Response& response, std::exception_ptr) {
        console_.Note("internal error while answering " + request.method + " " + request.path);
        Send(ErrorAnswer(500, "internal_error", ""), response);
      });
  server->set_logger([this](const httplib::Request& request, const httplib::Response& response) {
    std::string line = request.method + " " + request.path;
    if (response.has_header(kRequestNumberHeader)) {
      line += " (request #" + response.get_header_value(kRequestNumberHeader) + ")";
    }
    line += " -> " + std::to_string(response.status);
    // The content type keeps the injected HTML page out of the console, and the size limit keeps
    // out long lists.
    if (response.get_header_value("Content-Type") == "application/json" &&
        response.body.size() <= 200) {
      line += " " + response.body;
    }
    console_.Detail(line);
  });
  return server;
}

// Binds without serving yet, since the port must be known before it can be published. Returns
// null, with *bound at -1, when no socket could be had. If avoid_port is 5000 and the first
// attempt gets 5000, that socket stays open, the second attempt gets another port, and 5000 is
// closed at the end.
std::unique_ptr<RefApp::Server> RefApp::BindServer(int port, int avoid_port, int* bound) {
  // A socket that got the port to be avoided is kept open while the next
  // one binds, so that the next one surely gets another port.
  std::vector<std::unique_ptr<Server>> refused;
  std::unique_ptr<Server> chosen;
  *bound = -1;
  for (int attempt = 0; attempt < 8 && !chosen; ++attempt) {
    auto server = NewServer();
    const int got = port == 0 ? server->bind_to_any_port(kHost)
                              : (server->bind_to_port(kHost, port) ? port : -1);
    // Trying again would not help, for instance when a fixed port is in use.
    if (got < 0) break;
    if (got == avoid_port) {
      refused.push_back(std::move(server));
      continue;
    }
    *bound = got;
    chosen = std::move(server);
  }
  for (auto& server : refused) server->CloseUnusedSocket();
  return chosen;
}

int RefApp::Run() {
  const JournalLoad& loaded = journal_->loaded();
  console_.Note("journal " + journal_->path().string() + ": " + CountText(loaded.fills, "fill") +
                " and " + CountText(loaded.positions, "position") + " read back" +
                (loaded.skipped_lines > 0 ? ", " + CountText(loaded.skipped_lines, "line") +
                                                " skipped that are not journal entries"
                                          : ""));
  // Failures come back as an exit code too, so the cleanup below runs in every case.
  const int exit_code = ServeThroughOutages();
  std::string reason;
  {
    const std::lock_guard lock(control_mutex_);
    reason = stop_reason_;
  }
  {
    const std::lock_guard lock(state_mutex_);
    // Empty when no address was ever published, as after a failed first bind; a discovery file
    // found there is then not this app's to remove.
    if (!discovery_text_.empty())
      RemoveFileIfUnchanged(DiscoveryFilePath(options_.local_app_data), discovery_text_);
  }
  console_.Note((reason.empty() ? std::string("stopped") : "stopped on " + reason) +
                "; the journal holds " + CountText(journal_->fill_count(), "fill") + " and " +
                CountText(journal_->position_count(), "position"));
  return exit_code;
}

// The configured port serves only the first period. Started on 8000, the app binds 8000, and after
// an outage any free port except 8000; each later round avoids just the port before it. Until the
// next PublishAddress the discovery file goes on naming the closed port.
int RefApp::ServeThroughOutages() {
  int port = options_.port;
  int avoid_port = -1;
  for (bool first = true;; first = false) {
    int bound = -1;
    std::unique_ptr<Server> server = BindServer(port, avoid_port, &bound);
    if (!server) {
      console_.Note(port == 0
                        ? "cannot listen on 127.0.0.1"
                        : "cannot listen on 127.0.0.1:" + std::to_string(port) + " (in use?)");
      return 1;
    }
    if (!PublishAddress(bound, first)) {
      server->CloseUnusedSocket();
      return 1;
    }
    ServeUntilInterrupted(*server);
    {
      const std::lock_guard lock(control_mutex_);
      // A stop is checked before an outage, so that a stop arriving during an outage request ends
      // the app instead of starting another round.
      if (stop_requested_) return 0;
      if (!outage_requested_) {
        console_.Note("the server stopped on its own");
        return 1;
      }
      // Left set, the flag would end the next period as soon as it began and make BeginOutage
      // ignore later requests.
      outage_requested_ = false;
    }
    if (WaitForStop(options_.faults.outage_seconds)) return 0;
    port = 0;
    avoid_port = bound;
  }
}

bool RefApp::PublishAddress(int port, bool first) {
  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);
  {
    const std::lock_guard lock(state_mutex_);
    base_url_ = base_url;
    // The file is written before anything is announced, so a script that has read the ready line
    // finds the file in place.
    if (!PublishDiscoveryFile()) return false;
  }
  Json event = Json::object();
  event["event"] = first ? "ready" : "listening";
  event["base_url"] = base_url;
  if (first) {
    event["discovery_file"] = DiscoveryFilePath(options_.local_app_data).string();
    event["journal"] = journal_->path().string();
    event["pid"] = ::getpid();
  }
  console_.Note("listening on " + base_url);
  console_.Event(event);
  return true;
}

// Listening blocks, so it gets its own thread while this one waits for a reason to end. On return
// the listener has been joined and the server may be destroyed.
void RefApp::ServeUntilInterrupted(Server& server) {
  {
    const std::lock_guard lock(control_mutex_);
    // Still true from the previous period; the wait below would return at once.
    listener_done_ = false;
  }
  std::thread listener([&] {
    server.listen_after_bind();
    {
      const std::lock_guard lock(control_mutex_);
      listener_done_ = true;
    }
    control_changed_.notify_all();
  });
  bool listener_done = false;
  {
    std::unique_lock lock(control_mutex_);
    // listener_done_ covers a server that ends unasked; without it this wait could last forever.
    control_changed_.wait(lock,
                          [&] { return stop_requested_ || outage_requested_ || listener_done_; });
    listener_done = listener_done_;
  }
  // The server may not be listening yet, between the start of the thread
  // and the start of listening: wait out that moment.
  while (!listener_done && !server.StopOnce()) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::lock_guard lock(control_mutex_);
    listener_done = listener_done_;
  }
  // listen_after_bind returns only after httplib's workers have finished, so answers in progress
  // are completed first. The outage time in ServeThroughOutages therefore starts after them.
  listener.join();
}

bool RefApp::PublishDiscoveryFile() {
  const std::string text = DiscoveryText(base_url_, token_);
  std::string error;
  if (!WriteFileAtomically(DiscoveryFilePath(options_.local_app_data), text, &error)) {
    console_.Note(error);
    return false;
  }
  // Updated only after a successful write, so that it still matches the file's last known content
  // when a rewrite fails; Run compares against it.
  discovery_text_ = text;
  return true;
}

// Number and token are taken under one lock, before the request is checked, so unauthorized POSTs
// count too. A 503 rules out the empty answer and the delay, but not the token switch or the
// outage: with fail_every 2 and empty_every 3, request 3 is answered empty and request 6 gets the
// 503 page.
RefApp::Ticket RefApp::TakeTicket() {
  const FaultPlan& faults = options_.faults;
  const std::lock_guard lock(state_mutex_);
  Ticket ticket;
  ticket.number = ++post_count_;
  ticket.token = token_;
  ticket.fail = Every(faults.fail_every, ticket.number);
  ticket.empty = !ticket.fail && Every(faults.empty_every, ticket.number);
  ticket.delay = !ticket.fail && Every(faults.delay_every, ticket.number);
  ticket.rotate_token = Every(faults.rotate_token_every, ticket.number);
  ticket.outage = Every(faults.outage_every, ticket.number);
  return ticket;
}

void RefApp::HandlePost(EntryKind kind, const httplib::Request& request,
                        httplib::Response& response, Server& server) {
  const Ticket ticket = TakeTicket();
  const std::string request_name =
      "request #" + std::to_string(ticket.number) + " (POST " + request.path + ")";
  Answer answer;
  // Judge is skipped, so a failed request leaves no trace in the journal and can be sent again as
  // new.
  if (ticket.fail) {
    answer.status = 503;
    answer.body = kServiceUnavailablePage;
    answer.content_type = "text/html; charset=utf-8";
    answer.word = "injected 503 page";
    console_.Note(request_name + ": answered with an injected 503 page");
  } else {
    answer = Judge(kind, request, ticket.token);
  }
  // The request has been judged and, if valid, journaled by now; only the sender is kept from
  // learning the outcome.
  if (ticket.empty) {
    console_.Note(request_name + ": " + answer.word + ", answered with 204 and an empty body");
    answer = Answer{204, "", "", "injected empty answer"};
  }
  if (ticket.delay) {
    console_.Note(request_name + ": " + answer.word + ", answer held back for " +
                  SecondsText(options_.faults.delay_seconds));
    // Waits on the stop flag instead of sleeping, so a stop cuts the delay short; the answer is
    // still sent.
    WaitForStop(options_.faults.delay_seconds);
  }
  response.set_header(kRequestNumberHeader, std::to_string(ticket.number));
  Send(answer, response);
  if (ticket.rotate_token) RotateToken(ticket.number);
  if (ticket.outage) BeginOutage(server, ticket.number);
}

// Checks go from the sender to the content: 401, then 415, then 422. Nothing about the body is
// disclosed without the right token. The token comes from the ticket, so a switch made while this
// request is under way does not refuse it.
Answer RefApp::Judge(EntryKind kind, const httplib::Request& request, const std::string& token) {
  if (!HasToken(request, token)) return UnauthorizedAnswer();
  if (!IsJsonContentType(request.get_header_value("Content-Type"))) {
    return ErrorAnswer(415, "unsupported_media_type", "Content-Type must be application/json");
  }
  if (request.body.empty()) return InvalidAnswer(kind, "the body is empty");
  Json body;
  // parse_error derives from Json::exception and must be caught first, or its byte position would
  // be lost.
  try {
    body = Json::parse(request.body);
  } catch (const Json::parse_error& error) {
    return InvalidAnswer(kind, "the body is not valid JSON (error at byte " +
                                   std::to_string(error.byte) + ")");
  } catch (const Json::exception&) {
    // The parser's other complaint: a number too large for a double.
    return InvalidAnswer(kind, "the body holds a number out of range");
  }
  const std::optional<std::string> problem =
      kind == EntryKind::fill ? FillProblem(body) : PositionProblem(body);
  if (problem) return InvalidAnswer(kind, *problem);
  return Journalize(kind, request, std::move(body));
}

Answer RefApp::Journalize(EntryKind kind, const httplib::Request& request, Json body) {
  JournalEntry entry;
  entry.kind = kind;
  entry.received_at = UtcNowText();
  entry.sender = request.get_header_value("X-Vantle-Sidecar");
  entry.body = std::move(body);
  // Keeps the text as it was sent, since the parsed body no longer holds spacing or repeated keys.
  entry.raw = request.body;
  const Answer not_written =
      ErrorAnswer(503, "journal_not_written", "the journal file could not be written");
  if (kind == EntryKind::position) {
    if (journal_->AddPosition(std::move(entry))) return StatusAnswer(200, "accepted");
    console_.Note("cannot append to the journal " + journal_->path().string());
    return not_written;
  }
  // Both kinds of success answer 200 and differ only in the status word; not_written leaves the
  // switch for the shared 503 below.
  switch (journal_->AddFill(std::move(entry))) {
    case FillOutcome::accepted: return StatusAnswer(200, "accepted");
    case FillOutcome::reconciled: return StatusAnswer(200, "reconciled");
    case FillOutcome::not_written: break;
  }
  console_.Note("cannot append to the journal " + journal_->path().string());
  return not_written;
}

void RefApp::HandleGet(EntryKind kind, const httplib::Request& request,
                       httplib::Response& response) {
  std::string token;
  {
    const std::lock_guard lock(state_mutex_);
    // Copied so that the lock is free again while the list is built; otherwise a long journal
    // would hold up every POST in TakeTicket. GETs are checked against the current token and are
    // not counted.
    token = token_;
  }
  if (!HasToken(request, token)) {
    Send(UnauthorizedAnswer(), response);
    return;
  }
  const Json list = kind == EntryKind::fill ? journal_->FillsAsJson() : journal_->PositionsAsJson();
  Send(JsonAnswer(200, list, "list"), response);
}

// Holds state_mutex_ until the file is written, so no request can take a ticket with a token that
// has not been published. Tickets handed out earlier keep the old token.
void RefApp::RotateToken(std::uint64_t number) {
  const std::lock_guard lock(state_mutex_);
  std::string old_token = token_;
  do {
    token_ = RandomToken();
  } while (token_ == old_token);
  // A token that no sender can find would lock every sender out for good.
  if (!PublishDiscoveryFile()) {
    token_ = std::move(old_token);
    console_.Note("after request #" + std::to_string(number) +
                  ": kept the token, as the discovery file could not be rewritten");
    return;
  }
  console_.Note("after request #" + std::to_string(number) +
                ": switched to a new token, discovery file rewritten");
}

void RefApp::BeginOutage(Server& server, std::uint64_t number) {
  {
    const std::lock_guard lock(control_mutex_);
    // Requests served in parallel can each call for an outage; the first one wins, and a stop
    // already under way takes precedence.
    if (stop_requested_ || outage_requested_) return;
    // Must be set before the server is stopped. Otherwise the listener could end first, and
    // ServeThroughOutages would find no flag, take it for a server that stopped on its own, and
    // exit with 1.
    outage_requested_ = true;
  }
  console_.Note("after request #" + std::to_string(number) + ": not listening for " +
                SecondsText(options_.faults.outage_seconds) + ", then on a new port");
  // Closing the listening socket here, before this answer goes out, means
  // that whoever reads this answer finds the old port closed.
  server.StopOnce();
  control_changed_.notify_all();
}

}  // namespace vantle::refapp
