#include "study/resume.h"

#include <optional>
#include <string_view>

#include "localfiles/resume_file.h"
#include "payload/fill_ids.h"
#include "payload/json_text.h"
#include "payload/text_concat.h"

namespace vantle {

namespace {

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

std::string UnusableMessage(uint32_t binding_hash, std::string_view binding) {
  return Concat({"Vantle: ignored the resume record ", ResumeFileName(binding_hash),
                 ": it is not a record that this study wrote for ", binding,
                 "; the fills listed now are not forwarded."});
}

}  // namespace

ResumeStart ResumeFromRecord(const CallContext& call) {
  int32_t& recorded = call.state.resume_record();
  recorded = 0;
  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) return {};

  const std::string binding = BindingText(call.host);
  const uint32_t hash = Djb2Hash(binding);
  const ResumeFileContent content = ReadResumeFile(call.os, ResumeFilePath(*local_app_data, hash));
  if (content.state == ResumeFileState::absent) return {};

  // Whatever is there is replaced at the next keeping of the record, unless
  // it is taken up as it is.
  recorded = -1;
  const ResumeRecord& record = content.record;
  if (content.state == ResumeFileState::unusable || record.binding != binding) {
    return {std::nullopt, UnusableMessage(hash, binding)};
  }
  if (record.index >= call.fill_count || FillIdAt(call.host, record.index) != record.fill_id) {
    return {std::nullopt, NotFoundMessage(record)};
  }
  recorded = record.index + 1;
  return {record.index, ResumingMessage(record)};
}

void KeepResumeRecord(const CallContext& call) {
  const int32_t cursor = call.state.fill_cursor();
  const int32_t wanted = cursor >= 0 && cursor < call.fill_count ? cursor + 1 : 0;
  int32_t& recorded = call.state.resume_record();
  if (recorded == wanted) return;
  recorded = wanted;
  const std::optional<NativeString> local_app_data = call.os.LocalAppData();
  if (!local_app_data) return;
  const NativeString path =
      ResumeFilePath(*local_app_data, static_cast<uint32_t>(call.state.binding_hash()));
  if (wanted == 0) {
    RemoveResumeFile(call.os, path);
    return;
  }
  WriteResumeFile(call.os, path, {BindingText(call.host), cursor, FillIdAt(call.host, cursor)});
}

}  // namespace vantle
