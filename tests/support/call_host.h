// A MemoryHost whose study call runs whatever a test hands to Run, so that a
// test can call one study operation with a record that holds the host's
// current inputs, chart texts and persistent values, without the driver.
//
//   CallHost host;
//   host.SetText(kInputTokenOverride, "secret");
//   host.Run([&](HostView view) { credentials = ResolveEndpointCredentials(view, os); });
#pragma once

#include <functional>
#include <utility>

#include "host/host_view.h"
#include "memory_host.h"

namespace vantle::testing {

class CallHost : public MemoryHost {
 public:
  CallHost()
      : MemoryHost([this](vantle_host* raw) {
          if (body_) body_(HostView(raw));
        }) {}

  // One study call that runs body.
  void Run(std::function<void(HostView)> body) {
    body_ = std::move(body);
    Call();
    body_ = nullptr;
  }

 private:
  std::function<void(HostView)> body_;
};

}  // namespace vantle::testing
