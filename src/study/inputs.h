// The study's identity and its seven inputs, in the host's input order.
#pragma once

#include <cstdint>

#include "exchange/exchange_call.h"
#include "host/host_view.h"

namespace vantle {

inline constexpr const char* kLibraryName = "VantleSidecar";
// What scdll_DLLVersion gives: the number that the platform shows for the
// library, which peers rely on; not the package version (CHANGELOG.md).
inline constexpr int32_t kDllVersionNumber = 2911;
inline constexpr const char* kStudyName = "Vantle Fill Forwarder";
inline constexpr const char* kStudyDescription =
    "Forwards Sierra Chart order fills to the local Vantle app (POST /v1/fills). "
    "Add it to each chart whose fills you trade.";

// Position of each input in the host's input list.
enum InputIndex : int32_t {
  kInputEnabled = 0,
  kInputBaseUrlOverride = 1,
  kInputTokenOverride = 2,
  kInputForwardExisting = 3,
  kInputAccountFilter = 4,
  kInputNormalizeSymbol = 5,
  kInputVerboseLogging = 6,
};
inline constexpr int32_t kInputCount = 7;

struct InputDefinition {
  const char* label;
  int32_t kind;            // VANTLE_INPUT_YES_NO or VANTLE_INPUT_TEXT
  int32_t default_yes_no;  // the default of a yes/no input; text inputs start without text
};

inline constexpr InputDefinition kInputs[kInputCount] = {
    {"Enabled", VANTLE_INPUT_YES_NO, 1},
    {"Base URL override (blank = use sidecar.json)", VANTLE_INPUT_TEXT, 0},
    {"Token override (blank = use sidecar.json)", VANTLE_INPUT_TEXT, 0},
    {"Forward fills that already existed at startup", VANTLE_INPUT_YES_NO, 0},
    {"Forward only these accounts (comma-separated; blank = all)", VANTLE_INPUT_TEXT, 0},
    {"Normalize futures symbol (NQM26 -> NQ 06-26)", VANTLE_INPUT_YES_NO, 1},
    {"Verbose logging (diagnostics in Message Log)", VANTLE_INPUT_YES_NO, 1},
};

// The defaults call: name, description, the host's registration settings and
// the seven inputs with their labels, kinds and defaults. Nothing else.
void SetStudyDefaults(HostView host);

// The inputs that the exchange reads, as the host holds them now.
ExchangeInputs ReadExchangeInputs(HostView host) noexcept;

}  // namespace vantle
