// VantleProbe, a stand-in study library for checking a host. On every call
// it reports, as one JSON message, everything the host hands it (time,
// answer text, chart texts, prices, position, fills, inputs, LOCALAPPDATA and
// the discovery file), and keeps one POST at a time going while its input
// "Post" is Yes, the way the real study does: the request-in-flight flag in
// persistent integer 3, cleared when an answer text appears.
//
// Inputs: 0 "Post" (yes/no), 1 "URL" (text; blank: http://127.0.0.1:9/probe),
// 2 "Note" (text, sent as the X-Probe-Note header), and four that only show
// what the host does with inputs (check_session.h). Notes with a meaning:
// "every-call" starts a POST on every call, in flight or not; "bad-bytes"
// adds a message that is not UTF-8.
//
// While vantle-bridge-check runs, the probe runs its check session instead
// of the reports and POSTs (check_session.h).
//
// The probe serves the records that the study serves, through the study's
// own record check: a record that it refuses is read no further and none of
// its operations is called (during a check session the refusal is noted in
// the trace). Inputs beyond the host's list, or no list, read as No and as
// the empty text, as the study reads them.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "check_session.h"
#include "host/host_record.h"
#include "host/vantle_host.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#define PROBE_EXPORT extern "C" __declspec(dllexport)
#else
#define PROBE_EXPORT extern "C" __attribute__((visibility("default")))
#endif

