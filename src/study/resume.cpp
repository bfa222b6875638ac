#include "study/resume.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>

#include "exchange/reporting.h"
#include "localfiles/resume_file.h"
#include "payload/fill_description.h"
#include "payload/fill_ids.h"
#include "payload/integer_text.h"
#include "payload/text_concat.h"
#include "payload/timestamp_text.h"
#include "study/listed_fills.h"

namespace vantle {

namespace {

// The values of resume_record: n + 1 for a record that names fill n as the
// first one not yet settled; -3 - n (SettledRecord) for one that names
// fill n as the last settled one; and these, which name no fill.
constexpr int32_t kNoRecord = 0;
constexpr int32_t kRecordToReplace = -1;
constexpr int32_t kRecordLeftAlone = -2;

// resume_record for a record that names fill n as the last settled one.
// The two largest indices share the lowest value: a list of 2^31 - 2
// fills is beyond any platform.
constexpr int32_t SettledRecord(int32_t index) noexcept {
  return static_cast<int32_t>(
      std::max<int64_t>(-3 - static_cast<int64_t>(index), std::numeric_limits<int32_t>::min()));
}

// The fill_id that the study sends for the fill at index.
std::string FillIdAt(HostView host, int32_t index) {
  const vantle_fill fill = host.GetFill(index);
  return MakeFillId(HostText(fill.identifier), HostText(fill.account), fill.order_number, index);
}

std::string ResumingMessage(int32_t index, std::string_view fill_id) {
  return Concat(
      {"Vantle: resuming at fill #", IntegerText(index), " (", fill_id,
       "), the first fill that Vantle had not confirmed when the study last ran; it and every "
       "later fill are forwarded (Vantle recognises any that it already has)."});
}

std::string ResumingAfterMessage(int32_t index, std::string_view fill_id, int32_t after) {
  return Concat({"Vantle: resuming after fill #", IntegerText(index), " (", fill_id,
                 "), the last fill that Vantle had confirmed or the study had skipped when it "
                 "last ran; ",
                 FillsListedForwarded(after, "after it")});
}

// What the record says of its fill, in the words of the messages.
std::string_view RecordRole(const ResumeRecord& record) {
  return record.settled
             ? "the last fill that Vantle had confirmed or the study had skipped when it last ran"
             : "the first fill that Vantle had not confirmed when the study last ran";
}


std::string_view SideText(int32_t side) {
  if (side == VANTLE_SIDE_BUY) return "buy";
  if (side == VANTLE_SIDE_SELL) return "sell";
  return "side undefined";
}

// A fill of the record that the host no longer lists: which fill, and how
// many of the listed ones are forwarded because they were made after it
// (for the first unconfirmed fill: not before it).
std::string NotListedMessage(const CallContext& call, const ResumeRecord& record, int32_t listed,
                             int32_t later) {
  const FillDescription& fill = *record.fill;
  const std::string_view after = record.settled ? "later than it" : "from its time on";
  const std::string forwarded =
      later == 0 ? Concat({"no fill listed is ", after, "."}) : FillsListedForwarded(later, after);
  return Concat({"Vantle: could not find fill #",
                 IntegerText(record.index),
                 " (",
                 record.fill_id,
                 ": ",
                 fill.account,
                 " ",
                 SideText(fill.side),
                 " ",
                 fill.quantity,
                 " @ ",
                 fill.price,
                 " at ",
                 TimestampText(call.host.ConvertTime(fill.date_time)),
                 "), ",
                 RecordRole(record),
                 ", in the list as it is now (",
                 IntegerText(listed),
                 listed == 1 ? " fill" : " fills",
                 "; a new day, or a list trimmed or cleared); ",
                 forwarded});
}

// A record of an earlier build names its fill by index and fill_id only:
// where that fill is not listed, nothing says which listed fills came
// after it.
std::string EarlierNotFoundMessage(const ResumeRecord& record, int32_t listed) {
  return Concat({"Vantle: could not find fill ", record.fill_id, " (#", IntegerText(record.index),
                 "), ", RecordRole(record),
                 ", and the resume record, written by an earlier version, does not say when it "
                 "was made; ",
                 FillsListedForwarded(listed, "now")});
}

std::string DamagedMessage(std::string_view file_name, std::string_view binding, int32_t listed) {
  return Concat({"Vantle: the resume record ", file_name, " is damaged: the study ran before on ",
                 binding, ", but where it stood cannot be read; ",
                 FillsListedForwarded(listed, "now")});
}

std::string ForeignMessage(std::string_view file_name, std::string_view other,
                           std::string_view binding) {
  return Concat({"Vantle: left the resume record ", file_name, " alone: it is the record of ",
                 other, ", not of ", binding,
                 "; the fills listed now are not forwarded, and this chart keeps no resume "
                 "record until its account, symbol or account filter changes."});
}

// What a restart would miss without the record: where it would not resume.
std::string AtStake(const ResumeRecord& record) {
  if (record.settled) {
    return Concat({"a restart now would not resume after fill #", IntegerText(record.index), " (",
                   record.fill_id,
                   "), the last fill that Vantle has confirmed or the study has skipped, and "
                   "would not forward the fills made while the platform is closed"});
  }
  return Concat({"a restart now would not resume at fill #", IntegerText(record.index), " (",
                 record.fill_id, "), which Vantle has not confirmed yet"});
}

std::string NotWrittenMessage(std::string_view file_name, const ResumeRecord& record) {
  return Concat({"Vantle: could not write the resume record ", file_name, "; ", AtStake(record),
                 ". Trying again every ", IntegerText(kRetryDelaySeconds), " seconds."});
}

std::string TooLongMessage(std::string_view file_name, std::size_t size,
                           const ResumeRecord& record) {
  return Concat({"Vantle: did not write the resume record ", file_name, ": it would be ",
                 IntegerText(static_cast<int64_t>(size)), " bytes, more than the ",
                 IntegerText(static_cast<int64_t>(kResumeRecordReadLimit)),
                 " that a restart reads; ", AtStake(record), "."});
}

// Ends the episode of the record's problem, saying that it is over.
void SayUpToDate(const CallContext& call, Notice problem) {
  const std::string message = Concat({"Vantle: the resume record ",
                                      ResumeFileName(BindingText(call.host), call.account_filter),
                                      " is up to date again."});
  if (problem.End()) ReportMessage(call.host, call.os, message.c_str());
}

// Where the host lists the fill of a record of an earlier build: at its
// index with its fill_id, or else the latest fill with that fill_id.
std::optional<int32_t> FindByFillId(HostView host, const ResumeRecord& record, int32_t listed) {
  if (record.index < listed && FillIdAt(host, record.index) == record.fill_id) return record.index;
  for (int32_t index = listed - 1; index >= 0; --index) {
    if (FillIdAt(host, index) == record.fill_id) return index;
  }
  return std::nullopt;
}

// Takes up a record of the binding: the host lists its fill (at its index,
// or elsewhere since the list changed), and the start moves to that fill
// when it is the first one not yet settled, and right after it when it is
// the last settled one. Where the fill is not listed (a new day, a trimmed
// or cleared list) the fills made after it are forwarded.
ResumeStart TakeUp(const CallContext& call, const ResumeRecord& record, int32_t listed) {
  int32_t& recorded = call.state.resume.Int<"resume_record">();
  recorded = kRecordToReplace;  // unless it names its fill where it stands
  std::optional<int32_t> found;
  if (record.fill) {
    const uint32_t identity = IdentityHash(DescriptionHash(ViewOf(*record.fill)), record.alike);
    found = FindListedFill(call.host, listed, identity, record.index);
    if (!found) {
      const int32_t first =
          FirstFillAfter(call.host, listed, record.fill->date_time, !record.settled);
      return {first, NotListedMessage(call, record, listed, listed - first), true};
    }
    if (*found == record.index) {
      recorded = record.settled ? SettledRecord(record.index) : record.index + 1;
    }
  } else {
    found = FindByFillId(call.host, record, listed);
    if (!found) return {0, EarlierNotFoundMessage(record, listed), true};
  }
  // A fill not yet settled found among alike fills that reach the front of
  // the list is not known for sure: the start goes back to the first of
  // them, and sends again rather than passes over a fill. (A settled one
  // was the last fill listed when the record was written: no alike fill
  // came after it.)
  const int32_t at =
      record.settled ? *found : UncertainAlikeStart(call.host, *found).value_or(*found);
  if (!record.settled) return {at, ResumingMessage(at, FillIdAt(call.host, at))};
  const int32_t next = at + 1;  // at < listed: no overflow
  if (next == listed) return {next, std::string()};
  return {next, ResumingAfterMessage(at, FillIdAt(call.host, at), listed - next)};
}

// Writes the record that resume_record = wanted stands for: the fill at
// the cursor as the first one not yet settled, or the last listed fill as
// the last settled one. False when it was not written; then the record's
// retry timer is closed and the failure reported through problem.
bool ChangeRecord(const CallContext& call, const NativeString& path, std::string_view file_name,
                  std::string_view binding, int32_t cursor, int32_t wanted, Notice problem) {
  const bool settled = wanted < kRecordLeftAlone;
  const int32_t index = settled ? call.fill_count - 1 : cursor;
  const vantle_fill fill = call.host.GetFill(index);
  const ResumeRecord record{std::string(binding),       index,
                            FillIdAt(call.host, index), settled,
                            DescribeFill(fill),         AlikeBefore(call.host, index)};
  const std::string bytes = FormatResumeRecord(record);
  std::string message;
  // A longer record would be refused at the restart: none is written.
  if (bytes.size() > kResumeRecordReadLimit) {
    message = TooLongMessage(file_name, bytes.size(), record);
  } else if (!WriteResumeFile(call.os, path, bytes)) {
    message = NotWrittenMessage(file_name, record);
  } else {
    return true;
  }
  call.state.resume.retry().Close(call.now_days);
  ReportMessageOnce(call.host, call.os, message.c_str(), problem);
  return false;
}

}  // namespace

std::string FillsListedForwarded(int32_t count, std::string_view which) {
  return Concat({count == 1 ? std::string("the fill listed ")
                            : Concat({"the ", IntegerText(count), " fills listed "}),
                 which, count == 1 ? " is" : " are",
                 " forwarded (Vantle recognises any that it already has)."});
}

ResumeStart ResumeFromRecord(const CallContext& call, int32_t listed) {
  const ForwarderState& state = call.state;
  int32_t& recorded = state.resume.Int<"resume_record">();
  recorded = kNoRecord;
  state.resume.retry().Clear();
  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) return {};

