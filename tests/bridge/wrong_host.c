/* Wrong hosts, for the tests of vantle-bridge-check: a study library that
 * the example host loads in place of the study. It loads the study named by
 * VANTLE_SHIM_STUDY and calls it with the example host's record, with one
 * duty of the host broken, chosen by VANTLE_WRONG_HOST (the example host's
 * own code, taken in whole, does the rest):
 *
 *   sync             start_http_post performs the POST inside the call and
 *                    shows its answer at once
 *   pointers         the name, description, label and input-text operations
 *                    keep the study's own pointers
 *   worker-writes    the transfer's thread writes the answer into the record
 *                    as soon as it has it, during a call or not
 *   unix-time        current_time counts from 1970-01-01
 *   day-count        current_time counts whole days, as the platform's own
 *                    date-time does, instead of microseconds
 *   utc-minus-5      the platform's clock runs at UTC-5 and convert_time
 *                    gives its input back
 *   swapped-symbols  the platform's trade symbol (the fills' symbol) goes
 *                    into chart_symbol and its chart symbol into trade_symbol
 *   newest-first     get_fill lists the fills newest first
 *   status-text      an answer that is not 2xx becomes "HTTP 401" (the
 *                    checker's only one, whose body reads "unauthorized")
 *   slow-calls       the study is called every 5 s, not on every update
 *   fresh-stores     the stores are emptied before every call
 *   defaults-reset   a defaults call every 2 s, after which the stores are
 *                    emptied
 *   defaults-values  a defaults call every 2 s, after which the trader's
 *                    values are not put back
 *   parallel         a start while a transfer runs starts a second one, and
 *                    every transfer's text is delivered in turn
 *   unset-word       a blank text input reads as "Unset"
 *   frozen-clock     current_time stands still
 *   beyond           get_fill beyond the list writes an empty fill
 *   headers-changed  Content-Type goes out as text/plain
 *   empty-204        a 204 without a body is delivered as an empty text
 *   no-limit         a transfer without an answer ends only after 30 s
 *   lazy-clear       clear_http_response empties the answer after the call
 *   quits            the host stops calling after 4 s
 *   record-size      struct_size reads 16
 *   overlap          a second thread calls the same instance as well
 *   one-label        set_input_label copies every label into one buffer
 *   few-inputs       input_count reads 3
 *   ansi-texts       the platform's texts reach the record in the ANSI code
 *                    page (Windows-1252) instead of UTF-8
 *   swapped-stores   persistent_int and persistent_double swapped in the
 *                    record
 *   reenter          add_message_log runs a chart update, calling the study
 *                    from inside its own call
 *   unsigned-size    get_trade_position gives the size without its sign
 *   fill-buffers     get_fill points each of the fill's texts into one
 *                    buffer of its own, reused by the next get_fill (the
 *                    platform's fills carry identifiers here)
 *   status-cut       set_status_text keeps only the first 40 bytes
 *   status-ascii     set_status_text turns every byte beyond ASCII into '?'
 *   record-2-0       a record of version 2.0, without set_status_text
 *   harmless         what a sound bridge may do differently: a Cookie and a
 *                    User-Agent header, the study's headers in reverse
 *                    order, a clock at UTC+2 with a convert_time that
 *                    gives UTC, a chart symbol other than the trade symbol,
 *                    a defaults call every 2 s with the values put back, an
 *                    account beyond ASCII (in UTF-8), the position's size
 *                    composed from the platform's size and direction, and a
 *                    second chart on a thread of its own
 */
#if defined(__GNUC__)
#pragma GCC diagnostic ignored "-Wunused-function"
#endif
#define main minimal_host_main
#include "minimal_host.c"
#undef main

#ifdef _WIN32
#define SHIM_EXPORT __declspec(dllexport)
#else
#define SHIM_EXPORT __attribute__((visibility("default")))
#endif

#define HOUR_MICROS (INT64_C(3600) * 1000000)

static const char* fault = "";
static vantle_study_function study = NULL;
static vantle_host original; /* the example host's own operations */
static int64_t first_call_ms = 0, last_call_ms = 0, post_started_ms = 0;
static int calls = 0;

