#include "check_session.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "host/host_record.h"
#include "payload/utf8.h"

#ifdef _WIN32
#define WIN32_LEAN_AND_MEAN
#include <windows.h>
#endif

namespace vantle::probe {

// The progress of the POST sequence.
struct ExchangeState {
  int32_t phase = 0;
  int32_t seq = 0;  // the request in flight
  int32_t most_fills = 0;
  double started_at = 0;     // when it was started, in steady ms
  double session_start = 0;  // the first start
  double last_empty = 0;     // the wait at the last look that found no answer
  int32_t told = -1;         // the phase last told in the message log
};

namespace {

// Persistent keys of the check session (the plain probe uses 1, 3, 5 and 9).
constexpr int32_t kInstanceKey = 2;
constexpr int32_t kKeptKey = 40;  // integer 7 and floating 2.5, written on every call
constexpr int32_t kInCallKey = 41;
constexpr int32_t kSlots = 64;
constexpr double kGiveUpMs = 16000;            // the study's 15 s and one more: no answer
constexpr double kLeastSessionMs = 15000;      // long enough to judge the clock and the calls
constexpr double kMostSessionMs = 45000;       // waiting for fills ends here
constexpr int32_t kFillsWanted = 3;            // enough to see their order
constexpr int32_t kSequence[] = {1, 3, 4, 5};  // the request started in phases 0, 2, 4, 6
constexpr int32_t kLastPhase = 8;              // after the last answer: waiting to be done

// Microseconds from 1899-12-30 to 1970-01-01.
constexpr int64_t kUnixEpochMicros = INT64_C(25569) * 86400 * 1000000;

int64_t SteadyMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

// The system clock's UTC as a host date-time.
int64_t WallMicros() {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count() +
         kUnixEpochMicros;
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

std::string Address(const void* pointer) { return Hex(reinterpret_cast<uintptr_t>(pointer)); }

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

// The inputs as the study reads them: an index beyond the host's list (or
// no list) reads as No and as the empty text.
bool YesNo(const vantle_host* host, int32_t index) {
  return host->inputs != nullptr && index < host->input_count && host->inputs[index].yes_no != 0;
}
const char* InputText(const vantle_host* host, int32_t index) {
  return host->inputs != nullptr && index < host->input_count ? host->inputs[index].text : "";
}
// The entries that the study can read.
int32_t InputCount(const vantle_host* host) {
  return host->inputs != nullptr && host->input_count > 0 ? host->input_count : 0;
}

// A stored value, read and written byte by byte: a store that gives a
// pointer unfit for its type (its own rule) must not stop the session.
template <typename T>
T Load(const T* value) {
  T loaded;
  std::memcpy(&loaded, value, sizeof loaded);
  return loaded;
}
template <typename T>
void Store(T* value, T stored) {
  std::memcpy(value, &stored, sizeof stored);
}

bool IsUtf8(std::string_view text) {
  while (!text.empty()) {
    const size_t length = vantle::Utf8SequenceLength(text);
    if (length == 0) return false;
    text.remove_prefix(length);
  }
  return true;
}

std::string Number(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.17g", value);
  return text;
}

// Where the two stores' values of keys 0 to 63 lie: each must be aligned
// for its type and overlap no other. "" when they do, else the words that
// name the first clash.
std::string StoreLayout(vantle_host* host) {
  struct Slot {
    uintptr_t at;
    size_t size;
    const char* store;
    int32_t key;
  };
  std::vector<Slot> slots;
  for (int32_t key = 0; key < 64; ++key) {
    const auto* value = host->persistent_int(host, key);
    const auto* number = host->persistent_double(host, key);
    if (value == nullptr || number == nullptr) return "";  // the rule on NULL has it
    slots.push_back({reinterpret_cast<uintptr_t>(value), sizeof *value, "int", key});
    slots.push_back({reinterpret_cast<uintptr_t>(number), sizeof *number, "double", key});
  }
  for (const Slot& slot : slots) {
    if (slot.at % slot.size != 0)
      return " store_misaligned=" + std::string(slot.store) + "/" + std::to_string(slot.key);
  }
  std::sort(slots.begin(), slots.end(), [](const Slot& a, const Slot& b) { return a.at < b.at; });
  for (size_t i = 1; i < slots.size(); ++i) {
    const Slot& a = slots[i - 1];
    const Slot& b = slots[i];
    if (b.at < a.at + a.size)
      return " store_clash=" + std::string(a.store) + "/" + std::to_string(a.key) + "/" + b.store +
             "/" + std::to_string(b.key) + "/" + std::to_string(b.at - a.at);
  }
  return "";
}

// Which record each instance of this process had, to tell a new instance
// from one whose stores the host emptied: a record that comes back with
// empty stores after it had calls was started afresh. The POST sequence
// runs on the first record, and its progress is kept here rather than in
// the stores, so that it goes on whatever the host does to them.
struct Instances {
  std::mutex mutex;
  // Trace lines of charts on several threads are appended one at a time:
  // under Wine two appends at once can overwrite each other.
  std::mutex trace_mutex;
  int32_t count = 0;
  std::map<const void*, int32_t> by_record;
  std::map<const void*, bool> defaults_since_call;
  std::map<const void*, int64_t> last_end;           // when the record's previous call ended
  std::map<const void*, int64_t> entered;            // calls begun with the record
  std::map<const void*, int32_t> inside;             // calls of the record running now
  std::map<const void*, std::thread::id> thread_of;  // the thread of the outermost of them
  std::map<const void*, const char*> operation;      // the operation that call is inside
  const void* runner = nullptr;
  ExchangeState exchange;
};
Instances& KnownInstances() {
  static Instances instances;
  return instances;
}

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

namespace {

constexpr const char* kMemberNames[] = {"magic, version or struct_size",
                                        "host_context",
                                        "is_defaults_call",
                                        "input_count",
                                        "inputs",
                                        "study_name",
                                        "study_description",
                                        "a registration setting",
                                        "current_time",
                                        "http_response_text",
                                        "trade_account",
                                        "trade_symbol",
                                        "chart_symbol",
                                        "last_trade_price",
                                        "bar_count or bar_prices",
                                        "an operation"};
constexpr size_t kMembers = sizeof kMemberNames / sizeof kMemberNames[0];
static_assert(kMembers <= sizeof(RecordPicture::members) / sizeof(std::string));

std::string Text(const char* text) { return Address(text) + ":" + TraceField(text); }

}  // namespace

RecordPicture RecordPicture::Of(const vantle_host* host) {
  RecordPicture picture;
  std::string* m = picture.members;
  m[0] = Hex(host->magic) + "/" + std::to_string(host->version) + "/" +
         std::to_string(host->struct_size);
  m[1] = Address(host->host_context);
  m[2] = std::to_string(host->is_defaults_call);
  m[3] = std::to_string(host->input_count);
  m[4] = Address(host->inputs);
  m[5] = Address(host->study_name);
  m[6] = Address(host->study_description);
  m[7] = std::to_string(host->update_flags) + "/" + std::to_string(host->call_per_bar) + "/" +
         std::to_string(host->call_on_every_update);
  m[8] = std::to_string(host->current_time);
  m[9] = Text(host->http_response_text);
  m[10] = Text(host->trade_account);
  m[11] = Text(host->trade_symbol);
  m[12] = Text(host->chart_symbol);
  m[13] = std::to_string(host->last_trade_price);
  m[14] = std::to_string(host->bar_count) + "/" + Address(host->bar_prices);
  const auto* operations = reinterpret_cast<const unsigned char*>(&host->add_message_log);
  const auto* end = reinterpret_cast<const unsigned char*>(&host->clear_http_response) +
                    sizeof host->clear_http_response;
  m[15].assign(operations, end);
  return picture;
}

const char* RecordPicture::Changed(const RecordPicture& before) const {
  for (size_t i = 0; i < kMembers; ++i) {
    if (members[i] != before.members[i]) return kMemberNames[i];
  }
  return nullptr;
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
  const std::lock_guard<std::mutex> lock(KnownInstances().trace_mutex);
  std::ofstream out(trace_path_, std::ios::binary | std::ios::app);
  out << line + " t=" + std::to_string(SteadyMs()) + "\n";
}

void CheckSession::NoteDefaults(const vantle_host* host, const DefaultsSeen& seen) const {
  {
    Instances& instances = KnownInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    instances.defaults_since_call[host] = true;
  }
  Note("defaults magic=" + Hex(host->magic) + " version=" + std::to_string(host->version) +
       " size=" + std::to_string(host->struct_size) + " rec=" + Address(host) +
       " copied=" + (seen.copied ? "1" : "0") + " inputs=" + std::to_string(InputCount(host)) +
       (seen.label_index < 0 ? std::string()
                             : " label_index=" + std::to_string(seen.label_index) + " label_read=" +
                                   (seen.label_read ? TraceField(*seen.label_read) : "~") +
                                   " label_set=" + TraceField(kInputs[seen.label_index].label)));
}

void CheckSession::NoteRefused(const char* why) const { Note("refused why=" + TraceField(why)); }

// Compares the record with the picture the probe last took, notes a change,
// and takes the picture anew.
void CheckSession::Look(vantle_host* host, const char* where) {
  RecordPicture now = RecordPicture::Of(host);
  bool alone = true;  // no other call of the record began meanwhile (a fault of its own)
  {
    Instances& instances = KnownInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    alone = !overlapped_ && instances.entered[host] == entered_ && instances.inside[host] == 1;
  }
  const char* changed = now.Changed(picture_);
  if (changed != nullptr && alone) {
    Note("changed n=" + std::to_string(call_number_) + " member=" + TraceField(changed) +
         " where=" + where);
  }
  picture_ = std::move(now);
}

// Stays in the call until until_ms (steady) or until the record changes.
void CheckSession::Watch(vantle_host* host, double until_ms) {
  const int64_t from = SteadyMs();
  while (static_cast<double>(SteadyMs()) < until_ms) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    if (RecordPicture::Of(host).Changed(picture_) != nullptr) break;
  }
  Note("watch seq=1 spun=" + std::to_string(SteadyMs() - from));
  Look(host, "watch");
}

namespace {

// The first host text of the call that is not UTF-8, and each text that
// the probe gave an input in the defaults call that does not come back
// byte for byte, as trace words.
std::string TextWords(const vantle_host* host, const std::vector<vantle_fill>& fills) {
  std::vector<std::pair<std::string, const char*>> texts = {{"trade_account", host->trade_account},
                                                            {"trade_symbol", host->trade_symbol},
                                                            {"chart_symbol", host->chart_symbol}};
  for (int32_t i = 0; i < InputCount(host); ++i) {
    if (host->inputs[i].kind == VANTLE_INPUT_TEXT)
      texts.emplace_back("input " + std::to_string(i) + "'s text", host->inputs[i].text);
  }
  for (size_t i = 0; i < fills.size(); ++i) {
    const std::string fill = "fill #" + std::to_string(i) + "'s ";
    texts.emplace_back(fill + "symbol", fills[i].symbol);
    texts.emplace_back(fill + "account", fills[i].account);
    texts.emplace_back(fill + "identifier", fills[i].identifier);
  }
  std::string words;
  for (const auto& [name, text] : texts) {
    if (text != nullptr && !IsUtf8(text)) {
      words += " utf8=" + TraceField(name) + " utf8_text=" + TraceField(text);
      break;
    }
  }
  for (int32_t i = 0; i < InputCount(host) && i < kInputCount; ++i) {
    const char* given = kInputs[i].text;
    const char* read = host->inputs[i].text;
    if (given == nullptr || (read != nullptr && std::string_view(read) == given)) continue;
    words += " kept_index=" + std::to_string(i) + " kept_set=" + TraceField(given) +
             " kept_read=" + TraceField(read);
    break;
  }
  return words;
}

std::string TextOf(const char* text) { return text != nullptr ? text : ""; }

// The first text of fills that no longer reads as its copy, made right
// after its get_fill, as trace words; "" when none.
std::string FillTextWords(const std::vector<vantle_fill>& fills,
                          const std::vector<std::string>& copies) {
  for (size_t i = 0; i < fills.size(); ++i) {
    const char* members[] = {"symbol", "account", "identifier"};
    const char* texts[] = {fills[i].symbol, fills[i].account, fills[i].identifier};
    for (size_t m = 0; m < 3; ++m) {
      if (TextOf(texts[m]) == copies[i * 3 + m]) continue;
      return " fill_text=" + std::to_string(i) + " fill_member=" + members[m] +
             " fill_before=" + TraceField(copies[i * 3 + m]) +
             " fill_after=" + TraceField(texts[m]);
    }
  }
  return "";
}

}  // namespace

std::string CheckSession::CallLine(vantle_host* host, int32_t instance, int32_t calls) const {
  const int64_t wall = WallMicros();
  std::string line = "call inst=" + std::to_string(instance) + " n=" + std::to_string(calls) +
                     " rec=" + Address(host) + " magic=" + Hex(host->magic) +
                     " version=" + std::to_string(host->version) +
                     " size=" + std::to_string(host->struct_size) +
                     " host=" + std::to_string(host->current_time) +
                     " utc=" + std::to_string(host->convert_time(host, host->current_time)) +
                     " wall=" + std::to_string(wall);
  line += " post=" + std::to_string(YesNo(host, 0) ? 1 : 0) +
          " url=" + TraceField(InputText(host, 1)) + " note=" + TraceField(InputText(host, 2)) +
          " tsym=" + TraceField(host->trade_symbol) + " csym=" + TraceField(host->chart_symbol) +
          " inputs=" + std::to_string(InputCount(host));
  const int32_t count = host->fill_count(host);
  line += " fills=" + std::to_string(count);
  // Each fill's texts as get_fill gave them, held against what they read
  // once every fill has been fetched: they must stay until the call returns.
  std::vector<vantle_fill> fills;
  std::vector<std::string> copies;
  const std::string account = TextOf(host->trade_account);
  const std::string symbol =
      TextOf(host->trade_symbol).empty() ? TextOf(host->chart_symbol) : TextOf(host->trade_symbol);
  double net = 0;  // the buys less the sells of the chart's trade account
  for (int32_t i = 0; i < count; ++i) {
    vantle_fill fill{};
    fill.symbol = fill.account = fill.identifier = "";
    host->get_fill(host, i, &fill);
    if (TextOf(fill.account) == account) {
      if (fill.side == VANTLE_SIDE_BUY) net += fill.quantity;
      if (fill.side == VANTLE_SIDE_SELL) net -= fill.quantity;
    }
    if (i >= 32) continue;
    line += " f" + std::to_string(i) + "=" + FillPrint(fill) + " d" + std::to_string(i) + "=" +
            std::to_string(fill.date_time);
    if (i == count - 1 || i == 31) line += " fsym=" + TraceField(fill.symbol);
    fills.push_back(fill);
    for (const char* text : {fill.symbol, fill.account, fill.identifier})
      copies.push_back(TextOf(text));
  }
  vantle_fill beyond{};
  beyond.symbol = "prepared";
  host->get_fill(host, count, &beyond);
  line += std::string(" beyond=") +
          (beyond.symbol != nullptr && std::string_view(beyond.symbol) == "prepared" ? "1" : "0");
  vantle_position position{};
  host->get_trade_position(host, &position, symbol.c_str(), account.c_str());
  line += " pos=" + Number(position.quantity) + " net=" + Number(net);
  line += FillTextWords(fills, copies);
  line += TextWords(host, fills);
  line += " answer=" + TraceField(host->http_response_text);
  return line;
}

void CheckSession::Call(vantle_host* host) {
  const int64_t began = SteadyMs();
  std::string reentered;  // the call began inside an operation of a call on this thread
  {
    Instances& instances = KnownInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    entered_ = ++instances.entered[host];
    const std::thread::id thread = std::this_thread::get_id();
    if (instances.inside[host] > 0 && instances.thread_of[host] == thread) {
      const char* operation = instances.operation[host];
      reentered = " reentered=" + TraceField(operation != nullptr ? operation : "an operation");
    }
    if (instances.inside[host] == 0) {
      instances.thread_of[host] = thread;
      instances.operation[host] = nullptr;
    }
    overlapped_ = ++instances.inside[host] > 1;
  }
  picture_ = RecordPicture::Of(host);
  int32_t& in_call = *host->persistent_int(host, kInCallKey);
  const bool overlap = in_call != 0;
  in_call = 1;
  int32_t& instance = *host->persistent_int(host, kInstanceKey);
  bool zero_start = true;
  std::string afresh;
  if (instance == 0) {
    // A new instance: every value 0 until written, apart from the in-call
    // flag just set.
    for (int32_t key = 0; key < kSlots; ++key) {
      const int32_t* value = host->persistent_int(host, key);
      const double* number = host->persistent_double(host, key);
      if (value == nullptr || number == nullptr || (key != kInCallKey && Load(value) != 0) ||
          Load(number) != 0.0) {
        zero_start = false;
      }
    }
    Instances& instances = KnownInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    const auto known = instances.by_record.find(host);
    if (known != instances.by_record.end()) {
      afresh = " afresh=" + std::to_string(known->second) +
               " after_defaults=" + (instances.defaults_since_call[host] ? "1" : "0");
    }
    instance = ++instances.count;
    instances.by_record[host] = instance;
  }
  ExchangeState* exchange = nullptr;
  int64_t gap = -1;
  {
    Instances& instances = KnownInstances();
    const std::lock_guard<std::mutex> lock(instances.mutex);
    instances.defaults_since_call[host] = false;
    if (instances.runner == nullptr) instances.runner = host;
    if (instances.runner == host) exchange = &instances.exchange;
    const auto end = instances.last_end.find(host);
    if (end != instances.last_end.end()) gap = began - end->second;
  }
  bool never_null = true;
  for (int32_t key = 0; key < kSlots; ++key) {
    if (host->persistent_int(host, key) == nullptr || host->persistent_double(host, key) == nullptr)
      never_null = false;
  }
  int32_t* kept_int = host->persistent_int(host, kKeptKey);
  double* kept_double = host->persistent_double(host, kKeptKey);
  const bool kept = Load(kept_int) == 7 && Load(kept_double) == 2.5;
  Store(kept_int, 7);
  Store(kept_double, 2.5);

  int32_t& calls = *host->persistent_int(host, 1);
  call_number_ = calls;
  Note(CallLine(host, instance, calls++) + " overlap=" + (overlap ? "1" : "0") +
       " zero_start=" + (zero_start ? "1" : "0") + " kept=" + (kept ? "1" : "0") +
       " never_null=" + (never_null ? "1" : "0") + " gap=" + std::to_string(gap) +
       " runs=" + (exchange != nullptr ? "1" : "0") + afresh + reentered +
       (never_null ? StoreLayout(host) : std::string()));
  Look(host, "call");
  ShowStatus(host);

  // A call that began inside another leaves the POSTs to that one.
  if (exchange != nullptr && !overlapped_) Exchange(host, *exchange, host->fill_count(host));
  Look(host, "end");
  in_call = 0;
  Instances& instances = KnownInstances();
  const std::lock_guard<std::mutex> lock(instances.mutex);
  instances.last_end[host] = SteadyMs();
  --instances.inside[host];
}

// Writes a line to the host's message log, marking the call as inside that
// operation: a call of the record that begins on this thread meanwhile came
// from inside it.
void CheckSession::Log(vantle_host* host, const std::string& text) {
  Instances& instances = KnownInstances();
  {
    const std::lock_guard<std::mutex> lock(instances.mutex);
    instances.operation[host] = "add_message_log";
  }
  host->add_message_log(host, text.c_str(), 0);
  const std::lock_guard<std::mutex> lock(instances.mutex);
  instances.operation[host] = nullptr;
}

// The state lines that the probe shows: one as the study writes them, and
// one of the greatest length the header allows, in several scripts.
constexpr const char* kStatusLines[] = {
    "Vantle: 3 fills waiting since 09:31:05 \xC2\xB7 app not running, retrying",
    "Vantle: Gr\xC3\xBC\xC3\x9F"
    "e \xC2\xB7 \xE2\x80\x94 \xE6\x97\xA5\xE6\x9C\xAC "
    "\xF0\x9F\x93\x88 0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ "
    "0123456789 abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 "
    "abcdefghijklmnopqrstuvwxyz ABCDEFGHIJKLMNOPQRSTUVWXYZ 0123456789 abcdefghij end",
};

void CheckSession::ShowStatus(vantle_host* host) const {
  if (call_number_ < 0 || call_number_ >= 2) return;
  const char* const line = kStatusLines[call_number_];
  if (!vantle::OffersStatusText(*host)) {
    Note("status n=" + std::to_string(call_number_) + " offered=0");
    return;
  }
  std::string buffer = line;
  host->set_status_text(host, buffer.c_str());
  buffer.assign(buffer.size(), 'X');
  Note("status n=" + std::to_string(call_number_) + " offered=1 sent=" + TraceField(line) +
       " shown=" + TraceField(host->status_text));
}

// Starts the POST of seq with copies of every text that the probe then
// overwrites, so that a host that kept the probe's pointers sends garbage.
bool CheckSession::Start(vantle_host* host, int32_t seq, const char* word) {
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
  picture_ = RecordPicture::Of(host);
  return started != 0;
}

void CheckSession::Exchange(vantle_host* host, ExchangeState& state, int32_t fills) {
  int32_t& phase = state.phase;
  int32_t& seq = state.seq;
  int32_t& most_fills = state.most_fills;
  double& started_at = state.started_at;
  double& session_start = state.session_start;
  double& last_empty = state.last_empty;
  const double now = static_cast<double>(SteadyMs());
  most_fills = std::max(most_fills, fills);
  if (phase > kLastPhase) return;
  if (phase == kLastPhase) {
    const double lasted = now - session_start;
    if (lasted >= kLeastSessionMs && (most_fills >= kFillsWanted || lasted >= kMostSessionMs)) {
      Log(host, "Probe: the check session is over; vantle-bridge-check shows the verdicts.");
      Note("done fills=" + std::to_string(most_fills));
      ++phase;
    }
    return;
  }
  if (phase % 2 == 0) {
    const int32_t next = kSequence[phase / 2];
    if (state.told != phase) {
      state.told = phase;
      Log(host, "Probe: check session, starting /check/" + std::to_string(next) + ".");
    }
    if (!Start(host, next, "start")) return;  // tried again on the next call
    seq = next;
    started_at = now;
    last_empty = 0;
    if (session_start == 0) session_start = now;
    host->clear_http_response(host);
    picture_ = RecordPicture::Of(host);
    if (next == 1 && Start(host, 2, "second")) seq = 2;
    Note("call_end answer=" + TraceField(host->http_response_text));
    ++phase;
    return;
  }
  double waited = now - started_at;
  auto arrived = [host] {
    const char* answer = host->http_response_text;
    return answer != nullptr && answer[0] != '\0';
  };
  // /check/1's answer comes 1.5 s after its start: the probe waits for it
  // inside the call, where nothing may write into the record.
  if (seq == 1 && !arrived() && waited >= 1000 && waited < 2000) {
    Watch(host, started_at + 2300);
    waited = static_cast<double>(SteadyMs()) - started_at;
  }
  if (!arrived() && waited < kGiveUpMs) {
    last_empty = waited;
    return;
  }
  Note("answer seq=" + std::to_string(seq) +
       " text=" + TraceField(arrived() ? host->http_response_text : nullptr) +
       " wait=" + std::to_string(static_cast<int64_t>(waited)) +
       " last_empty=" + std::to_string(static_cast<int64_t>(last_empty)));
  host->clear_http_response(host);
  const char* cleared = host->http_response_text;
  Note(std::string("cleared ok=") + (cleared == nullptr || cleared[0] == '\0' ? "1" : "0"));
  picture_ = RecordPicture::Of(host);
  ++phase;
}

}  // namespace vantle::probe