namespace {

using Json = nlohmann::ordered_json;
using vantle::probe::DefaultsSeen;

constexpr int32_t kCallsSeenKey = 1;
constexpr int32_t kInFlightKey = 3;

Json Text(const char* text) { return text != nullptr ? Json(text) : Json(nullptr); }

bool HasInput(const vantle_host* host, int32_t index) {
  return host->inputs != nullptr && index < host->input_count;
}
bool InputYesNo(const vantle_host* host, int32_t index) {
  return HasInput(host, index) && host->inputs[index].yes_no != 0;
}
const char* InputText(const vantle_host* host, int32_t index) {
  return HasInput(host, index) ? host->inputs[index].text : nullptr;
}

// Why the study's record check refuses host, or nullptr when it serves it.
const char* RefusalOf(const vantle_host* host) {
  const vantle::HostRecordCheck check = vantle::CheckHostRecord(host);
  switch (check.verdict) {
    case vantle::HostRecordVerdict::kUsable: return nullptr;
    case vantle::HostRecordVerdict::kNotOurs:
      return "the record is not a vantle_host (its magic differs)";
    case vantle::HostRecordVerdict::kUnknownVersion: return "the record's major version is not 2";
    case vantle::HostRecordVerdict::kTooSmall:
      return "the record's struct_size is below the members of its version";
    case vantle::HostRecordVerdict::kMissingOperation: return "an operation of the record is NULL";
  }
  return "the record check refused the record";
}

// Numbers as "%.17g" text, so that nan and inf show.
Json Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

std::optional<std::string> LocalAppData() {
#ifdef _WIN32
  wchar_t wide[4096];
  const DWORD length = GetEnvironmentVariableW(L"LOCALAPPDATA", wide, 4096);
  if (length == 0 && GetLastError() == ERROR_ENVVAR_NOT_FOUND) return std::nullopt;
  char narrow[16384];
  const int bytes = WideCharToMultiByte(CP_UTF8, 0, wide, static_cast<int>(length), narrow,
                                        sizeof narrow, nullptr, nullptr);
  return std::string(narrow, static_cast<size_t>(bytes > 0 ? bytes : 0));
#else
  const char* value = std::getenv("LOCALAPPDATA");
  if (value == nullptr) return std::nullopt;
  return std::string(value);
#endif
}

Json DiscoveryFile(const std::optional<std::string>& folder) {
  if (!folder) return nullptr;
#ifdef _WIN32
  const std::string path = *folder + "\\Vantle\\sidecar.json";
  const int length = MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, nullptr, 0);
  std::wstring wide(static_cast<size_t>(length > 0 ? length - 1 : 0), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, path.c_str(), -1, wide.data(), length);
  std::ifstream in(std::filesystem::path(wide), std::ios::binary);
#else
  std::ifstream in(std::filesystem::path(*folder + "/Vantle/sidecar.json"), std::ios::binary);
#endif
  if (!in) return nullptr;
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Floating keys 5 and 6 and integer keys 9 and 10 as they are, read byte
// by byte (a pointer unfit for a double must not stop the probe).
Json KeptValues(vantle_host* host) {
  Json kept = Json::array();
  for (int32_t key : {5, 6}) {
    double value = 0;
    std::memcpy(&value, host->persistent_double(host, key), sizeof value);
    kept.push_back(Number(value));
  }
  for (int32_t key : {9, 10}) kept.push_back(*host->persistent_int(host, key));
  return kept;
}
void StoreValue(double* slot, double value) { std::memcpy(slot, &value, sizeof value); }

void Report(vantle_host* host, const Json& message) {
  const std::string text = message.dump(-1, ' ', false, Json::error_handler_t::replace);
  host->add_message_log(host, text.c_str(), 0);
}

// Each text is handed over from a buffer that is overwritten as soon as the
// operation returns; copied is true when the record still shows every text,
// that is when the host copied them. Once every label is set, each input
// must still show its own: labels_kept names the first that does not.
DefaultsSeen Defaults(vantle_host* host) {
  DefaultsSeen seen;
  auto hand_over = [&seen](const char* text, auto operation, const char* const& shown) {
    std::string buffer = text;
    operation(buffer.c_str());
    buffer.assign(buffer.size(), 'X');
    seen.copied = seen.copied && shown != nullptr && std::string(shown) == text;
  };
  hand_over(
      "Probe", [host](const char* t) { host->set_study_name(host, t); }, host->study_name);
  hand_over(
      "Reports what the host hands it.",
      [host](const char* t) { host->set_study_description(host, t); }, host->study_description);
  host->update_flags = 0;
  host->call_per_bar = 0;
  host->call_on_every_update = 1;
  using vantle::probe::kInputs;
  for (int32_t i = 0; i < vantle::probe::kInputCount; ++i) {
    if (!HasInput(host, i)) {
      host->set_input_label(host, i, kInputs[i].label);
      continue;
    }
    hand_over(
        kInputs[i].label, [host, i](const char* t) { host->set_input_label(host, i, t); },
        host->inputs[i].label);
  }
  for (int32_t i = 0; i < vantle::probe::kInputCount && HasInput(host, i); ++i) {
    host->inputs[i].kind = kInputs[i].kind;
    if (kInputs[i].kind == VANTLE_INPUT_YES_NO) {
      host->inputs[i].yes_no = kInputs[i].yes ? 1 : 0;
      continue;
    }
    hand_over(
        "probe-copy", [host, i](const char* t) { host->set_input_text(host, i, t); },
        host->inputs[i].text);
    host->set_input_text(host, i, kInputs[i].text);
    const char* text = host->inputs[i].text;
    seen.copied = seen.copied && (kInputs[i].text != nullptr
                                      ? text != nullptr && std::string(text) == kInputs[i].text
                                      : text == nullptr || text[0] == '\0');
  }
  // A host that kept the probe's pointers points at buffers that are gone.
  for (int32_t i = 0; seen.copied && i < vantle::probe::kInputCount && HasInput(host, i); ++i) {
    const char* label = host->inputs[i].label;
    if (label == nullptr || std::string(label) != kInputs[i].label) {
      seen.label_index = i;
      seen.label_read = label != nullptr ? std::optional<std::string>(label) : std::nullopt;
      break;
    }
  }
  return seen;
}

Json Seen(vantle_host* host) {
  Json seen;
  char magic[24];
  std::snprintf(magic, sizeof magic, "%016llx", static_cast<unsigned long long>(host->magic));
  seen["record"] =
      Json{{"magic", magic}, {"version", host->version}, {"struct_size", host->struct_size}};
  seen["current_time"] = host->current_time;
  seen["utc_time"] = host->convert_time(host, host->current_time);
  seen["answer"] = Text(host->http_response_text);
  seen["trade_account"] = Text(host->trade_account);
  seen["trade_symbol"] = Text(host->trade_symbol);
  seen["chart_symbol"] = Text(host->chart_symbol);
  seen["last_trade_price"] = Number(host->last_trade_price);
  Json bars = Json::array();
  for (int32_t i = 0; host->bar_prices != nullptr && i < host->bar_count; ++i)
    bars.push_back(Number(host->bar_prices[i]));
  seen["bars"] = bars;
  vantle_position position{-1.0, -1.0};
  host->get_trade_position(host, &position, host->trade_symbol, host->trade_account);
  seen["position"] = Json::array({Number(position.quantity), Number(position.average_price)});
  const int32_t count = host->fill_count(host);
  Json fills = Json::array();
  for (int32_t i = 0; i < count; ++i) {
    vantle_fill fill{};
    host->get_fill(host, i, &fill);
    fills.push_back(Json{{"symbol", Text(fill.symbol)},
                         {"account", Text(fill.account)},
                         {"id", Text(fill.identifier)},
                         {"order_number", fill.order_number},
                         {"side", fill.side},
                         {"time", fill.date_time},
                         {"quantity", Number(fill.quantity)},
                         {"price", Number(fill.price)}});
  }
  seen["fills"] = fills;
  vantle_fill beyond{};
  beyond.symbol = "prepared";
  host->get_fill(host, count, &beyond);
  seen["beyond"] = Text(beyond.symbol);
  Json inputs = Json::object();
  for (int32_t i = 0; i < vantle::probe::kInputCount; ++i) {
    const vantle::probe::ProbeInput& input = vantle::probe::kInputs[i];
    inputs[input.label] =
        input.kind == VANTLE_INPUT_YES_NO ? Json(InputYesNo(host, i)) : Text(InputText(host, i));
  }
  seen["inputs"] = inputs;
  const auto folder = LocalAppData();
  seen["localappdata"] = folder ? Json(*folder) : Json(nullptr);
  seen["discovery"] = DiscoveryFile(folder);
  int32_t& calls_seen = *host->persistent_int(host, kCallsSeenKey);
  seen["calls_seen"] = ++calls_seen;
  return seen;
}

void Exchange(vantle_host* host, const std::string& note) {
  int32_t& in_flight = *host->persistent_int(host, kInFlightKey);
  const std::string before = host->http_response_text != nullptr ? host->http_response_text : "";
  Json step;
  if (in_flight != 0 && !before.empty()) {
    in_flight = 0;
    step["took_answer"] = before;
  } else if (InputYesNo(host, 0) && (in_flight == 0 || note == "every-call")) {
    const char* input_url = InputText(host, 1);
    const std::string url =
        input_url != nullptr && input_url[0] != '\0' ? input_url : "http://127.0.0.1:9/probe";
    const std::string body =
        "{\"call\":" + std::to_string(*host->persistent_int(host, kCallsSeenKey)) + "}";
    const vantle_http_header headers[] = {{"Authorization", "Bearer probe-secret"},
                                          {"Content-Type", "application/json"},
                                          {"X-Probe-Note", note.c_str()}};
    const int32_t started = host->start_http_post(host, url.c_str(), body.c_str(), headers, 3);
    if (started != 0) {
      host->clear_http_response(host);
      in_flight = 1;
    }
    step["started"] = started != 0;
    step["answer_after"] = Text(host->http_response_text);
  } else {
    return;
  }
  Report(host, step);
}

}  // namespace

