/* The boundary between a host program and the Vantle study library.
 *
 * The host calls the study function with one `vantle_host` record per call.
 * The record is plain C: fixed-width integers, NUL-terminated byte texts and
 * function pointers that take the record itself, so a host written in C or
 * C++ by any compiler can fill it in. The record begins with its version and
 * its size, so that it can grow at the end without breaking older builds:
 * the study reads no member that lies beyond `struct_size`.
 *
 * Texts: every `const char*` is a NUL-terminated byte string owned by the
 * side that hands it over; NULL counts as the empty text everywhere.
 * Host-owned texts that the study reads stay valid until the call returns.
 * Texts that the study hands to the host (names, labels, input texts, request
 * parts) are copied by the host before the operation returns.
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

/* Version of the record layout described here. */
#define VANTLE_HOST_VERSION 1u

/* Input kinds, as the host numbers them. */
#define VANTLE_INPUT_YES_NO 5 /* holds an integer: 0 No, non-zero Yes */
#define VANTLE_INPUT_TEXT 26  /* holds a NUL-terminated text */

/* Fill sides. */
#define VANTLE_SIDE_BUY 1
#define VANTLE_SIDE_SELL 2

typedef int64_t vantle_date_time; /* microseconds from 1899-12-30 00:00:00 */

/* One study input, as the host lists it. */
typedef struct vantle_input {
  const char* label; /* shown in the study settings; set through set_input_label */
  int32_t
      kind; /* VANTLE_INPUT_YES_NO or VANTLE_INPUT_TEXT; written by the study in the defaults call */
  int32_t yes_no;   /* value of a yes/no input; written by the study in the defaults call */
  const char* text; /* value of a text input; set through set_input_text; NULL reads as empty */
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
  const char* identifier;     /* the host's identifier of the fill; may be empty */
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
  uint32_t version;     /* VANTLE_HOST_VERSION of the host that filled the record */
  uint32_t struct_size; /* sizeof(vantle_host) as the host compiled it */
  void* host_context;   /* the host's own pointer; the study never reads it */

  /* ---- data ---- */
  int32_t is_defaults_call; /* non-zero when the call only collects the study's defaults */
  int32_t input_count;      /* number of entries in inputs */
  vantle_input*
      inputs; /* the study's inputs by index; kinds and yes/no values written in the defaults call */
  const char* study_name;        /* the study's name; set through set_study_name */
  const char* study_description; /* the study's description; set through set_study_description */
  int64_t update_flags;          /* host's 64-bit registration setting; the study sets it to 0 */
  int32_t
      call_per_bar; /* non-zero: the host calls once per bar; the study sets 0 (once per chart update) */
  int32_t
      call_on_every_update; /* non-zero: the host calls on every chart update; the study sets 1 */
  vantle_date_time current_time;  /* the host's current date-time, in the host's time */
  const char* http_response_text; /* empty until the answer of the started request arrives */
  const char* trade_account;      /* the chart's trade account */
  const char* trade_symbol;       /* the chart's trade symbol; may be empty */
  const char* chart_symbol;       /* the chart's symbol */
  float last_trade_price;         /* the current price */
  int32_t bar_count;              /* number of entries in bar_prices */
  const float* bar_prices;        /* one price per bar, oldest first */

  /* ---- operations ---- */

  /* Shows text in the host's message log; the study always passes 0 as show_log. */
  void (*add_message_log)(vantle_host* host, const char* text, int32_t show_log);
  /* Integer value kept per study instance across calls, 0 until first written; never NULL. */
  int32_t* (*persistent_int)(vantle_host* host, int32_t key);
  /* Floating value kept per study instance, 0.0 until first written; its keys are separate from persistent_int's. */
  double* (*persistent_double)(vantle_host* host, int32_t key);
  /* Number of the chart's order fills; an index below it names the same fill on every call. */
  int32_t (*fill_count)(vantle_host* host);
  /* Fills *fill with fill index; leaves the record as the study prepared it when there is no such fill. */
  int32_t (*get_fill)(vantle_host* host, int32_t index, vantle_fill* fill);
  /* Fills *position with the position of symbol in account. */
  void (*get_trade_position)(vantle_host* host, vantle_position* position, const char* symbol,
                             const char* account);
  /* The same instant as time, as a UTC date-time. */
  vantle_date_time (*convert_time)(vantle_host* host, vantle_date_time time);
  /* Non-zero: the host copied every text, started the POST and will set http_response_text on a later call; 0: not started. */
  int32_t (*start_http_post)(vantle_host* host, const char* url, const char* body,
                             const vantle_http_header* headers, int32_t header_count);

  /* Copies text as the study's name. */
  void (*set_study_name)(vantle_host* host, const char* text);
  /* Copies text as the study's description. */
  void (*set_study_description)(vantle_host* host, const char* text);
  /* Copies text as the label of input index. */
  void (*set_input_label)(vantle_host* host, int32_t index, const char* text);
  /* Copies text as the text of input index; NULL releases any text it held. */
  void (*set_input_text)(vantle_host* host, int32_t index, const char* text);
  /* Empties http_response_text. */
  void (*clear_http_response)(vantle_host* host);
};

/* The study function that the library exports. */
typedef void (*vantle_study_function)(vantle_host* host);

#ifdef __cplusplus
}
#endif

#endif /* VANTLE_HOST_H */
