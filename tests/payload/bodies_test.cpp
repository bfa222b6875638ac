/*
 * Checks the JSON text built from fill and position records. Whole expected strings fix the member
 * order, the spacing and the number form, while the round trips build a body, lift it to UTF-8,
 * parse it and compare its members with the record it came from. The round-trip helpers look at
 * the parse result before they read members, since reading a missing one throws. The Example
 * functions supply the records that the tests then alter, so a new value in one of them also
 * changes the expected strings.
 */
#include "payload/bodies.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <limits>
#include <nlohmann/json.hpp>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "payload/number_text.h"
#include "support/body_records.h"

namespace vantle::testing {
namespace {

using Json = nlohmann::ordered_json;  // keeps the members in the order of the text

// The bodies pass bytes 0x80 to 0xFF through unchanged, and those need not
// form valid UTF-8, while the parser accepts nothing else. So before parsing
// each such byte is lifted to the UTF-8 form of the code point with the same
// value (reading the body as Latin-1), and the string members are lowered
// back afterwards. The mapping is one to one and leaves every ASCII byte,
// and with them the whole JSON structure, as it is; so the parser still
// judges every quote, backslash, escape and control byte of the body, and
// the member texts come back byte for byte.
std::string LiftLatin1(std::string_view bytes) {
  std::string text;
  for (const char c : bytes) {
    // Plain char may be signed; without the cast a byte such as 0xE9 would be negative, pass the
    // test below 0x80 and be copied as if it were ASCII.
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      text.push_back(c);
    } else {
      // The byte's top two bits go in the lead byte and the low six in the next: 0xE9 gives 0xC0 |
      // 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
      text.push_back(static_cast<char>(0xC0 | (byte >> 6)));
      text.push_back(static_cast<char>(0x80 | (byte & 0x3F)));
    }
  }
  return text;
}

// Undoes LiftLatin1 on a text the parser has already decoded, so escapes such as \n are single
// bytes by now and the result can be compared with the record's own text. An unexpected lead byte
// is reported without ending the test, as a function that returns a value cannot use ASSERT.
std::string LowerLatin1(const std::string& text) {
  std::string bytes;
  for (size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte < 0x80) {
      bytes.push_back(text[i]);
    } else {
      // Every code point of a lifted text is below 0x100: two bytes C2 or C3.
      EXPECT_TRUE((byte == 0xC2 || byte == 0xC3) && i + 1 < text.size()) << "code point above 0xFF";
      // The check above does not stop the function, so a lead byte at the very end must leave the
      // loop before the next byte is read.
      if (i + 1 >= text.size()) break;
      // C3 A9 gives (3 << 6) | 0x29 = 0xE9, and ++i steps over the second byte.
      bytes.push_back(
          static_cast<char>(((byte & 0x03) << 6) | (static_cast<unsigned char>(text[++i]) & 0x3F)));
    }
  }
  return bytes;
}

// The parsed body; a discarded value when the body is not valid JSON.
Json ParseBody(const std::string& body) { return Json::parse(LiftLatin1(body), nullptr, false); }

std::string TextMember(const Json& object, const char* key) {
  return LowerLatin1(object.at(key).get<std::string>());
}

// The order is that of the body because Json is ordered_json; the plain json type sorts its keys
// and would hide a misplaced member.
std::vector<std::string> Keys(const Json& object) {
  std::vector<std::string> keys;
  for (const auto& item : object.items()) keys.push_back(item.key());
  return keys;
}

// The value that the parser reads from the number's text, or null.
Json ExpectedNumber(double value) { return Json::parse(JsonNumberText(NumberText(value))); }

FillRecord ExampleFill() {
  FillRecord fill;
  fill.fill_id = "SC:Sim1:1234:7";
  fill.instrument = "NQ 06-26";
  fill.account = "Sim1";
  fill.side = "buy";
  fill.size = 2;
  fill.price = 21543.25;
  fill.timestamp = "2026-03-15T14:30:05.123Z";
  return fill;
}

PositionRecord ExampleSnapshot() {
  PositionRecord snapshot;
  snapshot.instrument = "NQ 06-26";
  snapshot.account = "Sim1";
  snapshot.net_position = 2;
  snapshot.average_price = 21543.25;
  snapshot.timestamp = "2026-03-15T14:31:00.000Z";
  return snapshot;
}

