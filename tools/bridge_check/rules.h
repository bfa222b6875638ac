// The rules of a bridge, judged from the probe's trace of a check session
// and the requests that the check server received.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "check_server.h"

namespace vantle::bridge_check {

// One line of the trace: its first word and its key=value words, decoded.
struct TraceLine {
  std::string kind;
  std::map<std::string, std::string> fields;
  bool Has(const std::string& key) const { return fields.count(key) != 0; }
  const std::string& Get(const std::string& key) const;
  long long Number(const std::string& key) const;  // 0 when absent or not a number
  bool IsNull(const std::string& key) const;       // the probe's mark for NULL
};

// The lines of a trace file's text.
std::vector<TraceLine> ParseTrace(const std::string& text);

struct Verdict {
  std::string rule;
  bool pass = false;
  std::string why;  // for a failure
};

// Every rule, in the order the guide gives them.
std::vector<Verdict> JudgeSession(const std::vector<TraceLine>& trace,
                                  const std::vector<ReceivedRequest>& received);

}  // namespace vantle::bridge_check