static int is(const char* name) { return strcmp(fault, name) == 0; }

static void run_thread(void (*function)(void*), void* argument);

/* ---- operations that break a duty ---- */

static int32_t post_inside_the_call(vantle_host* host, const char* url, const char* body,
                                    const vantle_http_header* headers, int32_t header_count) {
  instance* in = self(host);
  int running = 1;
  if (!start_http_post(host, url, body, headers, header_count)) return 0;
  while (running) {
    sleep_ms(10);
    lock(&in->http.lock);
    running = in->http.running;
    unlock(&in->http.lock);
  }
  if (in->http.result != NULL) {
    free(in->answer);
    in->answer = in->http.result;
    in->http.result = NULL;
  }
  host->http_response_text = in->answer;
  return 1;
}

static void write_answer_when_done(void* context) {
  instance* in = context;
  for (;;) {
    sleep_ms(2);
    lock(&in->http.lock);
    if (!in->http.running) {
      if (in->http.result != NULL) {
        free(in->answer);
        in->answer = in->http.result;
        in->http.result = NULL;
        in->record.http_response_text = in->answer; /* from this thread, whenever */
      }
      unlock(&in->http.lock);
      return;
    }
    unlock(&in->http.lock);
  }
}
static int32_t post_written_by_worker(vantle_host* host, const char* url, const char* body,
                                      const vantle_http_header* headers, int32_t header_count) {
  if (!start_http_post(host, url, body, headers, header_count)) return 0;
  run_thread(write_answer_when_done, self(host));
  return 1;
}

/* Second transfers, each on a spare instance's transfer, delivered in turn. */
static instance spares[8];
static int32_t post_in_parallel(vantle_host* host, const char* url, const char* body,
                                const vantle_http_header* headers, int32_t header_count) {
  int i;
  if (!transfer_busy(&self(host)->http))
    return start_http_post(host, url, body, headers, header_count);
  for (i = 0; i < 8; ++i) {
    if (spares[i].record.magic == 0) instance_init(&spares[i]);
    if (!transfer_busy(&spares[i].http))
      return start_http_post(&spares[i].record, url, body, headers, header_count);
  }
  return 0;
}
static void deliver_a_spare_answer(instance* in) {
  int i;
  if (in->record.http_response_text != NULL && in->record.http_response_text[0] != '\0') return;
  for (i = 0; i < 8; ++i) {
    char* result;
    if (spares[i].record.magic == 0) continue;
    lock(&spares[i].http.lock);
    result = spares[i].http.result;
    spares[i].http.result = NULL;
    unlock(&spares[i].http.lock);
    if (result != NULL) {
      free(in->answer);
      in->answer = result;
      in->record.http_response_text = in->answer;
      return;
    }
  }
}

static int32_t post_changing_a_header(vantle_host* host, const char* url, const char* body,
                                      const vantle_http_header* headers, int32_t header_count) {
  vantle_http_header changed[8];
  int32_t i;
  for (i = 0; i < header_count && i < 8; ++i) {
    changed[i] = headers[i];
    if (strcmp(headers[i].name, "Content-Type") == 0) changed[i].value = "text/plain";
  }
  return start_http_post(host, url, body, changed, i);
}

static int32_t post_with_harmless_headers(vantle_host* host, const char* url, const char* body,
                                          const vantle_http_header* headers,
                                          int32_t header_count) {
  vantle_http_header sent[10];
  int32_t i, n = 0;
  sent[n].name = "User-Agent", sent[n++].value = "bridge/1.0";
  for (i = header_count - 1; i >= 0 && n < 9; --i) sent[n++] = headers[i];
  sent[n].name = "Cookie", sent[n++].value = "platform-session=42";
  return start_http_post(host, url, body, sent, n);
}

static int32_t post_noting_its_start(vantle_host* host, const char* url, const char* body,
                                     const vantle_http_header* headers, int32_t header_count) {
  int32_t started = start_http_post(host, url, body, headers, header_count);
  if (started) post_started_ms = steady_ms();
  return started;
}

