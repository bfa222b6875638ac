#include "study/resume.h"

#include <optional>
#include <string_view>

#include "exchange/request.h"
#include "localfiles/reporting.h"
#include "localfiles/resume_file.h"
#include "payload/fill_ids.h"
#include "payload/json_text.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

// The values of resume_record below 1 that name no fill.
constexpr int32_t kNoRecord = 0;
constexpr int32_t kRecordToReplace = -1;
constexpr int32_t kRecordLeftAlone = -2;

// The fill_id that the study sends for the fill at index.
std::string FillIdAt(HostView host, int32_t index) {
  const vantle_fill fill = host.GetFill(index);
  return MakeFillId(HostText(fill.identifier), HostText(fill.account), fill.order_number, index);
}

std::string ResumingMessage(const ResumeRecord& record) {
  return Concat(
      {"Vantle: resuming at fill #", IntegerText(record.index), " (", record.fill_id,
       "), the first fill that Vantle had not confirmed when the study last ran; it and every "
       "later fill are forwarded (Vantle recognises any that it already has)."});
}

std::string NotFoundMessage(const ResumeRecord& record) {
  return Concat(
      {"Vantle: could not find fill ", record.fill_id, " (#", IntegerText(record.index),
       "), the first fill that Vantle had not confirmed when the study last ran; the fills "
       "listed now are not forwarded. To send them all, set 'Forward fills that already "
       "existed at startup' to Yes before the study next starts (Vantle recognises those it "
       "has)."});
}

std::string UnusableMessage(std::string_view file_name, std::string_view binding) {
  return Concat({"Vantle: ignored the resume record ", file_name,
                 ": it is not a record that this study wrote for ", binding,
                 "; the fills listed now are not forwarded."});
}

std::string ForeignMessage(std::string_view file_name, std::string_view other,
                           std::string_view binding) {
  return Concat({"Vantle: left the resume record ", file_name, " alone: it is the record of ",
                 other, ", not of ", binding,
                 "; the fills listed now are not forwarded, and this chart keeps no resume "
                 "record until its account, symbol or account filter changes."});
}

std::string NotWrittenMessage(std::string_view file_name, int32_t index, std::string_view fill_id) {
  return Concat({"Vantle: could not write the resume record ", file_name,
                 "; a restart now would not resume at fill #", IntegerText(index), " (", fill_id,
                 "), which Vantle has not confirmed yet. Trying again every 3 seconds."});
}

std::string TooLongMessage(std::string_view file_name, std::size_t size, int32_t index,
                           std::string_view fill_id) {
  return Concat({"Vantle: did not write the resume record ", file_name, ": it would be ",
                 IntegerText(static_cast<int64_t>(size)), " bytes, more than the ",
                 IntegerText(static_cast<int64_t>(kResumeRecordReadLimit)),
                 " that a restart reads; a restart now would not resume at fill #",
                 IntegerText(index), " (", fill_id, "), which Vantle has not confirmed yet."});
}

std::string NotRemovedMessage(std::string_view file_name) {
  return Concat({"Vantle: could not remove the resume record ", file_name,
                 ", which is out of date; a restart now may send fills again that Vantle has "
                 "confirmed (it recognises them). Trying again every 3 seconds."});
}

std::string UpToDateMessage(std::string_view file_name) {
  return Concat({"Vantle: the resume record ", file_name, " is up to date again."});
}

// Takes up a record of the binding: the start moves to its fill when the
// host lists that fill at its index.
ResumeStart TakeUp(const CallContext& call, const ResumeRecord& record) {
  int32_t& recorded = call.state.resume.record();
  if (record.index >= call.fill_count || FillIdAt(call.host, record.index) != record.fill_id) {
    recorded = kRecordToReplace;
    return {std::nullopt, NotFoundMessage(record)};
  }
  recorded = record.index + 1;
  return {record.index, ResumingMessage(record)};
}