  const std::string binding = BindingText(call.host);
  const std::string file_name = ResumeFileName(binding, call.account_filter);
  const ResumeFileContent content =
      ReadResumeFile(call.os, ResumeFilePath(*local_app_data, file_name));
  if (content.state == ResumeFileState::unusable) {
    // The study ran before, but where it stood is lost: every listed fill
    // goes, rather than none of those made since.
    recorded = kRecordToReplace;  // replaced at the next keeping of the record
    return {0, DamagedMessage(file_name, binding, listed), true};
  }
  if (content.state == ResumeFileState::present) {
    if (content.record.binding != binding) {
      recorded = kRecordLeftAlone;
      return {std::nullopt, ForeignMessage(file_name, content.record.binding, binding)};
    }
    return TakeUp(call, content.record, listed);
  }
  return {};
}

void KeepResumeRecord(const CallContext& call) {
  const ForwarderState& state = call.state;
  const int32_t cursor = state.forwarding.Int<"fill_cursor">();
  // Something waits: the first fill not yet settled. Nothing waits: the
  // last listed fill, settled (the call has fills: fill_count >= 1).
  const int32_t wanted =
      cursor >= 0 && cursor < call.fill_count ? cursor + 1 : SettledRecord(call.fill_count - 1);
  int32_t& recorded = state.resume.Int<"resume_record">();
  const Notice problem_notice = state.notices.resume_record_problem();
  if (recorded == wanted) {  // the usual call: decided here
    // A change that failed can have become needless (its fill was settled
    // before the next try): the record is as it should be all the same.
    if (problem_notice.told()) SayUpToDate(call, problem_notice);
    return;
  }
  if (recorded == kRecordLeftAlone) return;
  const RetryTimer retry = state.resume.retry();
  if (!retry.Open(call.now_days)) return;

  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) {  // no folder: no record to keep
    recorded = wanted;
    return;
  }
  const std::string binding = BindingText(call.host);
  const std::string file_name = ResumeFileName(binding, call.account_filter);
  if (!ChangeRecord(call, ResumeFilePath(*local_app_data, file_name), file_name, binding, cursor,
                    wanted, problem_notice)) {
    return;
  }
  recorded = wanted;
  retry.Clear();
  if (problem_notice.told()) SayUpToDate(call, problem_notice);
}

void ResumeRecordPlaceMoved(const ForwarderState& state) {
  int32_t& recorded = state.resume.Int<"resume_record">();
  if (recorded != kRecordLeftAlone) recorded = kRecordToReplace;
}

void ResumeRecordNameChanged(const ForwarderState& state) {
  if (state.forwarding.Int<"initialized">() == 0) return;
  state.resume.Int<"resume_record">() = kRecordToReplace;
  state.resume.retry().Clear();
}

}  // namespace vantle
