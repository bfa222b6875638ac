#include <algorithm>
#include <atomic>
#include <string>

#include "exchange/endpoint.h"
#include "exchange/position_snapshots.h"
#include "exchange/reporting.h"
#include "exchange/request.h"
#include "payload/integer_text.h"
#include "payload/text_concat.h"
#include "study/account_filter.h"
#include "study/call_context.h"
#include "study/driver.h"
#include "study/fill_forwarding.h"
#include "study/fill_place.h"
#include "study/forwarder_state.h"
#include "study/inputs.h"
#include "study/record_refusal.h"
#include "study/resume.h"
#include "study/status_line.h"
#include "study/stopped_call.h"

namespace vantle {

namespace {

// The fill count that the start in progress first saw. A start that a
// stopped call left undone is done again on the fills it began with, so
// that a fill listed since is forwarded, not taken for one that existed at
// the start. Cleared once the start is done (ClearStartFillCount).
int32_t StartFillCount(const CallContext& call) {
  int32_t& seen = call.state.forwarding.Int<"start_fill_count">();
  if (seen == 0) seen = IndexAfter(call.fill_count);
  return seen - 1;
}

void ClearStartFillCount(const ForwardingState& forwarding) {
  int32_t& seen = forwarding.Int<"start_fill_count">();
  if (seen != 0) seen = 0;
}

// Where forwarding starts when it would otherwise start at usual, with the
// listed fills that the start first saw: at the fill that the resume
// record of the chart's binding and account filter names, or right after
// it, when that comes before usual (a later fill is examined anyway). The
// one decision of the first call, a late binding and a binding change.
ResumeStart DecideStart(const CallContext& call, int32_t usual, int32_t listed) {
  ResumeStart resume = ResumeFromRecord(call, listed);
  if (resume.cursor && *resume.cursor >= usual) {
    return {usual, resume.told_anyway ? std::move(resume.message) : std::string()};
  }
  if (!resume.cursor) resume.cursor = usual;
  return resume;
}

// The first enabled call sets the fill cursor: past the fills that exist
// now, or at the first of them when they are to be forwarded too. Past
// them, unless the resume record names one of them that Vantle had not
// confirmed when the study last ran (then at that one), or the last one
// that was settled (then right after it). A first call stopped before it
// was done counts the fills that it first saw when it is done again.
void InitializeOnFirstCall(const CallContext& call) {
  const HostView host = call.host;
  const ForwardingState& forwarding = call.state.forwarding;
  const int32_t listed = StartFillCount(call);
  const bool forward_existing = host.InputYesNo(kInputForwardExisting);
  const int32_t usual = forward_existing ? 0 : listed;
  ResumeStart resume{usual, std::string()};
  if (!forward_existing && listed > 0) {
    resume = DecideStart(call, usual, listed);
    forwarding.Int<"initial_binding_hash">() = static_cast<int32_t>(BindingHash(host));
  }
  // No fills listed yet: the list may still be loading, so the record is
  // looked up once it lists some.
  if (!forward_existing && listed == 0) forwarding.Double<"start_waits_for_fills">() = 1.0;
  const int32_t start = *resume.cursor;

  const std::string endpoint = EndpointDisplayText(call.inputs.overrides, call.os);
  const std::string_view trade_symbol = host.ChartTradeSymbol();
  const std::string_view chart_symbol = host.ChartSymbol();
  const std::string fills = IntegerText(listed);
  const std::string cursor = IntegerText(start);
  const std::string_view existing = forward_existing ? "Yes" : "No";
  const std::string message =
      trade_symbol != chart_symbol
          ? Concat({"Vantle: initialized on ", trade_symbol, " (chart symbol ", chart_symbol,
                    "). Existing fills=", fills, "; forwarding from index ", cursor,
                    " (forward-existing=", existing, "). Endpoint=", endpoint})
          : Concat({"Vantle: initialized on ", trade_symbol, ". Existing fills=", fills,
                    "; forwarding from index ", cursor, " (forward-existing=", existing,
                    "). Endpoint=", endpoint});
  // The state changes once everything is built: a call stopped before this
  // point initialises again.
  forwarding.Int<"fill_cursor">() = start;
  call.state.request.Int<"request_in_flight">() = 0;
  call.state.request.Int<"in_flight_fill_index">() = -1;
  forwarding.Int<"initialized">() = 1;
  ClearStartFillCount(forwarding);
  ForgetPlace(forwarding);
  ReportMessage(host, call.os, message.c_str());
  if (!resume.message.empty()) ReportMessage(host, call.os, resume.message.c_str());
}

// Moves the cursor to where DecideStart says forwarding starts instead of
// usual, and reports what the resume record said.
void StartForwarding(const CallContext& call, int32_t usual, int32_t listed) {
  const ResumeStart start = DecideStart(call, usual, listed);
  call.state.forwarding.Int<"fill_cursor">() = *start.cursor;
  ForgetPlace(call.state.forwarding);
  if (!start.message.empty()) ReportMessage(call.host, call.os, start.message.c_str());
}

// The first binding check may see another binding than the initialisation
// did: the trade account often arrives after the chart has loaded. The
// record of the binding that the study forwards for is the one that
// counts, so it is looked up as at a binding change; where it names a
// listed fill before the cursor, the study starts there. Without such a
// record nothing changes and nothing is said.
void ResumeForLateBinding(const CallContext& call, uint32_t hash) {
  const ForwardingState& forwarding = call.state.forwarding;
  int32_t& initial = forwarding.Int<"initial_binding_hash">();
  if (initial == 0) return;
  if (initial != static_cast<int32_t>(hash)) {
    StartForwarding(call, forwarding.Int<"fill_cursor">(), StartFillCount(call));
  }
  // Cleared only once the lookup is done, so that a call stopped by an
  // error before then looks the record up again on the next call.
  initial = 0;
}

// A change of account or symbol means that the host lists a different set
// of fills: start again after the fills listed now (or where the new
// binding's resume record says), and forget the request in flight and the
// position tracker. A change that a stopped call left undone is done again
// on the fills it first saw.
void CheckBinding(const CallContext& call) {
  const ForwarderState& state = call.state;
  const auto hash = static_cast<int32_t>(BindingHash(call.host));
  int32_t& binding_hash = state.forwarding.Int<"binding_hash">();
  if (binding_hash == 0) ResumeForLateBinding(call, static_cast<uint32_t>(hash));
  if (binding_hash != 0 && binding_hash != hash) {
    const int32_t listed = StartFillCount(call);
    ReportMessage(call.host, call.os,
                  Concat({"Vantle: account/symbol binding changed to ", BindingText(call.host),
                          "; re-baselining fill cursor to FillCount=", IntegerText(listed), "."})
                      .c_str());
    state.forwarding.Int<"fill_cursor">() = listed;
    ForgetOnBindingChange(state);
    ForgetPlace(state.forwarding);
    StartForwarding(call, listed, listed);
  }
  binding_hash = hash;
  ClearStartFillCount(state.forwarding);
}

// The first call listed no fills, with "Forward fills that already existed
// at startup" = No: every fill listed later is forwarded, unless the
// resume record says where the study stood in the list that now loads
// (a list that loads after the chart, already trimmed, would otherwise
// be forwarded again or in part lost). Done on the first call that lists
// fills, before any of them is examined.
void StartOnFirstListedFills(const CallContext& call) {
  double& waits = call.state.forwarding.Double<"start_waits_for_fills">();
  if (waits == 0.0) return;
  const ResumeStart start = ResumeFromRecord(call, call.fill_count);
  call.state.forwarding.Int<"fill_cursor">() = start.cursor.value_or(0);
  ForgetPlace(call.state.forwarding);
  waits = 0.0;
  // A record of another binding under the name changes nothing here:
  // every listed fill is forwarded all the same.
  if (start.cursor && !start.message.empty()) {
    ReportMessage(call.host, call.os, start.message.c_str());
  }
}

// The call's one piece of outbound work: the answer of the request in
// flight, a fill, or a position snapshot.
void DoOneStep(const CallContext& call) {
  if (call.state.request.Int<"request_in_flight">() != 0) {
    ProcessInFlightRequest(call);
    return;
  }
  if (!call.state.request.retry().Open(call.now_days)) return;
  if (call.state.forwarding.Int<"fill_cursor">() < call.fill_count) {
    ForwardNextFill(call);
    return;
  }
  EmitPositionSnapshot(call, call.chart);
}

// The work of one enabled call, after the account filter's check: at most
// one piece of outbound work.
void RunEnabledWork(CallContext& call) {
  const HostView host = call.host;
  // The account's match and the position serve the tracker and the
  // snapshot alike: each is read once per call.
  ChartPosition& chart = call.chart;
  chart.account_passes = MatchesAccountFilter(call.account_filter, host.TradeAccount());
  if (chart.account_passes) {
    chart.position = ReadChartPosition(host);
    chart.net = RoundNetPosition(chart.position.quantity);
    TrackExcursion(call, chart);
  }

  if (call.state.forwarding.Int<"initialized">() == 0) {
    InitializeOnFirstCall(call);
    // The place is noted at once: a list that changes before the next
    // call is checked against the fills that the start saw.
    NotePlace(call);
    return;
  }
  if (call.fill_count <= 0) return;
  CheckBinding(call);
  StartOnFirstListedFills(call);
  KeepPlace(call);
  KeepResumeRecord(call);
  DoOneStep(call);
  NotePlace(call);
}

// One call while the Enabled input is Yes; the state line shows what it
// left.
void RunEnabledCall(HostView host, const Platform& os) {
  const std::string_view account_filter = host.InputText(kInputAccountFilter);
  if (CheckAccountFilterChange(host, os, account_filter, ForwarderState(host))) {
    ResumeRecordNameChanged(ForwarderState(host));
  }

  // A host that reports a negative fill count lists no fills.
  CallContext call(host, os, ReadExchangeInputs(host), account_filter,
                   std::max(host.FillCount(), 0), DayCount(host.CurrentTime()));
  RunEnabledWork(call);
  ShowStatusLine(call);
}

}  // namespace

uint32_t& ProcessRecordRefusalsSaid() noexcept {
  // The one piece of state of the process: which kinds of refused record
  // the log file has been told of (bits of a Notice, read atomically).
  alignas(std::atomic_ref<uint32_t>::required_alignment) static uint32_t said = 0;
  return said;
}

void RunStudy(vantle_host* raw_host, const Platform& os) noexcept {
  RunStudy(raw_host, os, ProcessRecordRefusalsSaid());
}

void RunStudy(vantle_host* raw_host, const Platform& os, uint32_t& refusals_said) noexcept {
  const HostRecordCheck check = CheckHostRecord(raw_host);
  if (check.verdict != HostRecordVerdict::kUsable) {
    try {
      SayRecordRefusedOnce(os, check, refusals_said);
    } catch (...) {
      // The line is said on a later call; the record is not to be touched.
    }
    return;
  }
  const HostView host(raw_host);
  try {
    if (host.IsDefaultsCall()) {
      SetStudyDefaults(host);
      return;
    }
    if (!host.InputYesNo(kInputEnabled)) {
      ShowDisabledStatusLine(host);
      return;
    }
    RunEnabledCall(host, os);
  } catch (...) {
    ReportStoppedCall(host, os);
  }
}

}  // namespace vantle
