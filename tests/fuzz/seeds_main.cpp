// Writes the seed corpora of the fuzz targets from the documented
// examples, one file per example, into <corpus folder>/<target>/:
//   vantle_fuzz_seeds tests/fuzz/corpus
// The structured inputs are written with the same format (fuzz_bytes.h,
// study_call_input.h) that the targets read. Files of the same name are
// overwritten; files that the folders hold besides (inputs of findings)
// are left alone.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>

#include "fuzz_bytes.h"
#include "study_call_input.h"

namespace {

using vantle::fuzz::ByteWriter;
namespace fs = std::filesystem;

// Set once by main before the first seed function runs and read by each Write. While it is empty,
// g_root / target is just the target name, and the folders would appear under the working
// directory.
fs::path g_root;

// The file name is "seed-" plus name, so a name must be used once per target, or the later seed
// replaces the earlier. The bytes arrive as a view with its own length and may hold NULs, but a
// plain literal turned into a view ends at its first NUL. Seeds with NULs inside are therefore
// written as std::string literals with the s suffix.
void Write(std::string_view target, std::string_view name, std::string_view bytes) {
  const fs::path folder = g_root / target;
  fs::create_directories(folder);
  // Binary mode keeps the bytes as given. In text mode Windows would write each "\n" as "\r\n" and
  // change the seeds about line breaks and control bytes.
  std::ofstream file(folder / ("seed-" + std::string(name)), std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

using namespace std::string_literals;

void DiscoverySeeds() {
  constexpr std::string_view t = "discovery_scanner";
  Write(t, "both", R"({"base_url":"http://127.0.0.1:8765","token":"tok-abc"})");
  Write(t, "token-first", R"({"token":"tok-abc","base_url":"http://127.0.0.1:8765","pid":4242})");
  Write(t, "spacing",
        "{\r\n  \"base_url\" :\t \"http://127.0.0.1:8765\",\r\n  \"token\"\r\n:\r\n\"t\"\r\n}\r\n");
  Write(t, "empty-value", R"({"base_url":"","token":""})");
  Write(t, "null-token", R"({"token":null,"base_url":"http://127.0.0.1:8765"})");
  Write(t, "number-token", R"({"token":12345,"base_url":"http://x"})");
  // The same key twice, then the key's text as a value before the real key, then names that only
  // end in "token" or differ from it in case. Each gives a scanner that searches for the text a
  // wrong place to stop.
  Write(t, "twice", R"({"token":"first","token":"second"})");
  Write(t, "key-as-value", R"({"name":"token","token":"real"})");
  Write(t, "longer-name", R"({"access_token":"a","Token":"b","token":"c"})");
  // In a raw literal the backslashes stay in the file, so \n here is the two characters of a JSON
  // escape and not a line feed.
  Write(t, "escapes", R"({"token":"a\"b\/c\\d\ne\rf\tg","base_url":"http:\/\/127.0.0.1:8765"})");
  Write(t, "unicode-escape", R"({"token":"\u00e9\b\f"})");
  Write(t, "unterminated", R"({"base_url":"http://127.0.0.1:8765","token":"abc)");
  Write(t, "trailing-backslash", "{\"token\":\"abc\\");
  // Two valid UTF-8 characters, of two and three bytes, followed by 0xFF, a byte that UTF-8 never
  // contains.
  Write(t, "non-ascii", "{\"token\":\"t\xC3\xA9\xE2\x80\x94\xFF\"}");
  Write(t, "bom", "\xEF\xBB\xBF{\"base_url\":\"http://127.0.0.1:8765\",\"token\":\"t\"}");
  // ASCII characters each followed by a NUL, behind a little-endian byte order mark. Without the s
  // suffix the seed would end after three bytes, at the NUL behind the brace.
  Write(t, "utf16", "\xFF\xFE{\0\"\0t\0o\0k\0e\0n\0\"\0:\0\"\0x\0\"\0}\0"s);
  Write(t, "pattern-at-end", "{\"token\"");
  // The NUL after the comma is part of the input. As a plain literal this would stop there, after
  // 16 bytes, and lose the quote, the backslash and the control byte that follow.
  Write(t, "round-trip", "{\"base_url\":\"x\",\0va\"lue\\\x01"s);
}

void ResumeRecordSeeds() {
  constexpr std::string_view t = "resume_record";
  Write(t, "record", "{\"binding\":\"Sim1|NQM26\",\"index\":3,\"fill_id\":\"SC:Sim1:702:3\"}\n");
  // The doubled backslashes leave JSON escapes in the record, while the last \n is a real line
  // feed that ends it. The index is the largest value of a signed 32-bit number; the seed
  // index-too-large holds the next one, 2147483648.
  Write(
      t, "escapes",
      "{\"binding\":\"a\\\"b\\\\c|\\u0001\\n\xE2\x80\x94\",\"index\":2147483647,\"fill_id\":\"\"}\n");
  Write(
      t, "settled",
      "{\"binding\":\"Sim1|NQM26\",\"index\":5,\"fill_id\":\"SC:Sim1:705:5\",\"settled\":true}\n");
  Write(t, "leading-zero", "{\"binding\":\"Sim1|NQM26\",\"index\":03,\"fill_id\":\"x\"}\n");
  Write(t, "index-too-large",
        "{\"binding\":\"Sim1|NQM26\",\"index\":2147483648,\"fill_id\":\"x\"}\n");
  Write(t, "truncated", "{\"binding\":\"Sim1|NQM26\",\"ind");
  Write(t, "other-escape", "{\"binding\":\"Sim1\\/NQM26\",\"index\":1,\"fill_id\":\"\\u00e9\"}\n");
  // The literal is split because a hex escape takes every hex digit that follows: in one piece,
  // \x7F would swallow the E of ELF. The s suffix applies to the joined literal and keeps its two
  // NULs, eight bytes in all.
  Write(t, "binary",
        "\x7F"
        "ELF\0\0\x01\xFF"s);
}

void ResponseSeeds() {
  constexpr std::string_view t = "response_classifier";
  Write(t, "accepted", R"({"status":"accepted","fill_id":"SC:Sim1:1234:7"})");
  Write(t, "reconciled", R"({"status":"reconciled"})");
  Write(t, "invalid-fill", R"({"status":"invalid_fill","detail":"size must be positive"})");
  Write(t, "invalid-position", R"({"status":"invalid_position"})");
  Write(t, "error-unauthorized", R"({"error":"unauthorized"})");
  Write(t, "status-unauthorized", R"({"status":"unauthorized"})");
  // The same words under other keys, in capitals, inside a longer text and next to a contradicting
  // word. They separate reading the status field from merely finding a word somewhere in the
  // answer.
  Write(t, "result-accepted", R"({"result":"accepted"})");
  Write(t, "capitals", R"({"status":"ACCEPTED"})");
  Write(t, "detail-accepted", R"({"status":"error","detail":"not accepted"})");
  Write(t, "accepted-and-invalid", R"({"status":"accepted","warning":"invalid_fill"})");
  Write(t, "html", "<html><body>503 Service Unavailable</body></html>");
  Write(t, "plain", "connection refused");
  // Answers as messages quote them: echoed headers, line breaks, a cut.
  Write(t, "echo-bearer",
        "<html>503; request had Authorization: Bearer tok-SECRET-4f9a</html>\r\n");
  Write(t, "echo-bearer-lower",
        R"({"status":"invalid_fill","detail":"authorization: bearer abc.def/+="})");
  Write(t, "forged-line", "x\n2026-03-15T14:30:05Z  Vantle: fill #0 accepted by Vantle.\t\x01\x7f");
  // The euro sign takes bytes 510 to 512, counted from 0, and the four-byte character after it 513
  // to 516. A cut after 511 or 512 bytes thus falls inside the first, and one after 514 to 516
  // bytes inside the second.
  Write(t, "long-utf8-cut", std::string(510, 'e') + "\xE2\x82\xAC\xF0\x9F\x98\x80 tail");
}

void SymbolSeeds() {
  constexpr std::string_view t = "futures_symbol";
  const char* symbols[] = {"NQM26",     "nqm26",      "ESZ5",      "CLF2027",      "NQM026",
                           "6EH26",     "F.US.EPH26", "NQM26.CME", "ESU25.CME.X1", "CL.F27.NQM26",
                           ".NQM26",    "NQM26.",     "NQ M26",    "NQ26",         "NQ 06-26",
                           "NQM26-CME", "NQA26",      "M26",       "2026",         "ZN.H26",
                           "ES.Z25.X",  "AAPL",       "BTCUSD",    " AAPL ",       "",
                           "   "};
  int i = 0;
  // The number in the name is the position in the list, so "NQM26" is symbol-0 and the empty
  // string, an empty file, is symbol-24. An entry put in the middle renames all that come after
  // it; new ones go at the end to keep the names stable.
  for (const char* symbol : symbols) Write(t, "symbol-" + std::to_string(i++), symbol);
  // Every month code, in both cases: the compiler may turn the month
  // lookup into a table, which gives the fuzzer no edge per code to find.
  for (const char code : std::string_view("FGHJKMNQUVXZ")) {
    Write(t, std::string("month-") + code, std::string("ES") + code + "5");
    // The subtraction and addition move the letter to lower case: 'F' (70) - 65 + 97 gives 'f'
    // (102), hence "esf25" beside "ESF5" above, which also varies the number of year digits. The
    // word "lower" in the name keeps the two files apart on file systems that ignore case.
    Write(t, std::string("month-lower-") + code,
          std::string("es") + static_cast<char>(code - 'A' + 'a') + "25");
  }
  Write(t, "trimmed", " NQM26\r\n");
  Write(t, "tabs", "\tGCQ26\t");
  Write(t, "id-given", "NQM26\0E12345\0Sim1"s);
  // Two NULs in a row leave the middle text empty. The last eight bytes, read as two little-endian
  // 32-bit numbers, are 1234 and 7, the same numbers as in the id SC:Sim1:1234:7 of other seeds.
  Write(t, "id-composed", "NQM26\0\0Sim1\xD2\x04\0\0\x07\0\0\0"s);
  Write(t, "id-empty-account", "NQM26\0\0"s);
}

void AccountFilterSeeds() {
  constexpr std::string_view t = "account_filter";
  const char* cases[][2] = {
      {"", "Sim1"},
      {" ", "Sim1"},
      {"Sim1, Acct-7 ,live", " LIVE "},
      {"Sim1, Acct-7 ,live", "Acct-70"},
      {"Sim1, Acct-7 ,live", "Acct-7/A"},
      {"Sim1", "Sim101"},
      {"Sim1", "sim1-A"},
      {"Sim1", "SIM1"},
      {"Sim1", "Sim1 - Live"},
      {"Sim1", "Sim1.x"},
      {"Sim1", "Sim1_x"},
      {"Sim1", "Sim10"},
      {"Sim1", "Sim"},
      {"Sim1", ""},
      {",, ,", "x"},
      {"Sim1,", "Sim2"},
      {"Sim1", "Sim1\xC3\xA9"},
      {"\tSim1\v\f,\rLive\n", "live"},
  };
  int i = 0;
  for (const auto& [filter, account] : cases) {
    // One NUL separates filter and account, so {"Sim1", ""} becomes five bytes ending in NUL. The
    // filter must become a std::string first: adding '\0' to a char pointer would add zero to the
    // address and no separator.
    Write(t, "case-" + std::to_string(i++), std::string(filter) + '\0' + account);
  }
}

void JsonEscapeSeeds() {
  constexpr std::string_view t = "json_escape";
  Write(t, "empty", "");
  Write(t, "named", "\"\\\t\b\f\n\r");
  Write(t, "control", "\x01\x0B\x1F\0"s);
  Write(t, "unchanged", "\x7F/\xC3\xA9");
  Write(t, "symbol", "NQ 06-26");
  Write(t, "fill-id", "A\"1\\2");
  // A lead byte without its continuation byte, an encoded surrogate, which UTF-8 forbids, and two
  // bytes that occur in no valid UTF-8.
  Write(t, "invalid-utf8", "\xC3\x28\xED\xA0\x80\xF5\xFF");
}

void NumberSeeds() {
  constexpr std::string_view t = "number_text";
  // Besides ordinary prices, the list holds both zeros, which compare equal but differ in sign,
  // neighbours on either side of a change in digit count (9999999999 and 10000000000), the
  // smallest normal and subnormal numbers, and the values that are not finite, for which JSON has
  // no number.
  const double values[] = {21543.25,      4500.5,          5.0,           0.0,
                           -0.0,          -3.75,           0.1,           1.1,
                           1.0 / 3,       19876.123456789, 123456.789012, 9999999999.0,
                           10000000000.0, 12345678901.0,   0.0001,        0.00001,
                           DBL_MAX,       -DBL_MAX,        DBL_MIN,       5e-324,
                           INFINITY,      -INFINITY,       NAN,           1.7976931345e308,
                           0.5,           1.4999,          2.5,           0.49};
  int i = 0;
  for (const double value : values)
    Write(t, "double-" + std::to_string(i++), ByteWriter().Number(value).bytes());
  const int64_t integers[] = {0, -5, std::numeric_limits<int64_t>::max(),
                              std::numeric_limits<int64_t>::min(), 3982746605123456};
  // The count starts again because the integers have their own name prefix: the first is
  // integer-0, beside double-0.
  i = 0;
  for (const int64_t value : integers)
    Write(t, "integer-" + std::to_string(i++), ByteWriter().Number(value).bytes());
}

void DateSeeds() {
  constexpr std::string_view t = "date_time";
  const int64_t values[] = {0,
                            2209161600000000,
                            3155846399999999,
                            3161030399999000,
                            3918360600000000,
                            3982746605123456,
                            3982746605999999,
                            5227200000500,
                            5270400000000,
                            255611462399999999,
                            -129600000000,
                            std::numeric_limits<int64_t>::max(),
                            std::numeric_limits<int64_t>::min()};
  int i = 0;
  for (const int64_t value : values)
    Write(t, "time-" + std::to_string(i++), ByteWriter().Number(value).bytes());
  // Day numbers in the low half: 0001-01-01 and 9999-12-31.
  Write(t, "day-first", ByteWriter().Number(int32_t{-693593}).Number(int32_t{0}).bytes());
  // The zero is the upper half, which makes the two 32-bit numbers as long as the single int64 of
  // the time seeds. From -693593 to 2958465, both included, are 3652059 days, exactly the years 1
  // to 9999.
  Write(t, "day-last", ByteWriter().Number(int32_t{2958465}).Number(int32_t{0}).bytes());
}

void BodySeeds() {
  constexpr std::string_view fill = "fill_body";
  // Nothing in the bytes names a field, so the order of the calls is the format: id, instrument,
  // account, side, time stamp, size, price. The braces give each number its type, and that has to
  // match what the target reads: int64_t for a fill's size, int32_t for a net position.
  Write(fill, "example",
        ByteWriter()
            .Text("SC:Sim1:1234:7")
            .Text("NQ 06-26")
            .Text("Sim1")
            .Text("buy")
            .Text("2026-03-15T14:30:05.123Z")
            .Number(int64_t{2})
            .Number(21543.25)
            .bytes());
  Write(fill, "empty",
        ByteWriter()
            .Text("")
            .Text("")
            .Text("")
            .Text("sell")
            .Text("")
            .Number(int64_t{1})
            .Number(0.0)
            .bytes());
  Write(fill, "escapes",
        ByteWriter()
            .Text("A\"1\\2")
            .Text("NQ\x01")
            .Text("Sim\t1")
            .Text("buy")
            .Text("\xC3\xA9\xFF")
            .Number(std::numeric_limits<int64_t>::max())
            .Number(-0.0)
            .bytes());
  Write(fill, "not-finite",
        ByteWriter()
            .Text("E1")
            .Text("ES")
            .Text("A")
            .Text("sell")
            .Text("t")
            .Number(int64_t{1})
            .Number(NAN)
            .bytes());

  constexpr std::string_view position = "position_body";
  // The Bool after the average price tells whether an excursion follows. False ends the input
  // here; the next two seeds pass true and go on with high price and time, low price and time, and
  // a last Bool that marks the excursion as partial.
  Write(position, "example",
        ByteWriter()
            .Text("NQ 06-26")
            .Text("Sim1")
            .Text("2026-03-15T14:31:00.000Z")
            .Number(int32_t{2})
            .Number(21543.25)
            .Bool(false)
            .bytes());
  Write(position, "excursion",
        ByteWriter()
            .Text("NQ 06-26")
            .Text("Sim1")
            .Text("2026-03-15T14:45:00.000Z")
            .Number(int32_t{0})
            .Number(0.0)
            .Bool(true)
            .Number(21560.5)
            .Text("2026-03-15T14:40:12.250Z")
            .Number(21530.0)
            .Text("2026-03-15T14:35:01.004Z")
            .Bool(true)
            .bytes());
  Write(position, "complete",
        ByteWriter()
            .Text("NQ 06-26")
            .Text("Sim1")
            .Text("2026-03-15T14:45:00.000Z")
            .Number(int32_t{-1})
            .Number(INFINITY)
            .Bool(true)
            .Number(21560.5)
            .Text("\"\\")
            .Number(DBL_MAX)
            .Text("\x7F\x80")
            .Bool(false)
            .bytes());
}

// ---- scenarios of whole calls ----

class Script {
 public:
  // One step holds one to four calls, stored as the count less one, because the target reads the
  // byte modulo 4 and adds 1. Call(5) writes two steps, with the bytes 3 and 0; a count of zero or
  // less writes nothing.
  Script& Call(int count = 1) {
    while (count > 0) {
      const int now = count > 4 ? 4 : count;
      w_.Byte(vantle::fuzz::call::kCall).Byte(static_cast<uint8_t>(now - 1));
      count -= now;
    }
    return *this;
  }
  // Pool choices by index (study_call_input.h).
  Script& AddFill(uint8_t symbol = 0, uint8_t account = 0, uint8_t id = 0, int32_t order = 1234,
                  uint8_t side = 0, uint8_t quantity = 0, uint8_t price = 0) {
    // The operands must come in the order in which the target's AddFill reads them. A choice equal
    // to the size of its pool makes the target read a value from the bytes that follow; none is
    // written here, so the target would take bytes of the later operands and the rest of the
    // script would shift.
    w_.Byte(vantle::fuzz::call::kAddFill)
        .Byte(symbol)
        .Byte(account)
        .Byte(id)
        .Number(order)
        .Byte(side);
    // A time of 0 stands for the host's current time, so the fill is made at whatever moment the
    // Clock steps have reached.
    w_.Number(int64_t{0}).Byte(quantity).Byte(price);
    return *this;
  }
  // Both arguments are positions in the pools of quantities and average prices, not amounts:
  // Position(2, 1) need not mean a position of two.
  Script& Position(uint8_t quantity, uint8_t average) {
    w_.Byte(vantle::fuzz::call::kPosition).Byte(quantity).Byte(average);
    return *this;
  }
  // The closing 0 is the number of bar prices. The target clears its bar prices at this step, so
  // only the last trade price remains.
  Script& Price(uint8_t price) {
    w_.Byte(vantle::fuzz::call::kPrices).Byte(price).Byte(0);
    return *this;
  }
  Script& YesNo(uint8_t input, bool value) {
    w_.Byte(vantle::fuzz::call::kYesNo).Byte(input).Bool(value);
    return *this;
  }
  // Writes a whole step that changes a text input. The overload with one argument writes only a
  // text, as the operand of a step already begun with Op and Byte.
  Script& Text(uint8_t input, uint8_t choice) {
    w_.Byte(vantle::fuzz::call::kText).Byte(input).Byte(choice);
    return *this;
  }
  // Field 0 is the trade account, 1 the trade symbol and 2 the chart symbol. The choice indexes
  // the pool of accounts for field 0 and the pool of symbols for the others.
  Script& Binding(uint8_t field, uint8_t choice) {
    w_.Byte(vantle::fuzz::call::kBinding).Byte(field).Byte(choice);
    return *this;
  }
  // An index into the pool of clock steps: Clock(5) picks the sixth entry and does not mean five
  // seconds.
  Script& Clock(uint8_t step) {
    w_.Byte(vantle::fuzz::call::kClock).Byte(step);
    return *this;
  }
  Script& Answer(uint8_t choice) {
    w_.Byte(vantle::fuzz::call::kAnswer).Byte(choice);
    return *this;
  }
  Script& AnswerText(std::string_view text) {
    // An index one past the last answer tells the target to read the text that follows in place of
    // a pool entry. Taking it from the pool's size keeps it right when answers are added.
    w_.Byte(vantle::fuzz::call::kAnswer)
        .Byte(static_cast<uint8_t>(std::size(vantle::fuzz::call::kAnswers)))
        .Text(text);
    return *this;
  }
  Script& Refuse(bool refuse) {
    w_.Byte(vantle::fuzz::call::kRefuseStarts).Bool(refuse);
    return *this;
  }
  // Only for changes without operands, such as a missing file or LOCALAPPDATA set or unset. A
  // written or raw file needs more bytes after the change, which WriteDiscovery and RawDiscovery
  // supply.
  Script& Discovery(uint8_t change) {
    w_.Byte(vantle::fuzz::call::kDiscovery).Byte(change);
    return *this;
  }
  Script& WriteDiscovery(uint8_t base_url, uint8_t token) {
    w_.Byte(vantle::fuzz::call::kDiscovery)
        .Byte(vantle::fuzz::call::kDiscoveryWritten)
        .Byte(base_url)
        .Byte(token);
    return *this;
  }
  Script& RawDiscovery(std::string_view text) {
    w_.Byte(vantle::fuzz::call::kDiscovery).Byte(vantle::fuzz::call::kDiscoveryRaw).Text(text);
    return *this;
  }
  // Op, Byte and the Text below build steps that have no method of their own, such as those on the
  // resume file. The caller must supply every operand in reading order, since the target takes a
  // missing one from the next step.
  Script& Op(uint8_t op) {
    w_.Byte(op);
    return *this;
  }
  Script& Byte(uint8_t value) {
    w_.Byte(value);
    return *this;
  }
  Script& Text(std::string_view text) {
    w_.Text(text);
    return *this;
  }
  // The reference points into this Script. A temporary Script lives until the end of the full
  // expression, so its bytes may be passed to Write in the same statement but not kept beyond it.
  const std::string& bytes() const { return w_.bytes(); }

 private:
  ByteWriter w_;
};

// The scripts rely on rules that the target checks. The first call only initialises: it starts no
// request and, unless existing fills are forwarded or a resume record says otherwise, sets the
// cursor after the fills already listed. That is why many scripts call once before AddFill. A
// later call starts at most one request, and none if one was in flight before it, barring a
// binding change, so an answer needs one call to be taken in and another to start what comes next.
void StudyCallSeeds() {
  namespace c = vantle::fuzz::call;
  constexpr std::string_view t = "study_call";
  constexpr uint8_t kEnabled = 0, kForwardExisting = 1,
                    kNormalize = 2;  // indices into kYesNoInputs
  constexpr uint8_t kFilter = 2;     // index into kTextInputs
  // Indices into kAnswers. Like the input indices above, they must follow any change in the order
  // of the pool, or the scripts still run but play other scenes than their names say.
  constexpr uint8_t kAccepted = 0, kReconciled = 1, kUnauthorized = 2, kInvalidFill = 3, kHtml = 5;

  // One fill sent, answered, then the position snapshot, answered.
  Write(t, "fill-then-snapshot",
        Script()
            .Call()
            .AddFill()
            .Call()
            .Answer(kAccepted)
            .Call()
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // Five fills that already existed, forwarded one per answered request.
  Script existing;
  // This must precede the first call, which sets the cursor to 0 when existing fills are forwarded
  // and otherwise passes over the five.
  existing.YesNo(kForwardExisting, true);
  // The order numbers 1000 to 1004 keep the fills apart, and i % 2 alternates between the first
  // two sides of the pool.
  for (int i = 0; i < 5; ++i) existing.AddFill(0, 0, 0, 1000 + i, static_cast<uint8_t>(i % 2));
  existing.Call();
  // Each round sends one fill, answers it and takes the answer in. The third fill is answered as
  // invalid between reconciled ones, so the script also covers going on after a rejected fill.
  for (int i = 0; i < 5; ++i) existing.Call().Answer(i == 2 ? kInvalidFill : kReconciled).Call();
  Write(t, "forward-existing", existing.bytes());
  // The app down: error pages, a time-out, a rejected token, then accepted.
  Write(t, "app-down",
        Script()
            .Call()
            .AddFill()
            .Call()
            .Answer(kHtml)
            .Call()
            .Call(3)
            .Clock(5)
            .Call()
            .Clock(8)
            .Call()
            .Clock(9)
            .Call()
            .Answer(kUnauthorized)
            .Call()
            .Clock(5)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // No discovery file, hence no token, until the app writes one.
  Write(t, "no-token",
        Script()
            .Discovery(c::kDiscoveryMissing)
            .Call()
            .AddFill()
            .Call(2)
            .Clock(5)
            .Call()
            .WriteDiscovery(0, 1)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // The account changes while a request is in flight.
  Write(t, "binding-change",
        Script()
            .Call()
            .AddFill()
            .AddFill()
            .Call()
            .Call()
            .Binding(0, 1)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .Binding(0, 0)
            .Call(2)
            .bytes());
  // An account filter that skips some fills.
  Write(t, "account-filter",
        Script()
            .Text(kFilter, 1)
            .Call()
            .AddFill(0, 2)
            .AddFill(0, 0)
            .AddFill(1, 0)
            .Call(2)
            .Answer(kAccepted)
            .Call(2)
            .Text(kFilter, 0)
            .Call()
            .bytes());
  // A position held from before the start, then closed: the flat snapshot
  // carries the partial excursion.
  Write(t, "partial-excursion",
        Script()
            .Position(2, 1)
            .Price(2)
            .Call()
            .AddFill()
            .Call()
            .Answer(kAccepted)
            .Call()
            .Call()
            .Answer(kAccepted)
            .Call()
            .Price(4)
            .Call()
            .Position(0, 1)
            .Call()
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // A complete hold: flat, long, prices up and down, flat again.
  Write(t, "complete-excursion",
        Script()
            .AddFill()
            .Call()
            .Call()
            .Answer(kAccepted)
            .Call()
            .Position(1, 1)
            .Price(1)
            .Call()
            .Price(4)
            .Call()
            .Price(3)
            .Call()
            .Price(3)
            .Call()
            .Position(0, 0)
            .Call()
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // The host refuses to start requests for a while.
  Write(t, "refused-starts",
        Script()
            .Refuse(true)
            .Call()
            .AddFill()
            .Call(3)
            .Clock(5)
            .Call()
            .Refuse(false)
            .Clock(5)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // Disabled with fills arriving, then enabled again; symbols not
  // normalised; verbose logging off.
  Write(t, "disabled",
        Script()
            .Call()
            .YesNo(kEnabled, false)
            .AddFill(3)
            .AddFill(4)
            .Call(3)
            .YesNo(kEnabled, true)
            .YesNo(kNormalize, false)
            .YesNo(3, false)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .Answer(kAccepted)
            .Call(2)
            .bytes());
  // A discovery file whose base URL holds both tokens: the start-up
  // message shows the address with them hidden.
  Write(t, "token-in-base-url",
        Script()
            .Text(1, 2)
            .WriteDiscovery(2, 0)
            .Call()
            .AddFill()
            .Call()
            .Answer(kAccepted)
            .Call()
            .Text(1, 0)
            .Op(c::kNewInstance)
            .Call(2)
            .bytes());
  // A token made with the mask's characters, inside the base URL and an
  // answer: masking alone would let it form anew.
  Write(t, "token-holding-the-mask",
        Script()
            .RawDiscovery(R"({"base_url":"http://h/~~***~~","token":"~***~"})")
            .Call()
            .AddFill()
            .Call()
            .AnswerText("<html>~~***~~</html>")
            .Call()
            .bytes());
  // The platform closing with fills unsettled and starting again: the new
  // instance resumes from the record, also after a binding change and back;
  // then a damaged record and one that cannot be written.
  Write(t, "restart-resumes",
        Script()
            .Call()
            .AddFill()
            .AddFill(0, 0, 0, 1235)
            .Call()
            .Answer(kAccepted)
            .Call(2)
            .Op(c::kNewInstance)
            .Call()
            .Answer(kAccepted)
            .Call(3)
            .Binding(0, 1)
            .AddFill()
            .Call(2)
            .Binding(0, 0)
            .Call(2)
            .Op(c::kResumeFile)
            .Byte(c::kResumeRaw)
            .Text("{\"binding\":\"Sim1|NQM26\",\"index\":1")
            .Op(c::kNewInstance)
            .Call(2)
            .Op(c::kResumeFile)
            .Byte(c::kResumeWritable)
            .Byte(0)
            .AddFill()
            .Call(3)
            .bytes());
  // Every fill settled, the platform closed, a fill made while it was
  // closed; then a record naming a settled fill that is listed, and one
  // that is not.
  Write(t, "closed-platform",
        Script()
            .Call()
            .AddFill()
            .Call()
            .Answer(kAccepted)
            .Call(3)
            .Op(c::kNewInstance)
            .AddFill(0, 0, 0, 1235)
            .Call()
            .Answer(kAccepted)
            .Call(3)
            .Op(c::kResumeFile)
            .Byte(c::kResumeNamingSettledFill)
            .Byte(0)
            .Op(c::kNewInstance)
            .Call(3)
            .Op(c::kResumeFile)
            .Byte(c::kResumeNamingSettledFill)
            .Byte(9)
            .Op(c::kNewInstance)
            .Call(3)
            .bytes());
  // The instance dropped, a defaults call, LOCALAPPDATA gone and back.
  Write(t, "host-events",
        Script()
            .Call()
            .AddFill()
            .Call()
            .Op(c::kNewInstance)
            .Call(2)
            .Op(c::kDefaultsCall)
            .Discovery(c::kLocalAppDataUnset)
            .Call()
            .AddFill()
            .Call(2)
            .Discovery(c::kLocalAppDataSet)
            .Clock(5)
            .Call(2)
            .bytes());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <corpus folder>\n", argv[0]);
    return 2;
  }
  // Must come before the seed functions, which reach the folder only through g_root. They may run
  // in any order, since no two write to the same target; BodySeeds fills two, fill_body and
  // position_body.
  g_root = argv[1];
  DiscoverySeeds();
  ResumeRecordSeeds();
  ResponseSeeds();
  SymbolSeeds();
  AccountFilterSeeds();
  JsonEscapeSeeds();
  NumberSeeds();
  DateSeeds();
  BodySeeds();
  StudyCallSeeds();
  return 0;
}
