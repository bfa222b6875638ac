/*
 * Swaps the function pointers in a host's record for wrappers that forward to the host, and puts
 * the old pointers back afterwards. The constructor copies the whole record, points the file-wide
 * pointer at that copy and then overwrites the operations. From then on a study call through the
 * record enters a wrapper, which calls the same operation through the saved copy. The destructor
 * undoes this in reverse, so the study must not be using the record while either one runs.
 */
#include "support/host_share.h"

#include <cstdlib>

#include "support/allocation_counter.h"

namespace {

// The record's operations as the host set them, while a wrapper is installed.
const vantle_host* original = nullptr;

}  // namespace

// Plain C names, so that a callgrind toggle pattern finds them.
extern "C" {

static void vantle_host_operation_add_message_log(vantle_host* host, const char* text,
                                                  int32_t show) {
  // Lives until the closing brace, so the pause spans the host's whole call and ends as the
  // wrapper returns to the study.
  const vantle::testing::AllocationPause pause;
  original->add_message_log(host, text, show);
}
static int32_t* vantle_host_operation_persistent_int(vantle_host* host, int32_t key) {
  return original->persistent_int(host, key);
}
static double* vantle_host_operation_persistent_double(vantle_host* host, int32_t key) {
  return original->persistent_double(host, key);
}
static int32_t vantle_host_operation_fill_count(vantle_host* host) {
  return original->fill_count(host);
}
static int32_t vantle_host_operation_get_fill(vantle_host* host, int32_t index, vantle_fill* fill) {
  // The return value is computed before this object is destroyed, so the forwarded call lies
  // wholly inside the pause.
  const vantle::testing::AllocationPause pause;
  return original->get_fill(host, index, fill);
}
static void vantle_host_operation_get_trade_position(vantle_host* host, vantle_position* position,
                                                     const char* symbol, const char* account) {
  const vantle::testing::AllocationPause pause;
  original->get_trade_position(host, position, symbol, account);
}
static vantle_date_time vantle_host_operation_convert_time(vantle_host* host,
                                                           vantle_date_time time) {
  return original->convert_time(host, time);
}
static int32_t vantle_host_operation_start_http_post(vantle_host* host, const char* url,
                                                     const char* body,
                                                     const vantle_http_header* headers,
                                                     int32_t count) {
  const vantle::testing::AllocationPause pause;
  return original->start_http_post(host, url, body, headers, count);
}
static void vantle_host_operation_set_study_name(vantle_host* host, const char* text) {
  const vantle::testing::AllocationPause pause;
  original->set_study_name(host, text);
}
static void vantle_host_operation_set_study_description(vantle_host* host, const char* text) {
  const vantle::testing::AllocationPause pause;
  original->set_study_description(host, text);
}
static void vantle_host_operation_set_input_label(vantle_host* host, int32_t index,
                                                  const char* text) {
  const vantle::testing::AllocationPause pause;
  original->set_input_label(host, index, text);
}
static void vantle_host_operation_set_input_text(vantle_host* host, int32_t index,
                                                 const char* text) {
  const vantle::testing::AllocationPause pause;
  original->set_input_text(host, index, text);
}
static void vantle_host_operation_clear_http_response(vantle_host* host) {
  const vantle::testing::AllocationPause pause;
  original->clear_http_response(host);
}
static void vantle_host_operation_set_status_text(vantle_host* host, const char* text) {
  const vantle::testing::AllocationPause pause;
  original->set_status_text(host, text);
}

}  // extern "C"

namespace vantle::testing {

// The copy in original_ is taken before the body changes a pointer; taken later, it would hold the
// wrappers, and each would call itself without end. The record must not be null and must outlive
// this object, since the destructor writes to it.
HostShareExcluded::HostShareExcluded(vantle_host* record) : record_(record), original_(*record) {
  // The wrappers are plain functions that find the host's operations through one shared pointer. A
  // second live object would redirect the first one's wrappers, and its destructor would leave
  // them a null pointer.
  if (original != nullptr) std::abort();  // one at a time
  // Points into this object, which is why it cannot be copied and must live as long as the
  // wrappers are installed.
  original = &original_;
  record->add_message_log = &vantle_host_operation_add_message_log;
  record->persistent_int = &vantle_host_operation_persistent_int;
  record->persistent_double = &vantle_host_operation_persistent_double;
  record->fill_count = &vantle_host_operation_fill_count;
  record->get_fill = &vantle_host_operation_get_fill;
  record->get_trade_position = &vantle_host_operation_get_trade_position;
  record->convert_time = &vantle_host_operation_convert_time;
  record->start_http_post = &vantle_host_operation_start_http_post;
  record->set_study_name = &vantle_host_operation_set_study_name;
  record->set_study_description = &vantle_host_operation_set_study_description;
  record->set_input_label = &vantle_host_operation_set_input_label;
  record->set_input_text = &vantle_host_operation_set_input_text;
  record->clear_http_response = &vantle_host_operation_clear_http_response;
  // Left NULL in a record that does not offer it.
  if (record->set_status_text != nullptr)
    record->set_status_text = &vantle_host_operation_set_status_text;
}

// Restores operation by operation instead of assigning the whole copy back, so other fields
// written while the wrappers were installed keep their new values.
HostShareExcluded::~HostShareExcluded() {
  record_->add_message_log = original_.add_message_log;
  record_->persistent_int = original_.persistent_int;
  record_->persistent_double = original_.persistent_double;
  record_->fill_count = original_.fill_count;
  record_->get_fill = original_.get_fill;
  record_->get_trade_position = original_.get_trade_position;
  record_->convert_time = original_.convert_time;
  record_->start_http_post = original_.start_http_post;
  record_->set_study_name = original_.set_study_name;
  record_->set_study_description = original_.set_study_description;
  record_->set_input_label = original_.set_input_label;
  record_->set_input_text = original_.set_input_text;
  record_->clear_http_response = original_.clear_http_response;
  // Needs no null check: where the record did not offer the operation, the copy holds null as
  // well, and null is written back.
  record_->set_status_text = original_.set_status_text;
  // Comes last, once no pointer in the record leads to a wrapper, and lets the next object be
  // constructed.
  original = nullptr;
}

}  // namespace vantle::testing
