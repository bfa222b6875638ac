#include "study/inputs.h"

namespace vantle {

void SetStudyDefaults(HostView host) {
  host.SetStudyName(kStudyName);
  host.SetStudyDescription(kStudyDescription);
  // One call per chart update, on every update, with no further host flags.
  host.SetRegistrationSettings(/*update_flags=*/0, /*call_per_bar=*/0,
                               /*call_on_every_update=*/1);
  for (int32_t index = 0; index < kInputCount; ++index) {
    const InputDefinition& input = kInputs[index];
    host.SetInputLabel(index, input.label);
    if (input.kind == VANTLE_INPUT_YES_NO) {
      host.SetInputYesNo(index, input.default_yes_no);
    } else {
      host.SetInputTextKind(index);
    }
  }
}

ExchangeInputs ReadExchangeInputs(HostView host) noexcept {
  return {host.InputYesNo(kInputVerboseLogging),
          host.InputYesNo(kInputNormalizeSymbol),
          {host.InputText(kInputBaseUrlOverride), host.InputText(kInputTokenOverride)}};
}

}  // namespace vantle