static int32_t newest_first(vantle_host* host, int32_t index, vantle_fill* fill) {
  return get_fill(host, self(host)->fill_count - 1 - index, fill);
}
static int32_t beyond_written(vantle_host* host, int32_t index, vantle_fill* fill) {
  if (index >= self(host)->fill_count) {
    memset(fill, 0, sizeof *fill);
    return 0;
  }
  return get_fill(host, index, fill);
}
static vantle_date_time two_hours_back(vantle_host* host, vantle_date_time time) {
  (void)host;
  return time - 2 * HOUR_MICROS;
}
static int clear_asked = 0;
static void clear_later(vantle_host* host) { (void)host, clear_asked = 1; }

static void keep_name(vantle_host* host, const char* text) { host->study_name = text; }
static void keep_description(vantle_host* host, const char* text) {
  host->study_description = text;
}
static void keep_label(vantle_host* host, int32_t index, const char* text) {
  if (index >= 0 && index < host->input_count) host->inputs[index].label = text;
}
static void keep_text(vantle_host* host, int32_t index, const char* text) {
  if (index >= 0 && index < host->input_count) host->inputs[index].text = text;
}

static char one_label[128];
static void label_in_one_buffer(vantle_host* host, int32_t index, const char* text) {
  if (index < 0 || index >= host->input_count) return;
  snprintf(one_label, sizeof one_label, "%s", text != NULL ? text : "");
  host->inputs[index].label = one_label;
}

static int32_t* int_in_double_store(vantle_host* host, int32_t key) {
  return (int32_t*)(void*)persistent_double(host, key);
}
static double* double_in_int_store(vantle_host* host, int32_t key) {
  return (double*)(void*)persistent_int(host, key);
}

static int reentered = 0;
static void log_and_update(vantle_host* host, const char* text, int32_t show_log) {
  add_message_log(host, text, show_log);
  if (reentered) return;
  reentered = 1; /* the platform redraws the chart for the new line, and calls the study */
  chart_update(self(host), study, 18250.25f);
  reentered = 0;
}

static void size_without_sign(vantle_host* host, vantle_position* position, const char* symbol,
                              const char* account) {
  get_trade_position(host, position, symbol, account);
  if (position->quantity < 0) position->quantity = -position->quantity;
}

/* The platform keeps a size and a direction; the bridge gives them signed. */
static void size_and_direction(vantle_host* host, vantle_position* position, const char* symbol,
                               const char* account) {
  double size;
  int is_short;
  get_trade_position(host, position, symbol, account);
  is_short = position->quantity < 0;
  size = is_short ? -position->quantity : position->quantity;
  position->quantity = is_short ? -size : size;
}

static char fill_symbol[64], fill_account[64], fill_identifier[64];
static int32_t one_buffer_per_text(vantle_host* host, int32_t index, vantle_fill* fill) {
  if (!get_fill(host, index, fill)) return 0;
  snprintf(fill_symbol, sizeof fill_symbol, "%s", fill->symbol);
  snprintf(fill_account, sizeof fill_account, "%s", fill->account);
  snprintf(fill_identifier, sizeof fill_identifier, "F-%d", (int)fill->order_number);
  fill->symbol = fill_symbol;
  fill->account = fill_account;
  fill->identifier = fill_identifier;
  return 1;
}

#define UTF8_ACCOUNT "Sim-M\xC3\xBCller" /* Sim-Müller */
static int32_t fill_in_utf8_account(vantle_host* host, int32_t index, vantle_fill* fill) {
  if (!get_fill(host, index, fill)) return 0;
  fill->account = UTF8_ACCOUNT;
  return 1;
}

/* text (UTF-8) in Windows-1252, as a bridge that converts the platform's
 * texts with the ANSI code page gives it; a character that it lacks becomes
 * '?'. */
