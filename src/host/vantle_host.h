/* The boundary between a host program and the Vantle study library.
 *
 * The host calls the study function with one `vantle_host` record per call.
 * The record is plain C: fixed-width integers, NUL-terminated byte texts and
 * function pointers that take the record itself, so a host written in C or
 * C++ by any compiler can fill it in.
 *
 * Identity: the record's first 16 bytes are `magic`, `version` and
 * `struct_size`. The study reads `magic` first and nothing else unless it is
 * VANTLE_HOST_MAGIC; then it reads `version` and `struct_size`. A record
 * whose magic differs, whose major version the study does not know, whose
 * size is below the members of its version, or which lacks an operation, is
 * refused: the study reads nothing more, calls nothing, writes nothing into
 * the record, and says so in its diagnostic log file, once per kind of
 * refusal while the process runs.
 *
 * Versions: VANTLE_HOST_VERSION is major << 16 | minor. A minor version adds
 * members at the end and leaves every earlier member where it is; a major
 * version changes the layout. The study serves a record of its own major
 * version whose size holds at least the members of that record's minor
 * version, and reads no member that lies beyond `struct_size`.
 *   2.0: every member below.
 *
 * Texts: every `const char*` is a NUL-terminated byte string owned by the
 * side that hands it over; NULL counts as the empty text everywhere. The
 * study passes the host's texts (symbols, accounts, identifiers, input
 * texts) on unchanged into the JSON it sends, so give them in UTF-8; the
 * study's own texts (names, labels, messages) are UTF-8. Host-owned texts
 * that the study reads stay valid until the call returns. Texts that the
 * study hands to the host (names, labels, input texts, messages, request
 * parts) are the study's and are gone when the operation returns: the host
 * copies them before it returns.
 *
 * Threads: the host calls the study for one instance from one thread at a
 * time, and every operation is called on that thread, inside that call. No
 * operation may be NULL.
 *
 * Times: a host date-time is a signed 64-bit count of microseconds from
 * 1899-12-30 00:00:00, Gregorian calendar, no time zone inside.
 */
#ifndef VANTLE_HOST_H
#define VANTLE_HOST_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The first member of every vantle_host record: the bytes "VNTLHOST" read as
 * a little-endian 64-bit integer. */
#define VANTLE_HOST_MAGIC UINT64_C(0x54534F484C544E56)

/* Version of the record layout described here: major << 16 | minor. */
#define VANTLE_HOST_VERSION_MAJOR 2u
#define VANTLE_HOST_VERSION_MINOR 0u
#define VANTLE_HOST_VERSION ((VANTLE_HOST_VERSION_MAJOR << 16) | VANTLE_HOST_VERSION_MINOR)

/* Input kinds, as the host numbers them. */
#define VANTLE_INPUT_YES_NO 5 /* holds an integer: 0 No, non-zero Yes */
#define VANTLE_INPUT_TEXT 26  /* holds a NUL-terminated text */

/* Fill sides. */
#define VANTLE_SIDE_BUY 1
#define VANTLE_SIDE_SELL 2

/* Microseconds from 1899-12-30 00:00:00. */
typedef int64_t vantle_date_time;

/* One study input, as the host lists it. */
typedef struct vantle_input {
  /* Shown in the study settings; set through set_input_label, never read by the study. */
  const char* label;
  /* VANTLE_INPUT_YES_NO or VANTLE_INPUT_TEXT; written by the study in the defaults call. */
  int32_t kind;
  /* Value of a yes/no input: the trader's choice; the defaults call writes the default here. */
  int32_t yes_no;
  /* Value of a text input, exactly as the trader typed it; NULL or "" when blank. */
  const char* text;
} vantle_input;

/* One order fill of the chart, filled in by get_fill. */
typedef struct vantle_fill {
  const char* symbol;         /* the fill's instrument */
  const char* account;        /* the fill's trade account */
  int32_t order_number;       /* the host's order number */
  int32_t side;               /* VANTLE_SIDE_BUY, VANTLE_SIDE_SELL; anything else is undefined */
  vantle_date_time date_time; /* when the fill happened, in the host's time */
  double quantity;            /* filled quantity */
  double price;               /* fill price */
  /* The host's identifier of the fill, the same on every call; may be empty. */
  const char* identifier;
} vantle_fill;

/* The chart's trade position, filled in by get_trade_position. */
typedef struct vantle_position {
  double quantity;      /* signed position size: above 0 long, below 0 short */
  double average_price; /* average entry price of the position */
} vantle_position;

/* One HTTP request header handed to start_http_post. */
typedef struct vantle_http_header {
  const char* name;  /* header name, such as "Content-Type" */
  const char* value; /* header value */
} vantle_http_header;

typedef struct vantle_host vantle_host;

