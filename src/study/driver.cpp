#include "study/inputs.h"
#include "study/study.h"

namespace vantle {

void RunStudy(vantle_host* raw_host, const Platform& os) {
  HostView host(raw_host);
  if (!host.IsUsable()) return;  // a host record older than this study knows
  if (host.IsDefaultsCall()) {
    SetStudyDefaults(host);
    return;
  }
  if (!host.InputYesNo(kInputEnabled)) return;
  (void)os;
}

}  // namespace vantle
