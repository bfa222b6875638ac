/*
 * Sends the chart's net position to the app when it differs from the last one answered. The
 * decision rests on last_answered_net, which the response handler writes only once a snapshot is
 * accepted or rejected as invalid, so a failed or timed-out request leaves the difference standing
 * and a later call builds a fresh snapshot. The hold's state is only read here. Neither the
 * request in flight nor the retry gate is looked at, so that is left to the caller.
 */
#include "exchange/position_snapshots.h"

#include <cmath>
#include <string>

#include "exchange/reporting.h"
#include "exchange/request.h"
#include "payload/bodies.h"
#include "payload/integer_text.h"
#include "payload/number_text.h"
#include "payload/symbols.h"
#include "payload/text_concat.h"
#include "payload/timestamp_text.h"

namespace vantle {

namespace {

// Builds the snapshot of the chart's net position and hands it to SubmitPost.
void SendPositionSnapshot(const ExchangeCall& call, const ChartPosition& chart) {
  const int32_t net = chart.net;
  const HostView host = call.host;
  const ForwarderState& state = call.state;
  const vantle_position& position = chart.position;

  // Each number is formatted once, for the message, and its JSON form taken
  // from that text for the body.
  const std::string net_text = IntegerText(net);
  // A flat position sends an average of 0, whatever price the host still gives.
  const std::string average_text = NumberText(net != 0 ? position.average_price : 0.0);
  const std::string_view symbol = host.ChartTradeSymbol();
  const std::string instrument =
      call.inputs.normalize_symbol ? NormalizeFuturesSymbol(symbol) : std::string(symbol);
  const std::string timestamp = TimestampText(host.ConvertTime(host.CurrentTime()));
  PositionBodyParts snapshot;
  snapshot.instrument = instrument;
  snapshot.account = host.TradeAccount();
  snapshot.net_position = net_text;
  snapshot.average_price_json = JsonNumberText(average_text);
  snapshot.timestamp = timestamp;
  // Declared outside the branch because the log message below quotes them too.
  std::string high_text, low_text, high_ts, low_ts;
  // The excursion goes only with a flat snapshot and stays pending until one is answered, so a
  // retry carries it again.
  if (net == 0 && state.hold.Int<"excursion_pending">() != 0) {
    high_text = NumberText(state.hold.Double<"hold_high_price">());
    low_text = NumberText(state.hold.Double<"hold_low_price">());
    high_ts = TimestampText(HostDateTimeFromDayCount(state.hold.Double<"hold_high_time">()));
    low_ts = TimestampText(HostDateTimeFromDayCount(state.hold.Double<"hold_low_time">()));
    snapshot.has_excursion = true;
    snapshot.high_price_json = JsonNumberText(high_text);
    snapshot.high_ts = high_ts;
    snapshot.low_price_json = JsonNumberText(low_text);
    snapshot.low_ts = low_ts;
    snapshot.partial = state.hold.Int<"excursion_partial">() != 0;
  }
  const std::string body = BuildPositionBody(snapshot);

  if (snapshot.has_excursion) {
    ReportVerbose(host, call.os,
                  Concat({"Vantle: emitting position snapshot (net=", net_text,
                          ", avg=", average_text, ", ts=", timestamp, ") with ",
                          snapshot.partial ? "PARTIAL " : "", "hold excursion [high=", high_text,
                          " @ ", high_ts, ", low=", low_text, " @ ", low_ts, "]."})
                      .c_str(),
                  call.inputs.verbose);
  } else {
    ReportVerbose(host, call.os,
                  Concat({"Vantle: emitting position snapshot (net=", net_text,
                          ", avg=", average_text, ", ts=", timestamp, ")."})
                      .c_str(),
                  call.inputs.verbose);
  }
  // net becomes in_flight_net and, once answered, last_answered_net, so it must be the value in
  // the body.
  SubmitPost(call, RequestKind::position, body.c_str(), net);
}

}  // namespace

void EmitPositionSnapshot(const ExchangeCall& call, const ChartPosition& chart) {
  if (!chart.account_passes) return;
  // A NaN quantity rounds to net 0 and would otherwise be sent as a flat position.
  if (std::isnan(chart.position.quantity)) return;  // no snapshot from a reading that says nothing
  const ForwarderState& state = call.state;
  // snapshot_answered tells an answered net of 0 from no answer yet. Only the net counts: going
  // from 2 to 3 sends, a new average price at 2 does not.
  if (state.snapshots.Int<"snapshot_answered">() != 0 &&
      state.snapshots.Int<"last_answered_net">() == chart.net)
    return;
  SendPositionSnapshot(call, chart);
}

}  // namespace vantle
