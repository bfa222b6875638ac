/*
 * Accepts connections on the loopback address and gives each a detached thread that reads one
 * request, records it, asks the handler for an answer, and sends that or holds the connection. As
 * detached threads cannot be joined, serving_ counts them: it goes up before a thread exists and
 * down as that thread's last act, while Stop raises stopping_ and waits for 0. Connection threads
 * and Received share received_ under mutex_.
 */
#include "loopback_server.h"

#include <cctype>
#include <chrono>
#include <optional>
#include <system_error>
#include <thread>
#include <utility>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
using SocketLength = int;
#else
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
using SocketLength = socklen_t;
#endif

namespace vantle::bridge_check {

namespace {

#ifdef _WIN32
using Socket = SOCKET;
void CloseSocket(Socket s) { closesocket(s); }
constexpr int kNoSignal = 0;
#else
using Socket = int;
void CloseSocket(Socket s) { close(s); }
// A peer that has gone must not end this program with SIGPIPE.
constexpr int kNoSignal = MSG_NOSIGNAL;
#endif

// Waits up to ms for s to become readable.
bool Readable(Socket s, int ms) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // select takes whole seconds and microseconds apart: 200 ms becomes 0 and 200000. A closed peer
  // counts as readable too; recv then gives 0.
  timeval wait{ms / 1000, (ms % 1000) * 1000};
  return select(static_cast<int>(s) + 1, &set, nullptr, nullptr, &wait) > 0;
}

void SendAll(Socket s, const std::string& bytes) {
  // send may take only part of the bytes, so the loop goes on from there; an error ends it without
  // a report.
  size_t sent = 0;
  while (sent < bytes.size()) {
    const int n = static_cast<int>(
        send(s, bytes.data() + sent, static_cast<int>(bytes.size() - sent), kNoSignal));
    if (n <= 0) return;
    sent += static_cast<size_t>(n);
  }
}

std::string Lower(std::string text) {
  for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

// Reads one request: its head up to the blank line and a body of
// Content-Length bytes. False when the connection ends first or 10 s pass.
bool ReadRequest(Socket s, ReceivedRequest* request) {
  std::string bytes;
  size_t head_end = std::string::npos;
  size_t body_length = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    // The 4 is the blank line's CRLF CRLF: with head_end 60 and a body of 20, the request is
    // complete at 84 bytes.
    if (head_end != std::string::npos && bytes.size() >= head_end + 4 + body_length) break;
    if (!Readable(s, 200)) continue;
    char chunk[4096];
    const int n = static_cast<int>(recv(s, chunk, sizeof chunk, 0));
    if (n <= 0) return false;
    bytes.append(chunk, static_cast<size_t>(n));
    // The search covers the whole buffer, since the four bytes can be split between two chunks;
    // the head is parsed once, when they first appear.
    if (head_end == std::string::npos && (head_end = bytes.find("\r\n\r\n")) != std::string::npos) {
      size_t line_start = bytes.find("\r\n") + 2;
      const std::string first = bytes.substr(0, line_start - 2);
      const size_t space = first.find(' ');
      request->method = first.substr(0, space);
      // For "POST /check/1 HTTP/1.1" the blanks are at 4 and 13, so the path has 13 - 4 - 1 = 8
      // characters.
      request->path = first.substr(space + 1, first.find(' ', space + 1) - space - 1);
      while (line_start < head_end) {
        const size_t line_end = bytes.find("\r\n", line_start);
        const std::string line = bytes.substr(line_start, line_end - line_start);
        const size_t colon = line.find(':');
        if (colon != std::string::npos) {
          size_t value = colon + 1;
          while (value < line.size() && line[value] == ' ') ++value;
          // A repeated header keeps every value, so that it shows.
          std::string& kept = request->headers[Lower(line.substr(0, colon))];
          kept += (kept.empty() ? "" : ", ") + line.substr(value);
        }
        line_start = line_end + 2;
      }
      const auto length = request->headers.find("content-length");
      // The 0 in front gives stoul a digit even for an empty value; "20" becomes "020", still 20
      // in base 10.
      if (length != request->headers.end()) body_length = std::stoul("0" + length->second);
    }
  }
  if (head_end == std::string::npos || bytes.size() < head_end + 4 + body_length) return false;
  request->body = bytes.substr(head_end + 4, body_length);
  return true;
}

}  // namespace

std::string HttpAnswer(int status, const char* reason, const std::string& body) {
  return "HTTP/1.1 " + std::to_string(status) + " " + reason +
         "\r\nContent-Type: application/json\r\nConnection: close\r\nContent-Length: " +
         std::to_string(body.size()) + "\r\n\r\n" + body;
}

// The detached threads use this object, so they must have ended before its members go.
LoopbackServer::~LoopbackServer() { Stop(); }

bool LoopbackServer::Start(Handler handler, int port) {
  // Set before a thread starts, because the connection threads call it without a lock, several at
  // a time if need be.
  handler_ = std::move(handler);
#ifdef _WIN32
  WSADATA winsock;
  if (WSAStartup(MAKEWORD(2, 2), &winsock) != 0) return false;
#endif
  const Socket s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  SocketLength length = sizeof address;
  // getsockname writes the bound port back into address, which is how port 0 turns into the number
  // that port() gives.
  if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(s, 16) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    CloseSocket(s);
    return false;
  }
  listener_ = static_cast<long long>(s);
  port_ = ntohs(address.sin_port);
  accepting_ = true;
  ++serving_;
  std::thread([this] { AcceptLoop(); }).detach();
  return true;
}

void LoopbackServer::Stop() {
  // False before a successful Start and after a Stop, so a repeated call returns at once.
  // stopping_ is never lowered, so an object serves for one Start.
  if (!accepting_) return;
  stopping_ = true;
  // The loops look at stopping_ at least every 200 ms.
  while (serving_ > 0) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  accepting_ = false;
}

std::vector<ReceivedRequest> LoopbackServer::Received() const {
  const std::lock_guard<std::mutex> lock(mutex_);
  return received_;
}

void LoopbackServer::AcceptLoop() {
  const auto listener = static_cast<Socket>(listener_);
  while (!stopping_) {
    if (!Readable(listener, 200)) continue;
    const Socket connection = accept(listener, nullptr, nullptr);
    if (connection == static_cast<Socket>(-1)) continue;
    ++serving_;
    try {
      std::thread([this, connection] { Serve(static_cast<long long>(connection)); }).detach();
    } catch (const std::system_error&) {
      // No thread for it: the connection is closed unanswered, which the
      // verdicts show, rather than ending the check.
      CloseSocket(connection);
      --serving_;
    }
  }
  CloseSocket(listener);
  // Must stay last: once the count is 0, Stop returns and the object may be destroyed.
  --serving_;
}

void LoopbackServer::Serve(long long connection) {
  const auto s = static_cast<Socket>(connection);
  ReceivedRequest request;
  if (ReadRequest(s, &request)) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      // Recorded before the handler runs, so a request that is held or whose answer fails to go
      // out still shows in Received.
      received_.push_back(request);
    }
    const std::optional<std::string> answer = handler_(request, stopping_);
    if (answer) {
      SendAll(s, *answer);
    } else {
      // Held open without a byte until Stop or until the peer closes.
      while (!stopping_) {
        char byte;
        if (Readable(s, 200) && recv(s, &byte, 1, 0) <= 0) break;
      }
    }
  }
  CloseSocket(s);
  --serving_;
}

}  // namespace vantle::bridge_check
