#include "check_session.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantle::probe {

namespace {

// Persistent keys of the check session (the plain probe uses 1, 3, 5 and 9).
constexpr int32_t kInstanceKey = 2;
constexpr int32_t kKeptKey = 40;  // integer 7 and floating 2.5, written on every call
constexpr int32_t kInCallKey = 41;
constexpr int32_t kPhaseKey = 42;
constexpr int32_t kSeqKey = 43;        // the request in flight
constexpr int32_t kStartedAtKey = 43;  // floating: when it was started, in steady ms
constexpr int32_t kSlots = 64;
constexpr double kGiveUpMs = 16000;  // the study's 15 s and one more: no answer

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

std::filesystem::path PathBelow(const std::string& folder, const char* relative) {
  std::string path = folder + "/" + relative;
#ifdef _WIN32
  for (char& c : path) c = c == '/' ? '\\' : c;
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
  return std::filesystem::path(wide);
#else
  return std::filesystem::path(path);
#endif
}

std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llx", static_cast<unsigned long long>(value));
  return text;
}

// One fill's fields as a short fingerprint, to see that an index names the
// same fill on every call.
std::string FillPrint(const vantle_fill& fill) {
  uint64_t hash = 1469598103934665603ull;
  auto mix = [&hash](const void* bytes, size_t size) {
    for (size_t i = 0; i < size; ++i) {
      hash = (hash ^ static_cast<const unsigned char*>(bytes)[i]) * 1099511628211ull;
    }
  };
  for (const char* text : {fill.symbol, fill.account, fill.identifier}) {
    const std::string_view view = text != nullptr ? text : "";
    mix(view.data(), view.size());
    mix("|", 1);
  }
  mix(&fill.order_number, sizeof fill.order_number);
  mix(&fill.side, sizeof fill.side);
  mix(&fill.date_time, sizeof fill.date_time);
  mix(&fill.quantity, sizeof fill.quantity);
  mix(&fill.price, sizeof fill.price);
  return Hex(hash);
}

std::atomic<int32_t> instances_seen{0};

}  // namespace

std::string TraceField(const char* text) {
  return text != nullptr ? TraceField(std::string_view(text)) : std::string("~");
}

std::string TraceField(std::string_view text) {
  std::string field;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte > ' ' && byte < 0x7f && c != '%' && c != '=' && c != '~') {
      field.push_back(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      field += escaped;
    }
  }
  return field;
}

CheckSession::CheckSession(const std::optional<std::string>& folder) {
  if (!folder) return;
  std::ifstream in(PathBelow(*folder, kCheckFile), std::ios::binary);
  if (!in) return;
  std::getline(in, base_url_);
  while (!base_url_.empty() && (base_url_.back() == '\r' || base_url_.back() == '/')) {
    base_url_.pop_back();
  }
  trace_path_ = PathBelow(*folder, kTraceFile);
}

void CheckSession::Note(const std::string& line) const {
  std::ofstream out(trace_path_, std::ios::binary | std::ios::app);
  out << line + " t=" + std::to_string(SteadyMs()) + "\n";
}

void CheckSession::NoteDefaults(const vantle_host* host, bool texts_copied) const {
  Note("defaults magic=" + Hex(host->magic) + " version=" + std::to_string(host->version) +
       " size=" + std::to_string(host->struct_size) + " copied=" + (texts_copied ? "1" : "0"));
}