static void in_ansi(const char* text, char* out, size_t room) {
  const unsigned char* p = (const unsigned char*)text;
  size_t n = 0;
  while (*p != '\0' && n + 1 < room) {
    unsigned code = *p, length = 1, i;
    if (*p >= 0xF0)
      code = *p & 0x07u, length = 4;
    else if (*p >= 0xE0)
      code = *p & 0x0Fu, length = 3;
    else if (*p >= 0xC0)
      code = *p & 0x1Fu, length = 2;
    for (i = 1; i < length && p[i] != '\0'; ++i) code = code << 6 | (p[i] & 0x3Fu);
    p += i;
    out[n++] = (char)(code < 0x80 || (code >= 0xA0 && code <= 0xFF) ? code
                      : code == 0x20AC                            ? 0x80
                                                                  : '?');
  }
  out[n] = '\0';
}

/* harmless: a second chart of the platform, called on a thread of its own,
 * in the same time zone as the first. */
static instance second_chart;
static void run_second_chart(void* unused) {
  int update = 0;
  (void)unused;
  instance_init(&second_chart);
  second_chart.record.trade_symbol = second_chart.record.chart_symbol = "ESZ26";
  second_chart.record.convert_time = two_hours_back;
  second_chart.trader_set[0] = second_chart.trader_yes_no[0] = 1; /* Post = Yes, Note = check */
  second_chart.trader_set[2] = 1;
  second_chart.trader_text[2] = copy_text("check");
  defaults_call(&second_chart, study);
  for (;;) {
    second_chart.record.current_time = host_now() + 2 * HOUR_MICROS;
    second_chart.record.last_trade_price = 6000.25f + (float)(update++ % 4);
    study(&second_chart.record);
    sleep_ms(100);
  }
}

/* status-cut and status-ascii: the state line as a platform that stores
 * too little of it, or only ASCII, would show it. */
static void status_cut(vantle_host* host, const char* text) {
  char part[41];
  size_t length = text != NULL ? strlen(text) : 0;
  if (length > 40) length = 40;
  memcpy(part, text != NULL ? text : "", length);
  part[length] = '\0';
  original.set_status_text(host, part);
}
static void status_ascii(vantle_host* host, const char* text) {
  char* copy = copy_text(text != NULL ? text : "");
  char* c;
  for (c = copy; *c != '\0'; ++c) {
    if ((unsigned char)*c >= 0x80) *c = '?';
  }
  original.set_status_text(host, copy);
  free(copy);
}

/* overlap: a second thread calls the instance while the host's own call has
 * been running for 20 ms (the probe's long call while it waits for an
 * answer), and the host's call returns only once that one has ended, so
 * that the host changes nothing in the record meanwhile. */
static lock_t overlap_lock;
static int main_inside = 0, helper_busy = 0;
static int64_t main_entered_ms = 0;
static void call_alongside(void* context) {
  vantle_host* host = context;
  for (;;) {
    int go;
    sleep_ms(10);
    lock(&overlap_lock);
    go = main_inside && steady_ms() - main_entered_ms >= 20;
    helper_busy = go;
    unlock(&overlap_lock);
    if (!go) continue;
    study(host);
    lock(&overlap_lock);
    helper_busy = 0;
    unlock(&overlap_lock);
  }
}
static void study_beside_another(vantle_host* host) {
  int busy = 1;
  lock(&overlap_lock);
  main_inside = 1;
  main_entered_ms = steady_ms();
  unlock(&overlap_lock);
  study(host);
  lock(&overlap_lock);
  main_inside = 0;
  unlock(&overlap_lock);
  while (busy) {
    lock(&overlap_lock);
    busy = helper_busy;
    unlock(&overlap_lock);
    if (busy) sleep_ms(1);
  }
}

#ifdef _WIN32
static unsigned __stdcall thread_entry(void* context) {
#else
static void* thread_entry(void* context) {
#endif
  void** pair = context;
  void (*function)(void*) = (void (*)(void*))(uintptr_t)pair[0];
  void* argument = pair[1];
  free(pair);
  function(argument);
  return 0;
}
static void run_thread(void (*function)(void*), void* argument) {
  void** pair = malloc(2 * sizeof *pair);
  pair[0] = (void*)(uintptr_t)function;
  pair[1] = argument;
#ifdef _WIN32
  CloseHandle((HANDLE)_beginthreadex(NULL, 0, thread_entry, pair, 0, NULL));
#else
  {
    pthread_t thread;
    if (pthread_create(&thread, NULL, thread_entry, pair) == 0) pthread_detach(thread);
  }
#endif
}

/* ---- the call ---- */

static void load_study(void) {
  const char* path = getenv("VANTLE_SHIM_STUDY");
  fault = getenv("VANTLE_WRONG_HOST") != NULL ? getenv("VANTLE_WRONG_HOST") : "";
  if (path == NULL) return;
#ifdef _WIN32
  {
    HMODULE library = LoadLibraryA(path);
    if (library != NULL)
      study = (vantle_study_function)(void (*)(void))GetProcAddress(library,
                                                                    "scsf_VantleFillForwarder");
  }
#else
  {
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != NULL) *(void**)&study = dlsym(library, "scsf_VantleFillForwarder");
  }
#endif
}

