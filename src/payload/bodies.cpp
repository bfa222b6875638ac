#include "payload/bodies.h"

#include "payload/json_string.h"

namespace vantle {

namespace {

// Appends "name":"<text escaped>" after the given opening (a '{' or a ',').
void AppendTextMember(std::string& body, std::string_view opening, std::string_view name,
                      std::string_view text) {
  body += opening;
  body += '"';
  body += name;
  body += "\":\"";
  AppendJsonEscaped(body, text);
  body += '"';
}

// Appends ,"name":<json> for a number's JSON text.
void AppendNumberMember(std::string& body, std::string_view name, std::string_view json) {
  body += ",\"";
  body += name;
  body += "\":";
  body += json;
}

}  // namespace

std::string BuildFillBody(const FillBodyParts& fill) {
  std::string body;
  AppendTextMember(body, "{", "fill_id", fill.fill_id);
  AppendTextMember(body, ",", "instrument", fill.instrument);
  AppendTextMember(body, ",", "account", fill.account);
  AppendTextMember(body, ",", "side", fill.side);
  // Numbers go in unquoted and unescaped, so the caller's text must already be valid JSON.
  AppendNumberMember(body, "size", fill.size);
  AppendNumberMember(body, "price", fill.price_json);
  AppendTextMember(body, ",", "timestamp", fill.timestamp);
  body += '}';
  return body;
}

std::string BuildPositionBody(const PositionBodyParts& snapshot) {
  std::string body;
  AppendTextMember(body, "{", "instrument", snapshot.instrument);
  AppendTextMember(body, ",", "account", snapshot.account);
  AppendNumberMember(body, "net_position", snapshot.net_position);
  AppendNumberMember(body, "average_price", snapshot.average_price_json);
  if (snapshot.has_excursion) {
    // Written by hand because high_price is the object's first member and AppendNumberMember would
    // put a comma before it.
    body += ",\"excursion\":{\"high_price\":";
    body += snapshot.high_price_json;
    AppendTextMember(body, ",", "high_ts", snapshot.high_ts);
    AppendNumberMember(body, "low_price", snapshot.low_price_json);
    AppendTextMember(body, ",", "low_ts", snapshot.low_ts);
    // Left out when false, so a missing member means false.
    if (snapshot.partial) body += ",\"partial\":true";
    body += '}';
  }
  AppendTextMember(body, ",", "timestamp", snapshot.timestamp);
  body += '}';
  return body;
}

}  // namespace vantle