struct vantle_host {
  /* ---- identity: the first 16 bytes ---- */

  /* VANTLE_HOST_MAGIC. */
  uint64_t magic;
  /* VANTLE_HOST_VERSION of the header that the host was built with. */
  uint32_t version;
  /* sizeof(vantle_host) as the host compiled it. */
  uint32_t struct_size;
  /* The host's own pointer, for its operations to find their instance; the study never reads it. */
  void* host_context;

  /* ---- data, set by the host before each call ---- */

  /* Non-zero when the call only collects the study's defaults. */
  int32_t is_defaults_call;
  /* Number of entries in inputs; the study has 7. */
  int32_t input_count;
  /* The study's inputs by index; NULL counts as no inputs. Kinds and yes/no defaults are written
   * by the study in the defaults call, after which the host puts the trader's values back. */
  vantle_input* inputs;
  /* The study's name as the host holds it; set through set_study_name. */
  const char* study_name;
  /* The study's description as the host holds it; set through set_study_description. */
  const char* study_description;
  /* A registration setting of the host; the study writes 0 in the defaults call. */
  int64_t update_flags;
  /* Non-zero: call the study once per bar; the study writes 0 (once per chart update). */
  int32_t call_per_bar;
  /* Non-zero: call the study on every chart update; the study writes 1. */
  int32_t call_on_every_update;
  /* The host's current date-time, in the host's time; moves on with the wall clock. */
  vantle_date_time current_time;
  /* The answer body of the started request: empty (or NULL) until it has arrived, never
   * during the call that started it; emptied through clear_http_response. */
  const char* http_response_text;
  /* The chart's trade account. */
  const char* trade_account;
  /* The chart's trade symbol; may be empty. */
  const char* trade_symbol;
  /* The chart's symbol. */
  const char* chart_symbol;
  /* The current price; not above 0 when unknown. */
  float last_trade_price;
  /* Number of entries in bar_prices. */
  int32_t bar_count;
  /* One price per bar, oldest first; NULL counts as no bars. */
  const float* bar_prices;

  /* ---- operations: none may be NULL ---- */

  /* Copies text into the host's message log; the study always passes 0 as show_log. */
  void (*add_message_log)(vantle_host* host, const char* text, int32_t show_log);
  /* A value kept for this study instance across calls, 0 until first written; never NULL;
   * valid for the rest of the call. Keys 0 to 63 at least. */
  int32_t* (*persistent_int)(vantle_host* host, int32_t key);
  /* The same for a floating value, 0.0 until first written; separate from persistent_int's keys. */
  double* (*persistent_double)(vantle_host* host, int32_t key);
  /* Number of the chart's order fills; an index below it names the same fill on every call. */
  int32_t (*fill_count)(vantle_host* host);
  /* Fills *fill with fill index and returns non-zero; for an index that names no fill, leaves
   * *fill as the study prepared it and returns 0. The study does not read the result. */
  int32_t (*get_fill)(vantle_host* host, int32_t index, vantle_fill* fill);
  /* Fills *position with the position of symbol in account. */
  void (*get_trade_position)(vantle_host* host, vantle_position* position, const char* symbol,
                             const char* account);
  /* The same instant as time, as a UTC date-time. */
  vantle_date_time (*convert_time)(vantle_host* host, vantle_date_time time);
  /* Copies every text, starts the POST without waiting and returns non-zero: the answer appears in
   * http_response_text on a later call. Returns 0 when it cannot start now (one transfer at a
   * time). */
  int32_t (*start_http_post)(vantle_host* host, const char* url, const char* body,
                             const vantle_http_header* headers, int32_t header_count);

  /* Copies text as the study's name and points study_name at the copy. */
  void (*set_study_name)(vantle_host* host, const char* text);
  /* Copies text as the study's description and points study_description at the copy. */
  void (*set_study_description)(vantle_host* host, const char* text);
  /* Copies text as the label of input index and points inputs[index].label at the copy. */
  void (*set_input_label)(vantle_host* host, int32_t index, const char* text);
  /* Copies text as the text of input index and points inputs[index].text at the copy; NULL
   * releases any text it held and leaves the input blank. */
  void (*set_input_text)(vantle_host* host, int32_t index, const char* text);
  /* Empties http_response_text at once, for the rest of the call and later ones. */
  void (*clear_http_response)(vantle_host* host);
};

/* The least struct_size of a record of version 2.0: up to its last member. */
#define VANTLE_HOST_SIZE_2_0 \
  (offsetof(vantle_host, clear_http_response) + sizeof(void (*)(vantle_host*)))

/* The study function that the library exports. */
typedef void (*vantle_study_function)(vantle_host* host);

#ifdef __cplusplus
}
#endif

#endif /* VANTLE_HOST_H */