void CheckSession::Call(vantle_host* host) const {
  int32_t& in_call = *host->persistent_int(host, kInCallKey);
  const bool overlap = in_call != 0;
  in_call = 1;
  int32_t& instance = *host->persistent_int(host, kInstanceKey);
  bool zero_start = true;
  if (instance == 0) {
    // A new instance: every value 0 until written, apart from the in-call
    // flag just set.
    for (int32_t key = 0; key < kSlots; ++key) {
      const int32_t* value = host->persistent_int(host, key);
      const double* number = host->persistent_double(host, key);
      if (value == nullptr || number == nullptr || (key != kInCallKey && *value != 0) ||
          *number != 0.0) {
        zero_start = false;
      }
    }
    instance = ++instances_seen;
  }
  bool never_null = true;
  for (int32_t key = 0; key < kSlots; ++key) {
    if (host->persistent_int(host, key) == nullptr || host->persistent_double(host, key) == nullptr)
      never_null = false;
  }
  int32_t& kept_int = *host->persistent_int(host, kKeptKey);
  double& kept_double = *host->persistent_double(host, kKeptKey);
  const bool kept = kept_int == 7 && kept_double == 2.5;
  kept_int = 7;
  kept_double = 2.5;

  int32_t& calls = *host->persistent_int(host, 1);
  std::string line =
      "call inst=" + std::to_string(instance) + " n=" + std::to_string(calls++) +
      " magic=" + Hex(host->magic) + " version=" + std::to_string(host->version) +
      " size=" + std::to_string(host->struct_size) + " host=" + std::to_string(host->current_time) +
      " utc=" + std::to_string(host->convert_time(host, host->current_time)) +
      " overlap=" + (overlap ? "1" : "0") + " zero_start=" + (zero_start ? "1" : "0") +
      " kept=" + (kept ? "1" : "0") + " never_null=" + (never_null ? "1" : "0");
  if (host->inputs != nullptr && host->input_count >= 3) {
    line += " post=" + std::to_string(host->inputs[0].yes_no) +
            " url=" + TraceField(host->inputs[1].text) +
            " note=" + TraceField(host->inputs[2].text);
  }
  const int32_t count = host->fill_count(host);
  line += " fills=" + std::to_string(count);
  for (int32_t i = 0; i < count && i < 32; ++i) {
    vantle_fill fill{};
    fill.symbol = fill.account = fill.identifier = "";
    host->get_fill(host, i, &fill);
    line += " f" + std::to_string(i) + "=" + FillPrint(fill);
  }
  vantle_fill beyond{};
  beyond.symbol = "prepared";
  host->get_fill(host, count, &beyond);
  line += std::string(" beyond=") +
          (beyond.symbol != nullptr && std::string_view(beyond.symbol) == "prepared" ? "1" : "0");
  line += " answer=" + TraceField(host->http_response_text);
  Note(line);

  if (instance == 1) Exchange(host);  // the first instance runs the POSTs
  in_call = 0;
}

// Starts the POST of seq with copies of every text that the probe then
// overwrites, so that a host that kept the probe's pointers sends garbage.
bool CheckSession::Start(vantle_host* host, int32_t seq, const char* word) const {
  std::string url = base_url_ + "/check/" + std::to_string(seq);
  std::string body = "{\"seq\":" + std::to_string(seq) + "}";
  std::string names[3] = {"Authorization", "Content-Type", "X-Probe-Note"};
  std::string values[3] = {"Bearer probe-secret", "application/json", "check"};
  const vantle_http_header headers[3] = {{names[0].c_str(), values[0].c_str()},
                                         {names[1].c_str(), values[1].c_str()},
                                         {names[2].c_str(), values[2].c_str()}};
  const int64_t before = SteadyMs();
  const int32_t started = host->start_http_post(host, url.c_str(), body.c_str(), headers, 3);
  const int64_t took = SteadyMs() - before;
  for (std::string* text :
       {&url, &body, &names[0], &names[1], &names[2], &values[0], &values[1], &values[2]}) {
    text->assign(text->size(), 'X');
  }
  Note(std::string(word) + " seq=" + std::to_string(seq) + " started=" + (started ? "1" : "0") +
       " took=" + std::to_string(took) +
       " body=" + TraceField("{\"seq\":" + std::to_string(seq) + "}") +
       " after=" + TraceField(host->http_response_text));
  return started != 0;
}

void CheckSession::Exchange(vantle_host* host) const {
  int32_t& phase = *host->persistent_int(host, kPhaseKey);
  int32_t& seq = *host->persistent_int(host, kSeqKey);
  double& started_at = *host->persistent_double(host, kStartedAtKey);
  const bool waiting = phase % 2 == 1;
  if (phase >= 6) return;
  if (!waiting) {
    const int32_t next = phase == 0 ? 1 : phase == 2 ? 3 : 4;
    if (!Start(host, next, "start")) return;  // tried again on the next call
    seq = next;
    started_at = static_cast<double>(SteadyMs());
    host->clear_http_response(host);
    if (next == 1 && Start(host, 2, "second")) seq = 2;
    Note("call_end answer=" + TraceField(host->http_response_text));
    ++phase;
    return;
  }
  const char* answer = host->http_response_text;
  const double waited = static_cast<double>(SteadyMs()) - started_at;
  const bool arrived = answer != nullptr && answer[0] != '\0';
  if (!arrived && waited < kGiveUpMs) return;
  Note("answer seq=" + std::to_string(seq) + " text=" + TraceField(arrived ? answer : nullptr) +
       " wait=" + std::to_string(static_cast<int64_t>(waited)));
  host->clear_http_response(host);
  const char* cleared = host->http_response_text;
  Note(std::string("cleared ok=") + (cleared == nullptr || cleared[0] == '\0' ? "1" : "0"));
  ++phase;
  if (phase == 6) Note("done");
}

}  // namespace vantle::probe
