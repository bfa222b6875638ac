// An in-memory host: everything the study needs from the trading platform,
// kept in plain members that a test or the simulated host sets and reads.
//
//   vantle::testing::MemoryHost host(study);
//   host.DefaultsCall();
//   host.AddFill({.symbol = "NQM26", .account = "Sim1", .quantity = 2});
//   host.Call();
//   EXPECT_EQ(host.posts.size(), 1u);
//
// Host behaviour: one study instance; persistent values start at 0; a blank
// text input reads as the empty text; get_fill beyond the list leaves the
// record as prepared. An answer is never visible during the call that
// started its request: staged answers appear at the start of the next call.
// A refused start (refuse_starts) never reaches the transport.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "host/vantle_host.h"

namespace vantle::testing {

// Host date-time of a calendar time (the host's own clock, no zone).
vantle_date_time HostTime(int year, int month, int day, int hour = 0, int minute = 0,
                          int second = 0, int millisecond = 0);

// "YYYY-MM-DDTHH:MM:SS.mmm" of a host date-time (for transcripts and tests).
std::string HostTimeText(vantle_date_time time);

// Parses "YYYY-MM-DDTHH:MM:SS.mmm" (the milliseconds may be left out).
std::optional<vantle_date_time> ParseHostTime(std::string_view text);

struct Fill {
  std::string symbol;
  std::string account;
  std::string id;
  int32_t order_number = 0;
  int32_t side = VANTLE_SIDE_BUY;
  vantle_date_time time = 0;  // 0: the host's current time when added
  double quantity = 1.0;
  double price = 0.0;
};

struct Header {
  std::string name;
  std::string value;
  bool operator==(const Header&) const = default;
};

// One start_http_post the study made.
struct Post {
  int call = 0;  // number of the study call that made it (from 1)
  std::string url;
  std::string body;
  std::vector<Header> headers;
  int32_t header_count = 0;
  bool started = false;  // false: the host refused it
};

class MemoryHost {
 public:
  static constexpr int kInputSlots = 16;
  static constexpr int kPersistentSlots = 64;

  using Study = std::function<void(vantle_host*)>;
  explicit MemoryHost(Study study);
  MemoryHost(const MemoryHost&) = delete;
  MemoryHost& operator=(const MemoryHost&) = delete;

  // The host's defaults call (input values reset to what the study sets).
  void DefaultsCall();
  // n calls of the study at the current time.
  void Call(int n = 1);

  // ---- inputs, by index or by exact label ----
  void SetYesNo(int index, bool value);
  void SetText(int index, std::string text);
  bool SetInput(std::string_view label, bool value);        // false: unknown label
  bool SetInput(std::string_view label, std::string text);  // false: unknown label
  int FindInput(std::string_view label) const;              // -1: unknown
  const vantle_input& Input(int index) const { return inputs_[static_cast<size_t>(index)]; }
  std::string InputText(int index) const;
  const std::string& InputLabel(int index) const { return labels_[static_cast<size_t>(index)]; }

  // ---- persistent values ----
  int32_t& Int(int32_t key);
  double& Double(int32_t key);
  void ResetPersistent();
  // The host started again: persistent values back to 0, no answer shown
  // or pending; the chart, its fills, the inputs and the clock stay.
  void Restart();

  // ---- chart ----
  std::string trade_account;
  std::string trade_symbol;
  std::string chart_symbol;
  float last_trade_price = 0.0f;
  std::vector<float> bar_prices;
  vantle_position position{0.0, 0.0};
  std::vector<Fill> fills;
  void AddFill(Fill fill);  // a time of 0 becomes the current time

  // ---- clock ----
  vantle_date_time now = 0;        // current_time, in the host's time
  int64_t utc_offset_minutes = 0;  // host time minus UTC
  void AdvanceMs(int64_t ms) { now += ms * 1000; }

  // ---- HTTP ----
  bool refuse_starts = false;              // start_http_post returns 0 while set
  std::optional<std::string> auto_answer;  // answer every started request with this
  std::vector<Post> posts;                 // every start, refused ones included
  std::vector<Post> Started() const;       // the started ones only
  void Answer(std::string text);           // http_response_text from the next call on
  std::string ResponseText() const { return response_text_; }
  // Called for each start instead of the scripted transport when set (and
  // refuse_starts is not); returns whether the request was started.
  std::function<bool(const Post&)> transport;
  // Called at the start of each call (before the study runs) when set, so
  // that a live transport can deliver its answers.
  std::function<void(MemoryHost&)> before_call;
  // Makes text the answer visible from the next call on (for transports).
  void Deliver(std::string text) { staged_answer_ = std::move(text); }

  // ---- observers, for a host that reports as things happen ----
  // Called for each text the study passes to the message log, after it is
  // kept in message_log.
  std::function<void(const std::string&)> on_message;
  // Called for each start_http_post once it is decided, after it is kept in
  // posts (started or refused).
  std::function<void(const Post&)> on_post;

  // ---- the study's state on the chart ----
  // Offers set_status_text (a 2.1 record); false: a 2.0 record of 2.0's size,
  // as a host built before the operation lays it out.
  void OfferStatusText(bool offer);
  // Every line the study set, in order; the last one is on the chart.
  std::vector<std::string> status_lines;
  // Called for each line, after it is kept in status_lines.
  std::function<void(const std::string&)> on_status;

  // ---- what the study wrote ----
  std::vector<std::string> message_log;
  std::string study_name;
  std::string study_description;
  int64_t update_flags = -1;
  int32_t call_per_bar = -1;
  int32_t call_on_every_update = -1;
  int calls() const { return calls_; }  // study calls so far, the defaults call excluded
  int starts_in_last_call() const { return starts_in_call_; }

  vantle_host* Record() { return &record_; }

 private:
  static MemoryHost& Self(vantle_host* host);
  void PrepareRecord(bool defaults);

  static void AddMessageLog(vantle_host* host, const char* text, int32_t show_log);
  static int32_t* PersistentInt(vantle_host* host, int32_t key);
  static double* PersistentDouble(vantle_host* host, int32_t key);
  static int32_t FillCount(vantle_host* host);
  static int32_t GetFill(vantle_host* host, int32_t index, vantle_fill* fill);
  static void GetTradePosition(vantle_host* host, vantle_position* position, const char* symbol,
                               const char* account);
  static vantle_date_time ConvertTime(vantle_host* host, vantle_date_time time);
  static int32_t StartHttpPost(vantle_host* host, const char* url, const char* body,
                               const vantle_http_header* headers, int32_t header_count);
  static void SetStudyName(vantle_host* host, const char* text);
  static void SetStudyDescription(vantle_host* host, const char* text);
  static void SetInputLabel(vantle_host* host, int32_t index, const char* text);
  static void SetInputText(vantle_host* host, int32_t index, const char* text);
  static void ClearHttpResponse(vantle_host* host);
  static void SetStatusText(vantle_host* host, const char* text);

  Study study_;
  vantle_host record_{};
  std::array<vantle_input, kInputSlots> inputs_{};
  std::array<std::string, kInputSlots> labels_{};
  std::array<std::optional<std::string>, kInputSlots> texts_{};
  std::array<int32_t, kPersistentSlots> ints_{};
  std::array<double, kPersistentSlots> doubles_{};
  int32_t spare_int_ = 0;
  double spare_double_ = 0.0;
  std::string response_text_;
  std::string status_text_;
  std::optional<std::string> staged_answer_;
  int calls_ = 0;
  int starts_in_call_ = 0;
  bool in_call_ = false;
};

}  // namespace vantle::testing
