/*
 * Runs a study inside the process against a host record whose operations are static functions
 * working on plain members. Each operation finds its object again through host_context, which the
 * constructor points at the object. A call counts itself, lets before_call act, moves the staged
 * answer into view, refreshes the record and only then enters the study. What the study does comes
 * back through the operations, which keep copies and then notify the observers. The time functions
 * convert between calendar fields and the host's count of microseconds since 1899-12-30.
 */
#include "memory_host.h"

#include <chrono>
#include <cstdio>

namespace vantle::testing {

namespace {
constexpr int64_t kMicrosPerDay = 86'400'000'000;
constexpr int64_t kDay0ToUnixEpoch = 25569;  // 1899-12-30 to 1970-01-01

// Division rounding down instead of toward zero, so times before day 0 keep a time of day that is
// not negative. For a = -1 and b = one day, a / b is 0 and the correction makes it -1, leaving
// 86,399,999,999 microseconds: 23:59:59.999 on 1899-12-29.
int64_t FloorDiv(int64_t a, int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
}  // namespace

// Does not check its ranges; ParseHostTime does so before calling. 1970-01-01 00:00 gives 25569
// days, thus 2,209,161,600,000,000.
vantle_date_time HostTime(int year, int month, int day, int hour, int minute, int second,
                          int millisecond) {
  using namespace std::chrono;
  const sys_days date =
      year_month_day{std::chrono::year{year}, std::chrono::month{static_cast<unsigned>(month)},
                     std::chrono::day{static_cast<unsigned>(day)}};
  const int64_t days = date.time_since_epoch().count() + kDay0ToUnixEpoch;
  // The hour is widened first so that the whole sum is done in 64 bits: 23 hours alone are
  // 82,800,000,000 microseconds, too many for 32.
  return days * kMicrosPerDay + ((int64_t{hour} * 60 + minute) * 60 + second) * 1'000'000 +
         int64_t{millisecond} * 1000;
}

std::string HostTimeText(vantle_date_time time) {
  using namespace std::chrono;
  const int64_t days = FloorDiv(time, kMicrosPerDay);
  const int64_t micros = time - days * kMicrosPerDay;
  const year_month_day date{sys_days{std::chrono::days{days - kDay0ToUnixEpoch}}};
  // Microseconds below a whole millisecond are cut off, not rounded, so text parsed back can be up
  // to 999 microseconds earlier.
  const int64_t ms_of_day = micros / 1000;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%03d",
                static_cast<int>(date.year()), static_cast<unsigned>(date.month()),
                static_cast<unsigned>(date.day()), static_cast<int>(ms_of_day / 3'600'000),
                static_cast<int>(ms_of_day / 60'000 % 60), static_cast<int>(ms_of_day / 1000 % 60),
                static_cast<int>(ms_of_day % 1000));
  return text;
}

std::optional<vantle_date_time> ParseHostTime(std::string_view text) {
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, millisecond = 0;
  // sscanf needs a terminating zero, which a string_view does not promise.
  const std::string copy(text);
  int used = 0;
  // %n stores how many characters were read and is not counted in the result, so six means that
  // all the fields matched.
  if (std::sscanf(copy.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%n", &year, &month, &day, &hour, &minute,
                  &second, &used) != 6) {
    return std::nullopt;
  }
  std::string_view rest = text.substr(static_cast<size_t>(used));
  if (!rest.empty()) {
    // The rest must be a point and exactly three digits: ".250" builds 2, 25, 250, while ".25" is
    // refused.
    if (rest.size() != 4 || rest[0] != '.') return std::nullopt;
    for (char c : rest.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      millisecond = millisecond * 10 + (c - '0');
    }
  }
  const std::chrono::year_month_day date{std::chrono::year{year},
                                         std::chrono::month{static_cast<unsigned>(month)},
                                         std::chrono::day{static_cast<unsigned>(day)}};
  // %2d also accepts a sign, hence the tests for negative values. date.ok() refuses days such as
  // February 30, which HostTime would carry into March.
  if (!date.ok() || hour > 23 || minute > 59 || second > 59 || hour < 0 || minute < 0 ||
      second < 0) {
    return std::nullopt;
  }
  return HostTime(year, month, day, hour, minute, second, millisecond);
}

MemoryHost::MemoryHost(Study study) : study_(std::move(study)) {
  now = HostTime(2026, 3, 15, 9, 30, 0);
  record_.magic = VANTLE_HOST_MAGIC;
  // The record holds pointers into this object, so the object must stay where it was built.
  record_.host_context = this;
  record_.input_count = kInputSlots;
  record_.inputs = inputs_.data();
  record_.add_message_log = &AddMessageLog;
  record_.persistent_int = &PersistentInt;
  record_.persistent_double = &PersistentDouble;
  record_.fill_count = &FillCount;
  record_.get_fill = &GetFill;
  record_.get_trade_position = &GetTradePosition;
  record_.convert_time = &ConvertTime;
  record_.start_http_post = &StartHttpPost;
  record_.set_study_name = &SetStudyName;
  record_.set_study_description = &SetStudyDescription;
  record_.set_input_label = &SetInputLabel;
  record_.set_input_text = &SetInputText;
  record_.clear_http_response = &ClearHttpResponse;
  OfferStatusText(true);
}

// The version carries the major number in its upper 16 bits. Version, size and operation change
// together, so that a study checking any of them gets the same answer. Lines already kept in
// status_lines stay.
void MemoryHost::OfferStatusText(bool offer) {
  record_.version = offer ? VANTLE_HOST_VERSION : VANTLE_HOST_VERSION_MAJOR << 16;
  record_.struct_size = offer ? static_cast<uint32_t>(sizeof(vantle_host))
                              : static_cast<uint32_t>(VANTLE_HOST_SIZE_2_0);
  record_.set_status_text = offer ? &SetStatusText : nullptr;
  record_.status_text = nullptr;
}

MemoryHost& MemoryHost::Self(vantle_host* host) {
  return *static_cast<MemoryHost*>(host->host_context);
}

// The record borrows the text and price buffers, and assigning to those members may move them. The
// pointers are therefore taken anew before each call; a change made in between shows from the next
// call.
void MemoryHost::PrepareRecord(bool defaults) {
  record_.is_defaults_call = defaults ? 1 : 0;
  record_.current_time = now;
  record_.http_response_text = response_text_.c_str();
  record_.trade_account = trade_account.c_str();
  record_.trade_symbol = trade_symbol.c_str();
  record_.chart_symbol = chart_symbol.c_str();
  record_.last_trade_price = last_trade_price;
  record_.bar_count = static_cast<int32_t>(bar_prices.size());
  record_.bar_prices = bar_prices.empty() ? nullptr : bar_prices.data();
  record_.study_name = study_name.c_str();
  record_.study_description = study_description.c_str();
  // Input labels and texts are pointed at whenever they change.
}

// Neither counts as a call nor runs before_call, and leaves a staged answer waiting. The three
// settings are copied out because the study writes them into the record.
void MemoryHost::DefaultsCall() {
  PrepareRecord(true);
  study_(&record_);
  update_flags = record_.update_flags;
  call_per_bar = record_.call_per_bar;
  call_on_every_update = record_.call_on_every_update;
}

// An answer delivered by before_call is visible in this same call, while one staged by the study
// during call 1 appears in call 2. It then stays visible until it is cleared or replaced.
void MemoryHost::Call(int n) {
  for (int i = 0; i < n; ++i) {
    ++calls_;
    if (before_call) before_call(*this);
    if (staged_answer_) {
      response_text_ = std::move(*staged_answer_);
      staged_answer_.reset();
    }
    starts_in_call_ = 0;
    // Must follow the move of the answer, as it takes the pointer to response_text_.
    PrepareRecord(false);
    in_call_ = true;
    study_(&record_);
    in_call_ = false;
  }
}

void MemoryHost::SetYesNo(int index, bool value) {
  inputs_[static_cast<size_t>(index)].yes_no = value ? 1 : 0;
}

// The index must be within the slots. The pointer is taken after the assignment, which may replace
// the buffer; even an empty text gives a pointer that is not null.
void MemoryHost::SetText(int index, std::string text) {
  auto& slot = texts_[static_cast<size_t>(index)];
  slot = std::move(text);
  inputs_[static_cast<size_t>(index)].text = slot->c_str();
}

// Slots without a label are skipped, so an empty label finds nothing, and the first of equal
// labels wins. Labels exist only once the study has set them, normally in DefaultsCall.
int MemoryHost::FindInput(std::string_view label) const {
  for (size_t i = 0; i < labels_.size(); ++i) {
    if (!labels_[i].empty() && labels_[i] == label) return static_cast<int>(i);
  }
  return -1;
}

// Also false when the input is of another kind, which leaves it unchanged.
bool MemoryHost::SetInput(std::string_view label, bool value) {
  const int index = FindInput(label);
  if (index < 0 || inputs_[static_cast<size_t>(index)].kind != VANTLE_INPUT_YES_NO) return false;
  SetYesNo(index, value);
  return true;
}

// Pass a std::string: a bare literal converts to bool first and selects the other overload.
bool MemoryHost::SetInput(std::string_view label, std::string text) {
  const int index = FindInput(label);
  if (index < 0 || inputs_[static_cast<size_t>(index)].kind != VANTLE_INPUT_TEXT) return false;
  SetText(index, std::move(text));
  return true;
}

std::string MemoryHost::InputText(int index) const {
  const auto& text = texts_[static_cast<size_t>(index)];
  return text ? *text : std::string();
}

// Keys outside 0 to 63 all share one spare value, which ResetPersistent leaves alone. The study's
// own lookup follows the same rule.
int32_t& MemoryHost::Int(int32_t key) {
  if (key < 0 || key >= kPersistentSlots) return spare_int_;
  return ints_[static_cast<size_t>(key)];
}

double& MemoryHost::Double(int32_t key) {
  if (key < 0 || key >= kPersistentSlots) return spare_double_;
  return doubles_[static_cast<size_t>(key)];
}

void MemoryHost::ResetPersistent() {
  ints_.fill(0);
  doubles_.fill(0.0);
}

// The call count, the recorded posts and the logs also continue, and the defaults call is not
// repeated.
void MemoryHost::Restart() {
  ResetPersistent();
  response_text_.clear();
  staged_answer_.reset();
}

void MemoryHost::AddFill(Fill fill) {
  if (fill.time == 0) fill.time = now;
  fills.push_back(std::move(fill));
}

std::vector<Post> MemoryHost::Started() const {
  std::vector<Post> started;
  for (const Post& post : posts) {
    if (post.started) started.push_back(post);
  }
  return started;
}

// There is one place for a waiting answer, so a second one before the next call replaces the
// first.
void MemoryHost::Answer(std::string text) { staged_answer_ = std::move(text); }

// ---- the record's operations ----

void MemoryHost::AddMessageLog(vantle_host* host, const char* text, int32_t) {
  MemoryHost& self = Self(host);
  self.message_log.emplace_back(text != nullptr ? text : "");
  if (self.on_message) self.on_message(self.message_log.back());
}

void MemoryHost::SetStatusText(vantle_host* host, const char* text) {
  MemoryHost& self = Self(host);
  self.status_text_ = text != nullptr ? text : "";
  // Points at status_text_ rather than at the entry in status_lines, whose strings may move as the
  // list grows.
  host->status_text = self.status_text_.c_str();
  self.status_lines.push_back(self.status_text_);
  if (self.on_status) self.on_status(self.status_lines.back());
}

// The two persistent-value lookups run many times per call: plain array
// indexing, so that a benchmark against this host measures the study.
int32_t* MemoryHost::PersistentInt(vantle_host* host, int32_t key) {
  auto* self = static_cast<MemoryHost*>(host->host_context);
  // The cast turns a negative key into a large number (-1 becomes 4,294,967,295), so one
  // comparison covers both ends.
  return static_cast<uint32_t>(key) < kPersistentSlots ? &self->ints_[static_cast<size_t>(key)]
                                                       : &self->spare_int_;
}

double* MemoryHost::PersistentDouble(vantle_host* host, int32_t key) {
  auto* self = static_cast<MemoryHost*>(host->host_context);
  return static_cast<uint32_t>(key) < kPersistentSlots ? &self->doubles_[static_cast<size_t>(key)]
                                                       : &self->spare_double_;
}

int32_t MemoryHost::FillCount(vantle_host* host) {
  return static_cast<int32_t>(Self(host).fills.size());
}

// The texts are borrowed from the fill list and hold only until that list or the fill changes.
int32_t MemoryHost::GetFill(vantle_host* host, int32_t index, vantle_fill* out) {
  MemoryHost& self = Self(host);
  if (index < 0 || static_cast<size_t>(index) >= self.fills.size()) return 0;
  const Fill& fill = self.fills[static_cast<size_t>(index)];
  out->symbol = fill.symbol.c_str();
  out->account = fill.account.c_str();
  out->order_number = fill.order_number;
  out->side = fill.side;
  out->date_time = fill.time;
  out->quantity = fill.quantity;
  out->price = fill.price;
  out->identifier = fill.id.c_str();
  return 1;
}

void MemoryHost::GetTradePosition(vantle_host* host, vantle_position* position, const char*,
                                  const char*) {
  *position = Self(host).position;
}

vantle_date_time MemoryHost::ConvertTime(vantle_host* host, vantle_date_time time) {
  // Minutes become microseconds: with an offset of -300, 09:30 host time becomes 14:30 UTC.
  return time - Self(host).utc_offset_minutes * 60'000'000;
}

int32_t MemoryHost::StartHttpPost(vantle_host* host, const char* url, const char* body,
                                  const vantle_http_header* headers, int32_t header_count) {
  MemoryHost& self = Self(host);
  Post post;
  // calls_ was raised before the study ran, so the first call's posts carry 1. Texts are copied,
  // with null kept as empty, so the post outlives the study's buffers.
  post.call = self.calls_;
  post.url = url != nullptr ? url : "";
  post.body = body != nullptr ? body : "";
  post.header_count = header_count;
  for (int32_t i = 0; headers != nullptr && i < header_count; ++i) {
    post.headers.push_back({headers[i].name != nullptr ? headers[i].name : "",
                            headers[i].value != nullptr ? headers[i].value : ""});
  }
  // Counts attempts, refused ones included.
  ++self.starts_in_call_;
  if (self.refuse_starts) {
    post.started = false;
  } else if (self.transport) {
    // The transport runs before the post joins posts, and auto_answer plays no part when a
    // transport is set.
    post.started = self.transport(post);
  } else {
    post.started = true;
    if (self.auto_answer) self.staged_answer_ = *self.auto_answer;
  }
  const bool started = post.started;
  self.posts.push_back(std::move(post));
  if (self.on_post) self.on_post(self.posts.back());
  return started ? 1 : 0;
}

void MemoryHost::SetStudyName(vantle_host* host, const char* text) {
  MemoryHost& self = Self(host);
  self.study_name = text != nullptr ? text : "";
  // Assigning may move the text, so the pointer is renewed at once and the study can read the new
  // name within the same call.
  self.record_.study_name = self.study_name.c_str();
}

void MemoryHost::SetStudyDescription(vantle_host* host, const char* text) {
  MemoryHost& self = Self(host);
  self.study_description = text != nullptr ? text : "";
  self.record_.study_description = self.study_description.c_str();
}

void MemoryHost::SetInputLabel(vantle_host* host, int32_t index, const char* text) {
  MemoryHost& self = Self(host);
  if (index < 0 || index >= kInputSlots) return;
  self.labels_[static_cast<size_t>(index)] = text != nullptr ? text : "";
  self.inputs_[static_cast<size_t>(index)].label = self.labels_[static_cast<size_t>(index)].c_str();
}

// Null unsets the text and leaves a null pointer, unlike an empty text. An index outside the slots
// is ignored.
void MemoryHost::SetInputText(vantle_host* host, int32_t index, const char* text) {
  MemoryHost& self = Self(host);
  if (index < 0 || index >= kInputSlots) return;
  auto& slot = self.texts_[static_cast<size_t>(index)];
  if (text == nullptr) {
    slot.reset();
  } else {
    slot = std::string(text);
  }
  self.inputs_[static_cast<size_t>(index)].text = slot ? slot->c_str() : nullptr;
}

// Takes effect within the running call. A staged answer is untouched and still appears at the next
// one.
void MemoryHost::ClearHttpResponse(vantle_host* host) {
  MemoryHost& self = Self(host);
  self.response_text_.clear();
  self.record_.http_response_text = self.response_text_.c_str();
}

}  // namespace vantle::testing
