/* A minimal host for the Vantle study library, in plain C, for Linux and
 * Windows. It shows what a bridge between a trading platform and the study
 * does: load the library, keep one vantle_host record per study instance,
 * make the defaults call and put the trader's input values back, call the
 * study on every chart update, and perform the study's HTTP POSTs on a
 * thread of its own, delivering each answer on a later call.
 *
 * A made-up chart stands in for the platform's: account Sim1, symbol NQM26,
 * FILLS fills of one contract, buy, sell, sell, buy and so on, which take
 * the position long, flat, short and flat again; the study is called
 * ten times a second. The first fill comes on the fifth call, each further
 * one once the study has been idle for five calls (no transfer running, no
 * answer waiting), so that it has sent all that the fill before called for.
 * The run lasts SECONDS seconds, and goes on until every fill is on the
 * chart and the study has been idle for five calls (ten minutes at the
 * most). Every message of the study is printed on standard output, and
 * so is its state line, after "chart: ", each time the study sets it.
 *
 *   vantle-minimal-host LIBRARY SECONDS FILLS [INDEX=VALUE ...]
 *
 * FILLS written LISTED+NEW opens the chart with LISTED fills already on it,
 * as a platform that starts again lists the fills of an earlier session and
 * those made while it was closed; NEW further fills come as above. The
 * fills are the same from run to run: the fill at index n is the same order
 * made at the same time, 2026-03-16 09:30:00 + n seconds, host time.
 *
 * INDEX=VALUE sets input INDEX as the trader would: 0 or 1 for a yes/no
 * input, any text for a text input. The HTTP client speaks plain http
 * (HTTP/1.0, so that the server closes the connection after its answer and
 * sends no chunks) to the address the study names; it stands in for the
 * platform's own.
 *
 * Building it, from the folder that holds include/ and examples/:
 *   mingw-w64  x86_64-w64-mingw32-gcc -std=c99 -O2 -Iinclude
 *                -o vantle-minimal-host.exe examples/minimal_host.c -lws2_32
 *   MSVC       cl /nologo /O2 /D_CRT_SECURE_NO_WARNINGS /Iinclude
 *                examples\minimal_host.c ws2_32.lib /Fe:vantle-minimal-host.exe
 *   Linux      cc -std=c99 -O2 -Iinclude
 *                -o vantle-minimal-host examples/minimal_host.c -lpthread -ldl
 */
#if !defined(_WIN32) && !defined(_POSIX_C_SOURCE)
#define _POSIX_C_SOURCE 200809L /* sockets, threads and clocks of POSIX under -std=c99 */
#endif
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#ifdef _WIN32
#include <winsock2.h> /* before windows.h */
#include <ws2tcpip.h>

#include <process.h>
#include <windows.h>
typedef SOCKET socket_t;
#define MSG_NOSIGNAL 0 /* Windows raises no signal on a closed connection */
typedef CRITICAL_SECTION lock_t;
#define lock_init(l) InitializeCriticalSection(l)
#define lock(l) EnterCriticalSection(l)
#define unlock(l) LeaveCriticalSection(l)
#define close_socket closesocket
static void sleep_ms(int ms) { Sleep((DWORD)ms); }
static int64_t steady_ms(void) { return (int64_t)GetTickCount64(); }
static int64_t unix_micros(void) {
  FILETIME now;
  GetSystemTimeAsFileTime(&now); /* 100 ns steps from 1601-01-01 */
  return (int64_t)((((uint64_t)now.dwHighDateTime << 32) | now.dwLowDateTime) / 10) -
         INT64_C(11644473600000000);
}
#else
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <pthread.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>
typedef int socket_t;
typedef pthread_mutex_t lock_t;
#define INVALID_SOCKET (-1)
#ifndef MSG_NOSIGNAL
#define MSG_NOSIGNAL 0 /* a system without it: ignore SIGPIPE instead */
#endif
#define lock_init(l) pthread_mutex_init(l, NULL)
#define lock(l) pthread_mutex_lock(l)
#define unlock(l) pthread_mutex_unlock(l)
#define close_socket close
static void sleep_ms(int ms) {
  struct timespec pause = {ms / 1000, (long)(ms % 1000) * 1000000L};
  nanosleep(&pause, NULL);
}
static int64_t steady_ms(void) {
  struct timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return (int64_t)now.tv_sec * 1000 + now.tv_nsec / 1000000;
}
static int64_t unix_micros(void) {
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  return (int64_t)now.tv_sec * 1000000 + now.tv_nsec / 1000;
}
#endif