// Writes the record of the fill at cursor (wanted = cursor + 1) or removes
// it (wanted = 0); gives the message of a failure, or the empty text.
std::string ChangeRecord(const CallContext& call, const NativeString& path,
                         std::string_view file_name, std::string_view binding, int32_t cursor,
                         int32_t wanted) {
  if (wanted == kNoRecord) {
    return RemoveResumeFile(call.os, path) ? std::string() : NotRemovedMessage(file_name);
  }
  const std::string fill_id = FillIdAt(call.host, cursor);
  const std::string bytes = FormatResumeRecord({std::string(binding), cursor, fill_id});
  // A longer record would be refused at the restart: none is written.
  if (bytes.size() > kResumeRecordReadLimit) {
    return TooLongMessage(file_name, bytes.size(), cursor, fill_id);
  }
  return WriteResumeFile(call.os, path, bytes) ? std::string()
                                               : NotWrittenMessage(file_name, cursor, fill_id);
}

}  // namespace

ResumeStart ResumeFromRecord(const CallContext& call) {
  const ForwarderState& state = call.state;
  int32_t& recorded = state.resume.record();
  recorded = kNoRecord;
  state.resume.legacy_record_taken() = 0;
  state.resume.retry_not_before() = 0.0;
  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) return {};

  const std::string binding = BindingText(call.host);
  const std::string file_name = ResumeFileName(binding, call.account_filter);
  const ResumeFileContent content =
      ReadResumeFile(call.os, ResumeFilePath(*local_app_data, file_name));
  if (content.state == ResumeFileState::unusable) {
    recorded = kRecordToReplace;  // replaced at the next keeping of the record
    return {std::nullopt, UnusableMessage(file_name, binding)};
  }
  if (content.state == ResumeFileState::present) {
    if (content.record.binding != binding) {
      recorded = kRecordLeftAlone;
      return {std::nullopt, ForeignMessage(file_name, content.record.binding, binding)};
    }
    return TakeUp(call, content.record);
  }

  // No record under this binding's and filter's name: the record under the
  // binding's legacy name, when it holds this binding's text. It goes with
  // the next change of this instance's own record; anything else under that
  // name is left alone.
  const ResumeFileContent legacy =
      ReadResumeFile(call.os,
                     ResumeFilePath(*local_app_data, LegacyResumeFileName(Djb2Hash(binding))));
  if (legacy.state != ResumeFileState::present || legacy.record.binding != binding) return {};
  state.resume.legacy_record_taken() = 1;
  return TakeUp(call, legacy.record);
}

void KeepResumeRecord(const CallContext& call) {
  const ForwarderState& state = call.state;
  const int32_t cursor = state.forwarding.fill_cursor();
  const int32_t wanted = cursor >= 0 && cursor < call.fill_count ? cursor + 1 : kNoRecord;
  int32_t& recorded = state.resume.record();
  if (recorded == wanted || recorded == kRecordLeftAlone) return;  // the usual call: decided here
  double& retry_not_before = state.resume.retry_not_before();
  if (!RetryGateOpen(retry_not_before, call.now)) return;

  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) {  // no folder: no record to keep
    recorded = wanted;
    return;
  }
  const std::string binding = BindingText(call.host);
  const std::string file_name = ResumeFileName(binding, call.account_filter);
  const std::string problem = ChangeRecord(call, ResumeFilePath(*local_app_data, file_name),
                                           file_name, binding, cursor, wanted);
  int32_t& problem_shown = state.notices.resume_problem_shown();
  if (!problem.empty()) {
    retry_not_before = call.now + kRetryDelayDays;
    if (problem_shown == 0) ReportMessage(call.host, call.os, problem.c_str());
    problem_shown = 1;
    return;
  }
  recorded = wanted;
  retry_not_before = 0.0;
  if (state.resume.legacy_record_taken() != 0 &&
      RemoveResumeFile(call.os,
                       ResumeFilePath(*local_app_data, LegacyResumeFileName(Djb2Hash(binding))))) {
    state.resume.legacy_record_taken() = 0;
  }
  if (problem_shown != 0) {
    ReportMessage(call.host, call.os, UpToDateMessage(file_name).c_str());
    problem_shown = 0;
  }
}

void ResumeRecordNameChanged(const ForwarderState& state) {
  if (state.forwarding.initialized() == 0) return;
  state.resume.record() = kRecordToReplace;
  state.resume.retry_not_before() = 0.0;
}

}  // namespace vantle