// A closed position: size and average price are 0 and the excursion is set. The low comes before
// the high in time, and the four values all differ, so a swapped price or time shows in the body.
PositionRecord ExampleFlatSnapshot(bool partial) {
  PositionRecord snapshot = ExampleSnapshot();
  snapshot.net_position = 0;
  snapshot.average_price = 0;
  snapshot.timestamp = "2026-03-15T14:45:00.000Z";
  snapshot.excursion = ExcursionRecord{21560.5, "2026-03-15T14:40:12.250Z", 21530,
                                       "2026-03-15T14:35:01.004Z", partial};
  return snapshot;
}

TEST(BuildFillBody, KnownBodies) {
  FillRecord empty;
  empty.side = "sell";
  empty.size = 1;
  empty.price = 0;

  // One record for each kind of change on the way to text: the quote and the backslash get a
  // backslash, the tab becomes \t, the size keeps its sign and 1/3 is rounded to ten digits,
  // 0.3333333333.
  FillRecord quoted = ExampleFill();
  quoted.fill_id = "A\"1\\2";
  quoted.account = "Sim\t1";
  quoted.side = "sell";
  quoted.size = -3;
  quoted.price = 1.0 / 3.0;

  const struct {
    FillRecord fill;
    std::string body;
  } cases[] = {
      {ExampleFill(),
       R"({"fill_id":"SC:Sim1:1234:7","instrument":"NQ 06-26","account":"Sim1","side":"buy","size":2,)"
       R"("price":21543.25,"timestamp":"2026-03-15T14:30:05.123Z"})"},
      {empty,
       R"({"fill_id":"","instrument":"","account":"","side":"sell","size":1,"price":0,"timestamp":""})"},
      {quoted,
       R"({"fill_id":"A\"1\\2","instrument":"NQ 06-26","account":"Sim\t1","side":"sell","size":-3,)"
       R"("price":0.3333333333,"timestamp":"2026-03-15T14:30:05.123Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(FillBodyOf(c.fill), c.body);
  // Here size and price come as texts and must land in the body without quotes, giving the same
  // bytes as the record with the numbers 2 and 21543.25.
  EXPECT_EQ(BuildFillBody({"SC:Sim1:1234:7", "NQ 06-26", "Sim1", "buy", "2", "21543.25",
                           "2026-03-15T14:30:05.123Z"}),
            cases[0].body);
  EXPECT_EQ(cases[0].body.size(), 147u);
}

TEST(BuildPositionBody, KnownBodies) {
  PositionRecord short_one = ExampleSnapshot();
  short_one.net_position = -1;
  short_one.average_price = 21543.75;

  // The two flat cases differ in partial alone: true adds the member at the end of the excursion,
  // false leaves it out instead of writing false. The timestamp stays last, after the excursion.
  const struct {
    PositionRecord snapshot;
    std::string body;
  } cases[] = {
      {ExampleSnapshot(),
       R"({"instrument":"NQ 06-26","account":"Sim1","net_position":2,"average_price":21543.25,)"
       R"("timestamp":"2026-03-15T14:31:00.000Z"})"},
      {short_one,
       R"({"instrument":"NQ 06-26","account":"Sim1","net_position":-1,"average_price":21543.75,)"
       R"("timestamp":"2026-03-15T14:31:00.000Z"})"},
      {ExampleFlatSnapshot(true),
       R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":0,)"
       R"("excursion":{"high_price":21560.5,"high_ts":"2026-03-15T14:40:12.250Z","low_price":21530,)"
       R"("low_ts":"2026-03-15T14:35:01.004Z","partial":true},"timestamp":"2026-03-15T14:45:00.000Z"})"},
      {ExampleFlatSnapshot(false),
       R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":0,)"
       R"("excursion":{"high_price":21560.5,"high_ts":"2026-03-15T14:40:12.250Z","low_price":21530,)"
       R"("low_ts":"2026-03-15T14:35:01.004Z"},"timestamp":"2026-03-15T14:45:00.000Z"})"},
  };
  for (const auto& c : cases) EXPECT_EQ(PositionBodyOf(c.snapshot), c.body);
}

std::string EveryByte() {
  std::string text;
  // The counter is an int because an unsigned char would wrap from 255 to 0 and the loop would not
  // end.
  for (int byte = 0; byte < 256; ++byte) text.push_back(static_cast<char>(byte));
  return text;
}

// A failed ASSERT leaves this helper but not the test that called it, so a loop over many records
// goes on to the next one.
void ExpectFillRoundTrip(const FillRecord& fill) {
  const std::string body = FillBodyOf(fill);
  const Json parsed = ParseBody(body);
  ASSERT_FALSE(parsed.is_discarded()) << body;
  ASSERT_TRUE(parsed.is_object());
  EXPECT_EQ(Keys(parsed), (std::vector<std::string>{"fill_id", "instrument", "account", "side",
                                                    "size", "price", "timestamp"}));
  EXPECT_EQ(TextMember(parsed, "fill_id"), fill.fill_id);
  EXPECT_EQ(TextMember(parsed, "instrument"), fill.instrument);
  EXPECT_EQ(TextMember(parsed, "account"), fill.account);
  EXPECT_EQ(TextMember(parsed, "side"), fill.side);
  EXPECT_EQ(parsed.at("size").get<int64_t>(), fill.size);
  // The body carries a rounded price, so it is compared with the parsed form of that same number
  // text: for 1/3 both sides are 0.3333333333, which is not equal to fill.price. A price without a
  // number form gives null on both sides.
  EXPECT_EQ(parsed.at("price"), ExpectedNumber(fill.price));
  EXPECT_EQ(TextMember(parsed, "timestamp"), fill.timestamp);
}

void ExpectPositionRoundTrip(const PositionRecord& snapshot) {
  const std::string body = PositionBodyOf(snapshot);
  const Json parsed = ParseBody(body);
  ASSERT_FALSE(parsed.is_discarded()) << body;
  ASSERT_TRUE(parsed.is_object());
  std::vector<std::string> keys{"instrument", "account", "net_position", "average_price"};
  if (snapshot.excursion.has_value()) keys.push_back("excursion");
  keys.push_back("timestamp");
  EXPECT_EQ(Keys(parsed), keys);
  EXPECT_EQ(TextMember(parsed, "instrument"), snapshot.instrument);
  EXPECT_EQ(TextMember(parsed, "account"), snapshot.account);
  EXPECT_EQ(parsed.at("net_position").get<int64_t>(), snapshot.net_position);
  EXPECT_EQ(parsed.at("average_price"), ExpectedNumber(snapshot.average_price));
  EXPECT_EQ(TextMember(parsed, "timestamp"), snapshot.timestamp);
  if (!snapshot.excursion.has_value()) return;
  const ExcursionRecord& excursion = *snapshot.excursion;
  const Json& object = parsed.at("excursion");
  std::vector<std::string> excursion_keys{"high_price", "high_ts", "low_price", "low_ts"};
  if (excursion.partial) excursion_keys.push_back("partial");
  EXPECT_EQ(Keys(object), excursion_keys);
  EXPECT_EQ(object.at("high_price"), ExpectedNumber(excursion.high_price));
  EXPECT_EQ(TextMember(object, "high_ts"), excursion.high_ts);
  EXPECT_EQ(object.at("low_price"), ExpectedNumber(excursion.low_price));
  EXPECT_EQ(TextMember(object, "low_ts"), excursion.low_ts);
  if (excursion.partial) {
    EXPECT_EQ(object.at("partial"), Json(true));
  }
}

TEST(Bodies, HostileTextsStayValidJsonAndComeBackByteForByte) {
  const std::string texts[] = {
      EveryByte(),    "",
      "\"",           "\\",
      "\"\"\\\\\"",   "\\u0041",
      "}{\"x\":1}",   std::string(1, '\0'),
      "\x80\xff\xc3", "NQ 06-26 \xc3\xa9",
      "\x1f\x7f/",
  };
  for (const std::string& text : texts) {
    FillRecord fill = ExampleFill();
    fill.fill_id = fill.instrument = fill.account = fill.side = fill.timestamp = text;
    ExpectFillRoundTrip(fill);

    PositionRecord snapshot = ExampleFlatSnapshot(true);
    snapshot.instrument = snapshot.account = snapshot.timestamp = text;
    snapshot.excursion->high_ts = snapshot.excursion->low_ts = text;
    ExpectPositionRoundTrip(snapshot);
  }
}

// Valid UTF-8 reaches the app as it is, readable by a strict parser as it
// stands.
TEST(Bodies, Utf8TextsParseWithoutLifting) {
  FillRecord fill = ExampleFill();
  fill.account = "Konto \xc3\xa9t\xc3\xa9 \xe2\x80\x94 \xf0\x9f\x93\x88";
  const Json parsed = Json::parse(FillBodyOf(fill), nullptr, false);
  ASSERT_FALSE(parsed.is_discarded());
  EXPECT_EQ(parsed.at("account").get<std::string>(), fill.account);
}

TEST(Bodies, RandomRecordsStayValidJson) {
  std::mt19937_64 random(147);
  std::uniform_int_distribution<int> length(0, 24);
  std::uniform_int_distribution<int> byte(0, 255);
  auto random_text = [&] {
    std::string text(static_cast<size_t>(length(random)), '\0');
    for (char& c : text) c = static_cast<char>(byte(random));
    return text;
  };
  auto random_double = [&] { return std::bit_cast<double>(random()); };  // non-finite ones included
  for (int i = 0; i < 2000; ++i) {
    FillRecord fill{random_text(),
                    random_text(),
                    random_text(),
                    random_text(),
                    static_cast<int64_t>(random()),
                    random_double(),
                    random_text()};
    ExpectFillRoundTrip(fill);

    PositionRecord snapshot;
    snapshot.instrument = random_text();
    snapshot.account = random_text();
    snapshot.net_position = static_cast<int32_t>(random());
    snapshot.average_price = random_double();
    snapshot.timestamp = random_text();
    // Odd rounds have no excursion; of the even ones 0, 4, 8 are partial and 2, 6, 10 are not, so
    // all three shapes of the body occur.
    if (i % 2 == 0)
      snapshot.excursion = ExcursionRecord{random_double(), random_text(), random_double(),
                                           random_text(), i % 4 == 0};
    ExpectPositionRoundTrip(snapshot);
  }
}

// JSON has no infinities or NaN: such a price is written as null, so that
// the body stays readable and the app can reject it as invalid.
TEST(Bodies, PricesWithoutANumberFormAreWrittenAsNull) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();

  FillRecord fill = ExampleFill();
  fill.price = nan;
  EXPECT_EQ(
      FillBodyOf(fill),
      R"({"fill_id":"SC:Sim1:1234:7","instrument":"NQ 06-26","account":"Sim1","side":"buy","size":2,)"
      R"("price":null,"timestamp":"2026-03-15T14:30:05.123Z"})");
  for (const double price : {inf, -inf, -nan}) {
    fill.price = price;
    const Json parsed = ParseBody(FillBodyOf(fill));
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_TRUE(parsed.at("price").is_null());
  }

  // The largest doubles have a ten-digit text beyond the double range,
  // which no reader can hold.
  for (const double price :
       {std::numeric_limits<double>::max(), -std::numeric_limits<double>::max()}) {
    // To ten digits 1.7976931348623157e+308 becomes 1.797693135e+308, which is more than a double
    // can hold, so a finite price must give null here too.
    fill.price = price;
    const Json parsed = ParseBody(FillBodyOf(fill));
    ASSERT_FALSE(parsed.is_discarded());
    EXPECT_TRUE(parsed.at("price").is_null());
  }

  // The members stay in place with null as their value, and the texts beside them are unaffected.
  PositionRecord snapshot = ExampleFlatSnapshot(false);
  snapshot.average_price = inf;
  snapshot.excursion->high_price = -inf;
  snapshot.excursion->low_price = nan;
  EXPECT_EQ(
      PositionBodyOf(snapshot),
      R"({"instrument":"NQ 06-26","account":"Sim1","net_position":0,"average_price":null,)"
      R"("excursion":{"high_price":null,"high_ts":"2026-03-15T14:40:12.250Z","low_price":null,)"
      R"("low_ts":"2026-03-15T14:35:01.004Z"},"timestamp":"2026-03-15T14:45:00.000Z"})");
}

}  // namespace
}  // namespace vantle::testing
