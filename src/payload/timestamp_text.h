// Times as text: the timestamps that the request bodies and the messages
// show, and the time of a log line.
#pragma once

#include <cstdint>
#include <string>

namespace vantle {

// "YYYY-MM-DDTHH:MM:SS.mmmZ" of a host date-time that is already in UTC,
// milliseconds truncated; the fields are written as "%04d-%02d-%02dT%02d:
// %02d:%02d.%03dZ" writes them, so years past 9999 get more digits and the
// negative fields of a time before day 0 keep their minus signs.
std::string TimestampText(int64_t utc_host_date_time);

// "YYYY-MM-DDTHH:MM:SSZ" of a time in whole seconds since 1970-01-01 UTC,
// the time of a log line: the fields as TimestampText writes them, without
// the milliseconds. Times before 1899-12-30 have no valid text.
std::string LogTimeText(int64_t unix_seconds);

}  // namespace vantle