#include "vantle_host.h"

/* The host's date-time: microseconds from 1899-12-30, 25569 days before 1970. */
static vantle_date_time host_now(void) { return unix_micros() + INT64_C(25569) * 86400 * 1000000; }

#define INPUTS 16
#define SLOTS 64
#define MAX_FILLS 64
#define TRANSFER_LIMIT_MS 10000 /* every transfer ends within 10 s, well inside the study's 15 */
#define IDLE_CALLS 5            /* the study has sent what the chart's last change called for */
#define RUN_LIMIT_MS 600000     /* ten minutes */

static char* copy_text(const char* text) { /* NULL stays NULL */
  char* copy = text != NULL ? malloc(strlen(text) + 1) : NULL;
  return copy != NULL ? strcpy(copy, text) : NULL;
}

/* ---- one POST at a time, on a thread of its own ---- */

typedef struct transfer {
  lock_t lock;
  int running; /* a thread is at work */
  char host[256], port[8];
  char* request; /* the whole HTTP request, copied from the study's texts */
  char* result;  /* the finished transfer's text, not yet delivered */
} transfer;

/* Waits until s can be read (or written) or the deadline passes. A failed
 * connect shows in the exception set on Windows, in the write set elsewhere. */
static int wait_socket(socket_t s, int for_write, int64_t deadline) {
  fd_set set, failed;
  struct timeval wait;
  int64_t left = deadline - steady_ms();
  if (left <= 0) return 0;
  FD_ZERO(&set);
  FD_SET(s, &set);
  FD_ZERO(&failed);
  FD_SET(s, &failed);
  wait.tv_sec = (long)(left / 1000);
  wait.tv_usec = (long)(left % 1000) * 1000;
  return select((int)s + 1, for_write ? NULL : &set, for_write ? &set : NULL, &failed, &wait) > 0;
}

/* Connects to one of the host's addresses without waiting past the deadline. */
static socket_t connect_to(const char* host, const char* port, int64_t deadline) {
  struct addrinfo hints, *list = NULL, *a;
  socket_t s = INVALID_SOCKET;
  memset(&hints, 0, sizeof hints);
  hints.ai_socktype = SOCK_STREAM;
  if (getaddrinfo(host, port, &hints, &list) != 0) return INVALID_SOCKET;
  for (a = list; a != NULL && s == INVALID_SOCKET; a = a->ai_next) {
    int error = 0;
    socklen_t length = sizeof error;
    s = socket(a->ai_family, a->ai_socktype, a->ai_protocol);
    if (s == INVALID_SOCKET) continue;
#ifdef _WIN32
    u_long on = 1;
    ioctlsocket(s, FIONBIO, &on);
#else
    fcntl(s, F_SETFL, fcntl(s, F_GETFL) | O_NONBLOCK);
#endif
    connect(s, a->ai_addr, (int)a->ai_addrlen); /* completes in the background */
    if (!wait_socket(s, 1, deadline) ||
        getsockopt(s, SOL_SOCKET, SO_ERROR, (char*)&error, &length) != 0 || error != 0) {
      close_socket(s);
      s = INVALID_SOCKET;
    }
  }
  freeaddrinfo(list);
  return s;
}

