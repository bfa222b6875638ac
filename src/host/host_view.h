// A thin C++ view of a host record that CheckHostRecord accepted, so that
// the study reads the record through one place that applies the record's
// rules: absent texts read as empty, inputs beyond the host's list read as
// 0 or empty.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

#include "host/host_record.h"
#include "host/vantle_host.h"

namespace vantle {

// A host text as a view; NULL reads as the empty text.
inline std::string_view HostText(const char* text) noexcept {
  return text != nullptr ? std::string_view(text) : std::string_view();
}

// The same text as a C string that is never NULL.
inline const char* HostCString(const char* text) noexcept { return text != nullptr ? text : ""; }

class HostView {
 public:
  explicit HostView(vantle_host* host) noexcept : host_(host) {}

  bool IsDefaultsCall() const noexcept { return host_->is_defaults_call != 0; }

  // ---- inputs ----
  int32_t InputCount() const noexcept { return host_->inputs != nullptr ? host_->input_count : 0; }
  bool InputYesNo(int32_t index) const noexcept {
    return index >= 0 && index < InputCount() && host_->inputs[index].yes_no != 0;
  }
  std::string_view InputText(int32_t index) const noexcept {
    if (index < 0 || index >= InputCount()) return {};
    return HostText(host_->inputs[index].text);
  }
  void SetInputLabel(int32_t index, const char* label) const noexcept {
    host_->set_input_label(host_, index, label);
  }
  void SetInputYesNo(int32_t index, int32_t value) const noexcept {
    if (index < 0 || index >= InputCount()) return;
    host_->inputs[index].kind = VANTLE_INPUT_YES_NO;
    host_->inputs[index].yes_no = value;
  }
  void SetInputTextKind(int32_t index) const noexcept {
    if (index < 0 || index >= InputCount()) return;
    host_->inputs[index].kind = VANTLE_INPUT_TEXT;
    host_->set_input_text(host_, index, nullptr);
  }

  // ---- registration ----
  void SetStudyName(const char* text) const noexcept { host_->set_study_name(host_, text); }
  void SetStudyDescription(const char* text) const noexcept {
    host_->set_study_description(host_, text);
  }
  void SetRegistrationSettings(int64_t update_flags, int32_t call_per_bar,
                               int32_t call_on_every_update) const noexcept {
    host_->update_flags = update_flags;
    host_->call_per_bar = call_per_bar;
    host_->call_on_every_update = call_on_every_update;
  }

  // ---- persistent values ----
  int32_t& PersistentInt(int32_t key) const noexcept { return *host_->persistent_int(host_, key); }
  double& PersistentDouble(int32_t key) const noexcept {
    return *host_->persistent_double(host_, key);
  }

  // ---- fills, position, time ----
  int32_t FillCount() const noexcept { return host_->fill_count(host_); }
  // Fill index as the host gives it, into a record prepared empty (empty
  // texts, zero numbers), which a host without such a fill leaves as it is.
  vantle_fill GetFill(int32_t index) const noexcept {
    vantle_fill fill{};
    fill.symbol = "";
    fill.account = "";
    fill.identifier = "";
    host_->get_fill(host_, index, &fill);
    return fill;
  }
  vantle_position GetTradePosition(const char* symbol, const char* account) const noexcept {
    vantle_position position{0.0, 0.0};
    host_->get_trade_position(host_, &position, symbol, account);
    return position;
  }
  vantle_date_time CurrentTime() const noexcept { return host_->current_time; }
  vantle_date_time ConvertTime(vantle_date_time time) const noexcept {
    return host_->convert_time(host_, time);
  }

  // ---- chart ----
  std::string_view TradeAccount() const noexcept { return HostText(host_->trade_account); }
  std::string_view TradeSymbol() const noexcept { return HostText(host_->trade_symbol); }
  std::string_view ChartSymbol() const noexcept { return HostText(host_->chart_symbol); }
  const char* TradeAccountCString() const noexcept { return HostCString(host_->trade_account); }
  // The symbol that the chart trades: the trade symbol when it is not
  // empty, otherwise the chart symbol; never NULL.
  const char* ChartTradeSymbolCString() const noexcept {
    const char* trade_symbol = host_->trade_symbol;
    return trade_symbol != nullptr && trade_symbol[0] != '\0' ? trade_symbol
                                                              : HostCString(host_->chart_symbol);
  }
  std::string_view ChartTradeSymbol() const noexcept { return ChartTradeSymbolCString(); }
  float LastTradePrice() const noexcept { return host_->last_trade_price; }
  int32_t BarCount() const noexcept { return host_->bar_prices != nullptr ? host_->bar_count : 0; }
  float BarPrice(int32_t index) const noexcept { return host_->bar_prices[index]; }

  // ---- messages and HTTP ----
  void AddMessageLog(const char* text) const noexcept {
    host_->add_message_log(host_, HostCString(text), 0);
  }
  std::string_view HttpResponseText() const noexcept { return HostText(host_->http_response_text); }
  // Whether http_response_text holds any text, without measuring it.
  bool HasHttpResponse() const noexcept {
    return host_->http_response_text != nullptr && host_->http_response_text[0] != '\0';
  }
  void ClearHttpResponse() const noexcept { host_->clear_http_response(host_); }

  // ---- the study's state on the chart (version 2.1, optional) ----
  bool OffersStatusText() const noexcept { return vantle::OffersStatusText(*host_); }
  // Only when OffersStatusText().
  void SetStatusText(const char* text) const noexcept { host_->set_status_text(host_, text); }
  bool StartHttpPost(const char* url, const char* body, const vantle_http_header* headers,
                     int32_t header_count) const noexcept {
    return host_->start_http_post(host_, url, body, headers, header_count) != 0;
  }

 private:
  vantle_host* host_;
};

}  // namespace vantle