PROBE_EXPORT const char* scdll_DLLName() { return "VantleProbe"; }

PROBE_EXPORT int32_t scdll_DLLVersion() { return 1; }

PROBE_EXPORT void scsf_VantleFillForwarder(vantle_host* host) {
  vantle::probe::CheckSession check(LocalAppData());
  if (const char* refusal = RefusalOf(host)) {
    if (check.active()) check.NoteRefused(refusal);
    return;
  }
  if (host->is_defaults_call != 0) {
    const DefaultsSeen seen = Defaults(host);
    if (check.active()) check.NoteDefaults(host, seen);
    return;
  }
  if (check.active()) {
    check.Call(host);
    return;
  }
  // Values for the state event (a double by its own key, a hash of all
  // ones), with neighbours, so that values that overlap show in the next
  // call's "stores": read before this call writes them.
  const Json stores = KeptValues(host);
  StoreValue(host->persistent_double(host, 5), 1.5);
  StoreValue(host->persistent_double(host, 6), 2.5);
  *host->persistent_int(host, 9) = -1;
  *host->persistent_int(host, 10) = 7;
  Json seen = Seen(host);
  seen["stores"] = stores;
  Report(host, seen);
  const char* note_text = InputText(host, 2);
  const std::string note = note_text != nullptr ? note_text : "";
  if (note == "bad-bytes") {
    host->add_message_log(host,
                          "bad:\xff|\xe2\x82|\xc0\xaf|\xed\xa0\x80|\xc3\xa9|\xf0\x9f\x98\x80|end",
                          0);
  }
  Exchange(host, note);
}