/* The transfer's text for the study: the answer body whatever its status,
 * or a short text that says what happened, never an empty one. */
static char* perform(const transfer* t) {
  int64_t deadline = steady_ms() + TRANSFER_LIMIT_MS;
  size_t used = 0, room = 4096, sent = 0, length = strlen(t->request);
  char *answer = malloc(room), *body, note[96];
  int status = 0;
  socket_t s = connect_to(t->host, t->port, deadline);
  if (s == INVALID_SOCKET) return (free(answer), copy_text("transfer failed: no connection"));
  while (sent < length && wait_socket(s, 1, deadline)) {
    int n = (int)send(s, t->request + sent, (int)(length - sent), MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += (size_t)n;
  }
  while (sent == length && wait_socket(s, 0, deadline)) { /* until the server closes */
    int n;
    if (room - used < 2048) answer = realloc(answer, room *= 2);
    n = (int)recv(s, answer + used, (int)(room - used - 1), 0);
    if (n <= 0) break;
    used += (size_t)n;
  }
  close_socket(s);
  answer[used] = '\0';
  body = strstr(answer, "\r\n\r\n");
  if (sscanf(answer, "HTTP/%*s %d", &status) != 1 || body == NULL) {
    snprintf(note, sizeof note, "transfer failed: %s",
             steady_ms() >= deadline ? "no answer within 10 s" : "no HTTP answer");
    return (free(answer), copy_text(note));
  }
  *body = '\0';
  body += 4;
  if (*body == '\0') {
    snprintf(note, sizeof note, "HTTP %d with an empty body", status);
    return (free(answer), copy_text(note));
  }
  body = copy_text(body);
  free(answer);
  return body;
}

#ifdef _WIN32
static unsigned __stdcall transfer_thread(void* context) { /* run by _beginthreadex */
#else
static void* transfer_thread(void* context) {
#endif
  transfer* t = context;
  char* result = perform(t);
  lock(&t->lock);
  free(t->request);
  t->request = NULL;
  t->result = result;
  t->running = 0;
  unlock(&t->lock);
  return 0;
}

/* Whether a transfer runs or its answer waits to be delivered. */
static int transfer_busy(transfer* t) {
  int busy;
  lock(&t->lock);
  busy = t->running || t->result != NULL;
  unlock(&t->lock);
  return busy;
}

/* ---- one study instance: its record and everything the record points at ---- */

typedef struct instance {
  vantle_host record;
  vantle_input inputs[INPUTS];
  char* labels[INPUTS];
  char* texts[INPUTS];    /* input texts the study set (the defaults call sets none) */
  int trader_set[INPUTS]; /* the trader's own values, put back after a defaults call */
  int trader_yes_no[INPUTS];
  char* trader_text[INPUTS];
  char *name, *description, *answer, *status;
  int32_t ints[SLOTS], spare_int;
  double doubles[SLOTS], spare_double;
  vantle_fill fills[MAX_FILLS];
  int fill_count;
  vantle_position position;
  transfer http;
} instance;

static instance* self(vantle_host* host) { return host->host_context; }

static void add_message_log(vantle_host* host, const char* text, int32_t show_log) {
  (void)host, (void)show_log;
  printf("%s\n", text); /* printed before the call returns: nothing is kept */
  fflush(stdout);
}
static int32_t* persistent_int(vantle_host* host, int32_t key) {
  instance* in = self(host);
  return key >= 0 && key < SLOTS ? &in->ints[key] : &in->spare_int;
}
static double* persistent_double(vantle_host* host, int32_t key) {
  instance* in = self(host);
  return key >= 0 && key < SLOTS ? &in->doubles[key] : &in->spare_double;
}
static int32_t fill_count(vantle_host* host) { return self(host)->fill_count; }
static int32_t get_fill(vantle_host* host, int32_t index, vantle_fill* fill) {
  if (index < 0 || index >= self(host)->fill_count) return 0; /* left as prepared */
  *fill = self(host)->fills[index];
  return 1;
}
static void get_trade_position(vantle_host* host, vantle_position* position, const char* symbol,
                               const char* account) {
  (void)symbol, (void)account; /* the chart has one account and one symbol */
  *position = self(host)->position;
}
static vantle_date_time convert_time(vantle_host* host, vantle_date_time time) {
  (void)host;
  return time; /* this host keeps its clock in UTC */
}
static void replace(char** slot, const char* text) {
  free(*slot);
  *slot = copy_text(text);
}
static void set_study_name(vantle_host* host, const char* text) {
  replace(&self(host)->name, text);
  host->study_name = self(host)->name;
}
static void set_study_description(vantle_host* host, const char* text) {
  replace(&self(host)->description, text);
  host->study_description = self(host)->description;
}
static void set_input_label(vantle_host* host, int32_t index, const char* text) {
  if (index < 0 || index >= INPUTS) return;
  replace(&self(host)->labels[index], text);
  self(host)->inputs[index].label = self(host)->labels[index];
}
static void set_input_text(vantle_host* host, int32_t index, const char* text) {
  if (index < 0 || index >= INPUTS) return;
  replace(&self(host)->texts[index], text);
  self(host)->inputs[index].text = self(host)->texts[index];
}
static void clear_http_response(vantle_host* host) {
  replace(&self(host)->answer, "");
  host->http_response_text = self(host)->answer;
}
/* The study's state line, kept whole; a platform would draw it on the chart. */
static void set_status_text(vantle_host* host, const char* text) {
  replace(&self(host)->status, text);
  host->status_text = self(host)->status;
  printf("chart: %s\n", host->status_text != NULL ? host->status_text : "");
  fflush(stdout);
}

static void append(char** out, size_t* room, const char* a, const char* b, const char* c) {
  size_t need = strlen(*out) + strlen(a) + strlen(b) + strlen(c) + 1;
  if (need > *room) *out = realloc(*out, *room = need * 2);
  strcat(strcat(strcat(*out, a), b), c);
}

static int32_t start_http_post(vantle_host* host, const char* url, const char* body,
                               const vantle_http_header* headers, int32_t header_count) {
  transfer* t = &self(host)->http;
  const char *rest = url != NULL ? url : "", *path, *colon, *host_name;
  char length[24], authority[300], *request;
  size_t room = 1024, name_length;
  int32_t i;
  if (strncmp(rest, "http://", 7) != 0) return 0; /* plain http only */
  rest += 7;
  path = strchr(rest, '/') != NULL ? strchr(rest, '/') : rest + strlen(rest);
  if ((size_t)(path - rest) >= sizeof authority) return 0;
  snprintf(authority, sizeof authority, "%.*s", (int)(path - rest), rest); /* host[:port] */
  host_name = authority[0] == '[' ? authority + 1 : authority;             /* [::1]:8765 */
  colon = strchr(authority[0] == '[' ? strchr(authority, ']') : authority, ':');
  name_length = strcspn(host_name, authority[0] == '[' ? "]" : ":");
  if (name_length == 0 || name_length >= sizeof t->host) return 0;
  for (i = 0; i < header_count; ++i) { /* a line break would forge a header */
    const char *name = headers[i].name, *value = headers[i].value;
    if (name == NULL || *name == '\0' || strpbrk(name, "\r\n:") != NULL ||
        (value != NULL && strpbrk(value, "\r\n") != NULL))
      return 0;
  }
  lock(&t->lock);
  if (t->running) { /* one transfer at a time: the study tries again later */
    unlock(&t->lock);
    return 0;
  }
  snprintf(t->host, sizeof t->host, "%.*s", (int)name_length, host_name);
  snprintf(t->port, sizeof t->port, "%s", colon != NULL ? colon + 1 : "80");
  snprintf(length, sizeof length, "%u", (unsigned)strlen(body != NULL ? body : ""));
  request = calloc(1, room);
  append(&request, &room, "POST ", *path != '\0' ? path : "/", " HTTP/1.0\r\n");
  append(&request, &room, "Host: ", authority, "\r\n");
  append(&request, &room, "Content-Length: ", length, "\r\n");
  for (i = 0; i < header_count; ++i) {
    append(&request, &room, headers[i].name, ": ",
           headers[i].value != NULL ? headers[i].value : "");
    append(&request, &room, "\r\n", "", "");
  }
  append(&request, &room, "\r\n", body != NULL ? body : "", "");
  free(t->result); /* an older answer that was never delivered is dropped */
  t->result = NULL;
  t->request = request;
  t->running = 1;
#ifdef _WIN32
  {
    uintptr_t thread = _beginthreadex(NULL, 0, transfer_thread, t, 0, NULL);
    if (thread != 0)
      CloseHandle((HANDLE)thread);
    else
      t->running = 0;
  }
#else
  {
    pthread_t thread;
    if (pthread_create(&thread, NULL, transfer_thread, t) == 0)
      pthread_detach(thread);
    else
      t->running = 0;
  }
#endif
  if (!t->running) free(t->request), t->request = NULL;
  i = t->running;
  unlock(&t->lock);
  return i;
}

static void instance_init(instance* in) {
  memset(in, 0, sizeof *in);
  lock_init(&in->http.lock);
  in->record.magic = VANTLE_HOST_MAGIC;
  in->record.version = VANTLE_HOST_VERSION;
  in->record.struct_size = sizeof in->record;
  in->record.host_context = in;
  in->record.input_count = INPUTS;
  in->record.inputs = in->inputs;
  in->record.add_message_log = add_message_log;
  in->record.persistent_int = persistent_int;
  in->record.persistent_double = persistent_double;
  in->record.fill_count = fill_count;
  in->record.get_fill = get_fill;
  in->record.get_trade_position = get_trade_position;
  in->record.convert_time = convert_time;
  in->record.start_http_post = start_http_post;
  in->record.set_study_name = set_study_name;
  in->record.set_study_description = set_study_description;
  in->record.set_input_label = set_input_label;
  in->record.set_input_text = set_input_text;
  in->record.clear_http_response = clear_http_response;
  in->record.set_status_text = set_status_text;
  in->answer = copy_text("");
  in->record.trade_account = "Sim1";
  in->record.trade_symbol = "NQM26";
  in->record.chart_symbol = "NQM26";
}

/* The defaults call writes the study's defaults into the inputs; the
 * trader's own values are put back right after it. */
static void defaults_call(instance* in, vantle_study_function study) {
  int i;
  in->record.is_defaults_call = 1;
  study(&in->record);
  in->record.is_defaults_call = 0;
  for (i = 0; i < INPUTS; ++i) {
    if (!in->trader_set[i]) continue;
    in->inputs[i].yes_no = in->trader_yes_no[i];
    if (in->inputs[i].kind == VANTLE_INPUT_TEXT) in->inputs[i].text = in->trader_text[i];
  }
}

/* One chart update: the time, the chart's data, an arrived answer; then the study. */
static void chart_update(instance* in, vantle_study_function study, float price) {
  transfer* t = &in->http;
  lock(&t->lock);
  if (t->result != NULL) { /* finished before this call: visible from now on */
    free(in->answer);
    in->answer = t->result;
    t->result = NULL;
  }
  unlock(&t->lock);
  in->record.http_response_text = in->answer;
  in->record.current_time = host_now();
  in->record.last_trade_price = price;
  study(&in->record);
}

/* A new fill on the chart: buy, sell, sell, buy, of one contract; the
 * position follows it, and a fill that opens it gives its average price. */
static void add_fill(instance* in) {
  vantle_fill* f = &in->fills[in->fill_count];
  int buy = in->fill_count % 4 == 0 || in->fill_count % 4 == 3;
  f->symbol = "NQM26";
  f->account = "Sim1";
  f->identifier = "";
  f->order_number = 5001 + in->fill_count;
  f->side = buy ? VANTLE_SIDE_BUY : VANTLE_SIDE_SELL;
  f->date_time = INT64_C(3982815000000000) + (int64_t)in->fill_count * 1000000;
  f->quantity = 1.0;
  f->price = 18250.25 + in->fill_count;
  in->position.quantity += buy ? 1.0 : -1.0;
  in->position.average_price = in->position.quantity != 0.0 ? f->price : 0.0;
  ++in->fill_count;
}

int main(int argc, char** argv) {
  static instance chart; /* large: kept out of the stack */
  vantle_study_function study;
  int seconds, listed, fills, i, update = 0, idle_calls = 0;
  int64_t start;
#ifdef _WIN32
  WSADATA winsock;
  wchar_t path[1024];
  HMODULE library;
  if (argc >= 2) MultiByteToWideChar(CP_ACP, 0, argv[1], -1, path, 1024);
  library = argc >= 2 ? LoadLibraryW(path) : NULL;
  study = library != NULL
              ? (vantle_study_function)(void (*)(void))GetProcAddress(library,
                                                                      "scsf_VantleFillForwarder")
              : NULL;
  WSAStartup(MAKEWORD(2, 2), &winsock);
#else
  void* library = argc >= 2 ? dlopen(argv[1], RTLD_NOW | RTLD_LOCAL) : NULL;
  *(void**)&study = library != NULL ? dlsym(library, "scsf_VantleFillForwarder") : NULL;
#endif
  if (argc < 4 || study == NULL) {
    fprintf(stderr, "usage: vantle-minimal-host LIBRARY SECONDS FILLS [INDEX=VALUE ...]\n");
    return 2;
  }
  seconds = atoi(argv[2]);
  listed = strchr(argv[3], '+') != NULL ? atoi(argv[3]) : 0;
  fills = listed + atoi(strchr(argv[3], '+') != NULL ? strchr(argv[3], '+') + 1 : argv[3]);
  fills = fills < MAX_FILLS ? fills : MAX_FILLS;
  instance_init(&chart);
  while (chart.fill_count < listed && chart.fill_count < fills) add_fill(&chart);
  for (i = 4; i < argc; ++i) { /* the trader's settings */
    int index = atoi(argv[i]);
    const char* value = strchr(argv[i], '=');
    if (value == NULL || index < 0 || index >= INPUTS) continue;
    chart.trader_set[index] = 1;
    chart.trader_yes_no[index] = atoi(value + 1);
    chart.trader_text[index] = copy_text(value + 1);
  }
  defaults_call(&chart, study);

  start = steady_ms();
  while (steady_ms() - start < RUN_LIMIT_MS) {
    int busy, idle = idle_calls >= IDLE_CALLS;
    if (idle && chart.fill_count >= fills && steady_ms() - start >= (int64_t)seconds * 1000)
      break; /* the work is done */
    if (chart.fill_count < fills && (chart.fill_count == 0 ? update >= 4 : idle)) {
      add_fill(&chart);
      idle_calls = 0;
    }
    busy = transfer_busy(&chart.http); /* an answer delivered in this call counts */
    chart_update(&chart, study, 18250.25f + (float)(update++ % 8) * 0.25f);
    idle_calls = busy || transfer_busy(&chart.http) ? 0 : idle_calls + 1;
    sleep_ms(100);
  }
  for (i = 0; i < TRANSFER_LIMIT_MS / 100; ++i) { /* let a running transfer end */
    int running;
    lock(&chart.http.lock);
    running = chart.http.running;
    unlock(&chart.http.lock);
    if (!running) break;
    sleep_ms(100);
  }
  return 0;
}