/* The operations of the fault in place of the example host's. */
static void break_operations(vantle_host* host) {
  if (is("sync")) host->start_http_post = post_inside_the_call;
  if (is("worker-writes")) host->start_http_post = post_written_by_worker;
  if (is("parallel")) host->start_http_post = post_in_parallel;
  if (is("headers-changed")) host->start_http_post = post_changing_a_header;
  if (is("harmless")) host->start_http_post = post_with_harmless_headers;
  if (is("no-limit")) host->start_http_post = post_noting_its_start;
  if (is("newest-first")) host->get_fill = newest_first;
  if (is("beyond")) host->get_fill = beyond_written;
  if (is("harmless")) host->convert_time = two_hours_back;
  if (is("lazy-clear")) host->clear_http_response = clear_later;
  if (is("one-label")) host->set_input_label = label_in_one_buffer;
  if (is("swapped-stores")) {
    host->persistent_int = int_in_double_store;
    host->persistent_double = double_in_int_store;
  }
  if (is("reenter")) host->add_message_log = log_and_update;
  if (is("unsigned-size")) host->get_trade_position = size_without_sign;
  if (is("harmless")) host->get_trade_position = size_and_direction;
  if (is("fill-buffers")) host->get_fill = one_buffer_per_text;
  if (is("harmless")) host->get_fill = fill_in_utf8_account;
  if (is("status-cut")) host->set_status_text = status_cut;
  if (is("status-ascii")) host->set_status_text = status_ascii;
  if (is("pointers")) {
    host->set_study_name = keep_name;
    host->set_study_description = keep_description;
    host->set_input_label = keep_label;
    host->set_input_text = keep_text;
  }
}

/* The data of the fault, set before the call. */
static void break_data(vantle_host* host) {
  instance* in = self(host);
  static vantle_date_time frozen = 0;
  int i;
  if (is("unix-time")) host->current_time -= INT64_C(25569) * 86400 * 1000000;
  if (is("day-count")) host->current_time /= INT64_C(86400) * 1000000;
  if (is("utc-minus-5")) host->current_time -= 5 * HOUR_MICROS;
  if (is("harmless")) host->current_time += 2 * HOUR_MICROS;
  if (is("frozen-clock")) host->current_time = frozen != 0 ? frozen : (frozen = host->current_time);
  if (is("swapped-symbols")) host->trade_symbol = "NQM26-CME", host->chart_symbol = "NQM26";
  if (is("harmless")) host->chart_symbol = "NQM26-CME", host->trade_account = UTF8_ACCOUNT;
  if (is("record-size")) host->struct_size = 16;
  if (is("few-inputs")) host->input_count = 3;
  if (is("ansi-texts")) {
    static char ansi[INPUTS][128];
    for (i = 0; i < INPUTS; ++i) {
      if (in->inputs[i].text == NULL) continue;
      in_ansi(in->inputs[i].text, ansi[i], sizeof ansi[i]);
      in->inputs[i].text = ansi[i];
    }
  }
  if (is("record-2-0")) {
    host->version = VANTLE_HOST_VERSION_MAJOR << 16;
    host->struct_size = (uint32_t)VANTLE_HOST_SIZE_2_0;
    host->set_status_text = NULL;
  }
  if (is("fresh-stores")) {
    memset(in->ints, 0, sizeof in->ints);
    memset(in->doubles, 0, sizeof in->doubles);
  }
  if (is("unset-word")) {
    for (i = 0; i < INPUTS; ++i) {
      if (in->inputs[i].kind == VANTLE_INPUT_TEXT &&
          (in->inputs[i].text == NULL || in->inputs[i].text[0] == '\0'))
        in->inputs[i].text = "Unset";
    }
  }
  if (is("status-text") && host->http_response_text != NULL &&
      strstr(host->http_response_text, "unauthorized") != NULL)
    replace(&in->answer, "HTTP 401"), host->http_response_text = in->answer;
  if (is("empty-204") && host->http_response_text != NULL &&
      strncmp(host->http_response_text, "HTTP 204", 8) == 0)
    replace(&in->answer, ""), host->http_response_text = in->answer;
  if (is("no-limit") && host->http_response_text != NULL &&
      strstr(host->http_response_text, "no answer within") != NULL &&
      steady_ms() - post_started_ms < 30000)
    host->http_response_text = ""; /* held back until the platform's own 30 s */
  if (is("parallel")) deliver_a_spare_answer(in);
}

