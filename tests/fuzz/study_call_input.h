// The input format of the whole-call target (study_call_fuzz.cpp), shared
// with the seed writer.
//
// An input is a list of steps, each an operation byte (taken modulo
// kOpCount) and its arguments in the format of fuzz_bytes.h. A text or
// number argument is a choice byte, taken modulo the pool's size + 1: an
// entry of the pool, or, for the value one past the pool, a value of its own
// that follows (a text, or the number's bytes).
//
// Texts that the host hands over are cut at their first 0x00 (the host's
// texts are C strings). All but the token texts and the app's answers lose
// every '~': besides the tokens, only an answer (which may echo a token)
// or the discovery file can carry that character, so that a token found in
// the message log or the log file can only have come from one of those.
#pragma once

#include <cstdint>

namespace vantle::fuzz::call {

enum Op : uint8_t {
  kCall,          // count byte: 1 to 4 study calls, each checked
  kAddFill,       // symbol, account, identifier, order number, side, time, quantity, price
  kRemoveFills,   // byte: 1 to 3 fills from the end, 5 to 7 less 4 from the front (0, 4: all)
  kPosition,      // quantity, average price
  kPrices,        // last trade price, bar count byte (0 to 2), bar prices
  kYesNo,         // input byte (kYesNoInputs), value byte (lowest bit)
  kText,          // input byte (kTextInputs), text from the input's pool
  kBinding,       // field byte (0 account, 1 trade symbol, 2 chart symbol), text
  kClock,         // milliseconds to move on (kClockSteps, or an int32 of its own)
  kAnswer,        // answer text: visible to the study from the next call on
  kRefuseStarts,  // byte (lowest bit): the host refuses to start requests
  kDiscovery,     // byte (kDiscovery*), then its arguments
  kNewInstance,   // the host drops the study's persistent values
  kJumpClock,     // int64: the host's clock jumps there (kept within +-2^62)
  kUtcOffset,     // int16: minutes of host time ahead of UTC
  kDefaultsCall,  // the host's defaults call (inputs back to their defaults)
  kResumeFile,    // byte (kResume*), then its arguments
  kOpCount
};

// Arguments of kDiscovery.
enum DiscoveryChange : uint8_t {
  kDiscoveryMissing,   // no file
  kDiscoveryWritten,   // the app's layout: base URL and token from their pools
  kDiscoveryRaw,       // a text of its own as the whole file, '~' kept
  kLocalAppDataUnset,  // LOCALAPPDATA unset
  kLocalAppDataSet,    // LOCALAPPDATA set again
  kLogWritable,        // then a byte (lowest bit): the log file can be opened
  kDiscoveryChangeCount
};

// Arguments of kResumeFile: the resume record of the chart's binding.
enum ResumeChange : uint8_t {
  kResumeRemoved,     // no file
  kResumeNamingFill,  // then an index byte: a record naming that listed fill as the study would
  kResumeRaw,         // a text of its own as the whole file
  kResumeWritable,    // then a byte (lowest bit): records can be replaced and removed
  kResumeNamingSettledFill,  // then an index byte: a record naming that fill as the last settled
  kResumeChangeCount
};
// The index byte of kResumeNamingFill and kResumeNamingSettledFill: the
// index in its lowest 7 bits; with the highest bit set, or for an index
// past the listed fills, the record is of the earlier form (index and
// fill_id only), else it also says what the fill is.

inline constexpr int32_t kYesNoInputs[] = {0, 3, 5,
                                           6};  // enabled, forward existing, normalize, verbose
inline constexpr int32_t kTextInputs[] = {1, 2, 4};  // base URL, token, account filter

// The tokens: each begins and ends with '~'.
inline constexpr const char* kTokens[] = {"~tok-1f9a~", "~tok-2b7c~", "~tok-3d5e~"};

inline constexpr const char* kSymbols[] = {"NQM26", "ESZ5", "NQ 06-26", "F.US.EPH26", ""};
inline constexpr const char* kAccounts[] = {"Sim1", "Sim2", "Sim101", " LIVE ", ""};
inline constexpr const char* kIdentifiers[] = {"", "E12345"};
inline constexpr int32_t kSides[] = {1, 2, 0, 3};
inline constexpr double kQuantities[] = {1.0, 2.0, 2.5, 0.5, 0.49, 1.4999, -1.0};
inline constexpr double kFillPrices[] = {21543.25, 4500.5, 0.0, 1.7976931348623157e308};
inline constexpr double kPositionQuantities[] = {0.0, 1.0, 2.0, -1.0, 2.5, -2.5};
inline constexpr double kAveragePrices[] = {0.0, 100.0, 21543.25, -1.7976931348623157e308};
inline constexpr float kTradePrices[] = {0.0f, 100.0f, 101.5f, 99.0f, 102.0f};
inline constexpr int32_t kClockSteps[] = {10,   500,   1000,  2999,  3000,
                                          3001, 15000, 15001, 16000, 60000};

inline constexpr const char* kBaseUrls[] = {"", "http://127.0.0.1:8765", "http://127.0.0.1:9000/"};
inline constexpr const char* kTokenOverrides[] = {"", "~tok-1f9a~", "~tok-2b7c~"};
inline constexpr const char* kFilters[] = {"", "Sim1", "Sim1, Acct-7 ,live", " "};
// The last one holds a token, as a file not laid out by the app may.
inline constexpr const char* kFileBaseUrls[] = {"http://127.0.0.1:8765", "",
                                                "http://h/~tok-1f9a~/~tok-2b7c~"};
inline constexpr const char* kFileTokens[] = {"~tok-1f9a~", "~tok-3d5e~", ""};
inline constexpr const char* kAnswers[] = {
    R"({"status":"accepted"})", R"({"status":"reconciled"})", R"({"error":"unauthorized"})",
    R"({"status":"invalid_fill","detail":"size"})", R"({"status":"invalid_position"})",
    "<html>503 Service Unavailable</html>", "",
    // Answers that echo the request's token, or another token of the app.
    R"({"error":"unauthorized","echo":"Bearer ~tok-1f9a~"})", "<html>~tok-2b7c~ ~tok-3d5e~</html>"};

}  // namespace vantle::fuzz::call