/* A defaults call as the platform makes one when it shows the settings. */
static void settings_shown(instance* in) {
  if (is("defaults-values")) {
    in->record.is_defaults_call = 1;
    study(&in->record);
    in->record.is_defaults_call = 0;
    return;
  }
  defaults_call(in, study);
  if (is("defaults-reset")) {
    memset(in->ints, 0, sizeof in->ints);
    memset(in->doubles, 0, sizeof in->doubles);
  }
}

SHIM_EXPORT void scsf_VantleFillForwarder(vantle_host* host) {
  const int64_t now = steady_ms();
  vantle_host kept;
  const char* kept_texts[INPUTS];
  int i;
  if (study == NULL) load_study();
  if (study == NULL) return;
  if (host->is_defaults_call) { /* the example host's own defaults call */
    if (is("pointers") || is("one-label")) break_operations(host);
    if (is("few-inputs")) host->input_count = 3;
    study(host);
    host->input_count = INPUTS;
    host->set_study_name = set_study_name;
    host->set_study_description = set_study_description;
    host->set_input_label = set_input_label;
    host->set_input_text = set_input_text;
    return;
  }
  if (first_call_ms == 0) {
    first_call_ms = now;
    original = *host;
    if (is("overlap")) lock_init(&overlap_lock), run_thread(call_alongside, host);
  }
  if (is("quits") && now - first_call_ms > 4000) exit(0);
  if (is("slow-calls") && calls > 0 && now - last_call_ms < 5000) return;
  ++calls;
  last_call_ms = now;
  if ((is("defaults-reset") || is("defaults-values") || is("harmless")) && calls % 20 == 0)
    settings_shown(self(host));
  kept = *host;
  for (i = 0; i < INPUTS; ++i) kept_texts[i] = self(host)->inputs[i].text;
  break_operations(host);
  break_data(host);
  if (is("overlap"))
    study_beside_another(host);
  else
    study(host);
  if (is("harmless") && calls == 1) run_thread(run_second_chart, NULL);
  for (i = 0; i < INPUTS; ++i) self(host)->inputs[i].text = kept_texts[i];
  /* What the example host keeps for the next call, as it was. */
  host->start_http_post = original.start_http_post;
  host->get_fill = original.get_fill;
  host->convert_time = original.convert_time;
  host->clear_http_response = original.clear_http_response;
  host->add_message_log = original.add_message_log;
  host->persistent_int = original.persistent_int;
  host->persistent_double = original.persistent_double;
  host->get_trade_position = original.get_trade_position;
  host->input_count = kept.input_count;
  host->trade_account = kept.trade_account;
  host->set_study_name = original.set_study_name;
  host->set_study_description = original.set_study_description;
  host->set_input_label = original.set_input_label;
  host->set_input_text = original.set_input_text;
  host->set_status_text = original.set_status_text;
  host->version = kept.version;
  host->struct_size = kept.struct_size;
  host->trade_symbol = kept.trade_symbol;
  host->chart_symbol = kept.chart_symbol;
  if (clear_asked) clear_http_response(host), clear_asked = 0;
}
