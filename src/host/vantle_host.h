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
 * size is below the members of its version, or which lacks an operation of
 * version 2.0, is refused: the study reads nothing more, calls nothing, writes nothing into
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
 * texts) on unchanged into the JSON it sends, so give them in UTF-8 (on
 * Windows convert the platform's wide texts with CP_UTF8, never with the
 * ANSI code page, CP_ACP); the study's own texts (names, labels, messages)
 * are UTF-8. A text that is not UTF-8 is not checked or repaired: the app
 * refuses the body that carries it as invalid, so a fill with such an
 * account or symbol is skipped for good, and an account filter in UTF-8
 * does not match it. Host-owned texts that the study reads stay valid and
 * unchanged until the call returns, also while the study goes on calling
 * operations (get_fill again, say). Texts that the study hands to the host
 * (names, labels, input texts, messages, request parts) are the study's and
 * are gone when the operation returns: the host copies each of them, into
 * a place of its own, before it returns.
 *
 * Threads: instances share nothing, so two instances may be called on two
 * threads at once; one instance is never called on two threads at once
 * (calls of one instance never overlap). Every operation is called on the
 * calling thread, inside that call, and the study keeps no pointer to the
 * record after it returns. An operation never calls into the study: a chart
 * update that it sets off (a new line in the message log, say) waits until
 * the study's call has returned. During a call the record stays as the host set
 * it, apart from what the study writes and what its operations change: a
 * thread of the host that finishes a transfer keeps the text and puts it
 * into http_response_text before a later call, never during one. No
 * operation may be NULL, apart from set_status_text.
 *
 * Instances and restarts: each study instance (each chart that shows the
 * study) has a record and two stores of its own (persistent_int and
 * persistent_double). Keep the stores for the instance's life and start
 * them at 0 when the platform starts again: do not save them. What must
 * outlive a restart the study keeps in a file of its own.
 *
 * Times: a host date-time is a signed 64-bit count of microseconds from
 * 1899-12-30 00:00:00, Gregorian calendar, no time zone inside; not of
 * days, as a platform's own date-time may count them (86400000000
 * microseconds to a day).
 *
 * HTTP: the study never touches the network; start_http_post asks the host
 * to POST, and the host hands the result over as a text on a later call:
 *   - the text is never empty once the transfer has ended: an empty
 *     http_response_text means "no answer yet";
 *   - the answer's body, byte for byte, whatever its HTTP status (2xx, 4xx
 *     or 5xx): the study reads the words in the body and never a status;
 *   - an answer without a body as the text "HTTP <status> with an empty
 *     body", e.g. "HTTP 204 with an empty body";
 *   - a transfer that fails (no connection, no answer in time, a broken
 *     answer) as the plain text "transfer failed: " and what happened, e.g.
 *     "transfer failed: no connection", never as JSON;
 *   - every transfer (connect, send, answer) ends within a limit of the
 *     host's own below 15 s, 10 s being a good one: the study gives up on a
 *     request after 15 s of current_time, and a start refused while an old
 *     transfer still runs holds its retry up;
 *   - one transfer at a time: refuse a start (return 0) while one runs, or
 *     else drop the earlier transfer's text; never deliver an earlier
 *     request's text after a later start;
 *   - the study's headers go out with their names and values as given;
 *     their order, and headers that the host's HTTP client adds of its own
 *     (Host, Content-Length, Connection, User-Agent, Accept, a Cookie), do
 *     not matter; never a second Authorization. The request goes to the
 *     given URL only: follow no redirect.
 *
 * Layout: plain C structs in the compiler's default layout (natural
 * alignment, no #pragma pack and no packing option), for 64-bit processes:
 * 8-byte pointers, 232 bytes in version 2.0 and 248 in version 2.1. A 32-bit build of a host lays
 * the record out differently and is refused (its struct_size is too small).
 * Calling convention: every operation, and the study function, is a plain C
 * function of the platform's default convention (on 64-bit Windows the x64
 * convention, which __cdecl names too; not __vectorcall; on Linux the System
 * V AMD64 convention).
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
#define VANTLE_HOST_VERSION_MINOR 1u
#define VANTLE_HOST_VERSION ((VANTLE_HOST_VERSION_MAJOR << 16) | VANTLE_HOST_VERSION_MINOR)

/* Input kinds, as the host numbers them. */
#define VANTLE_INPUT_YES_NO 5 /* holds an integer: 0 No, non-zero Yes */
#define VANTLE_INPUT_TEXT 26  /* holds a NUL-terminated text */

/* Fill sides; the study skips a fill of any other side (0 for unknown, say). */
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
  /* Number of entries in inputs: at least 7 (the study's), already in the defaults call. */
  int32_t input_count;
  /* The study's inputs by index; NULL counts as no inputs. The defaults call writes the kinds
   * and yes/no defaults into inputs[0] to inputs[6] (none beyond input_count), so the entries
   * exist before it; afterwards the host puts the trader's values back. An index at or beyond
   * input_count reads as No and as the empty text, whatever the trader chose: with no entries
   * "Enabled" reads as No and the study does nothing; with 1 to 5, "Normalize futures symbol"
   * (index 5) and "Verbose logging" (index 6) read as No; with 6, "Verbose logging". */
  vantle_input* inputs;
  /* The study's name as the host holds it; set through set_study_name. */
  const char* study_name;
  /* The study's description as the host holds it; set through set_study_description. */
  const char* study_description;
  /* Bits for further kinds of calls that the study asks for in the defaults call; version 2.0
   * defines none and the study writes 0, which a host may ignore. */
  int64_t update_flags;
  /* Non-zero: call the study once per bar; the study writes 0 (once per chart update). */
  int32_t call_per_bar;
  /* Non-zero: call the study on every chart update; the study writes 1. */
  int32_t call_on_every_update;
  /* The host's current date-time, in the host's time; moves on with the wall clock. */
  vantle_date_time current_time;
  /* The text of the started request's transfer (see HTTP above): empty (or NULL) until the
   * transfer has ended, never during the call that started it, never empty after; it stays
   * until clear_http_response or the next start. */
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

  /* Copies text into the host's message log. show_log non-zero would also bring the log into
   * view; the study always passes 0: add the text and leave the log as it is. */
  void (*add_message_log)(vantle_host* host, const char* text, int32_t show_log);
  /* A value kept for this study instance across calls, 0 until first written; never NULL;
   * valid for the rest of the call. Keys 0 to 63 at least; any other key gives a valid pointer
   * too (a spare value). Kept in memory for the instance's life, 0 again after a restart.
   * Each key has an int32_t of its own, aligned for it, that overlaps no other value. */
  int32_t* (*persistent_int)(vantle_host* host, int32_t key);
  /* The same for a floating value, 0.0 until first written; separate from persistent_int's keys:
   * each key a double of its own, 8-byte aligned (not persistent_int's slots: never swap the
   * two operations in the record). */
  double* (*persistent_double)(vantle_host* host, int32_t key);
  /* Number of the chart's order fills; an index below it names the same fill on every call. */
  int32_t (*fill_count)(vantle_host* host);
  /* Fills *fill with fill index and returns non-zero; for an index that names no fill, leaves
   * *fill as the study prepared it and returns 0. The study does not read the result. The
   * fill's texts stay as they are until the call returns, also after a later get_fill: give
   * each fill's texts their own storage, not one buffer per text. */
  int32_t (*get_fill)(vantle_host* host, int32_t index, vantle_fill* fill);
  /* Fills *position with the position of symbol in account: its size with its sign (below 0
   * when short, never the size alone) and its average price. */
  void (*get_trade_position)(vantle_host* host, vantle_position* position, const char* symbol,
                             const char* account);
  /* The same instant as time, as a UTC date-time. */
  vantle_date_time (*convert_time)(vantle_host* host, vantle_date_time time);
  /* Copies every text, starts the POST without waiting and returns non-zero: the transfer's text
   * (see HTTP above) appears in http_response_text on a later call. Returns 0 when it cannot
   * start now (one transfer at a time); the study tries again 3 seconds later. */
  int32_t (*start_http_post)(vantle_host* host, const char* url, const char* body,
                             const vantle_http_header* headers, int32_t header_count);

  /* Copies text as the study's name and points study_name at the copy. */
  void (*set_study_name)(vantle_host* host, const char* text);
  /* Copies text as the study's description and points study_description at the copy. */
  void (*set_study_description)(vantle_host* host, const char* text);
  /* Copies text as the label of input index and points inputs[index].label at the copy, a
   * copy of its own for each input. */
  void (*set_input_label)(vantle_host* host, int32_t index, const char* text);
  /* Copies text as the text of input index and points inputs[index].text at the copy; NULL
   * releases any text it held and leaves the input blank. Set in the defaults call, the text is
   * the input's default: it comes back byte for byte until the trader changes it. */
  void (*set_input_text)(vantle_host* host, int32_t index, const char* text);
  /* Empties http_response_text at once, for the rest of the call and later ones. */
  void (*clear_http_response)(vantle_host* host);

  /* ---- version 2.1 ---- */

  /* Optional: NULL when the host does not show the study's state. Copies text (one line of
   * UTF-8, under 256 bytes) whole as the study's state, shows it on the chart in place of the
   * one before, and points status_text at the copy. The study calls it when its state changes. */
  void (*set_status_text)(vantle_host* host, const char* text);
  /* The state line as the host holds it; set through set_status_text, never read by the study.
   * NULL until the first one. */
  const char* status_text;
};

/* The least struct_size of a record of version 2.0: up to its last member. */
#define VANTLE_HOST_SIZE_2_0 \
  (offsetof(vantle_host, clear_http_response) + sizeof(void (*)(vantle_host*)))

/* The least struct_size of a record of version 2.1: up to its last member. */
#define VANTLE_HOST_SIZE_2_1 (offsetof(vantle_host, status_text) + sizeof(const char*))

/* The study function that the library exports. */
typedef void (*vantle_study_function)(vantle_host* host);

#ifdef __cplusplus
}
#endif

#endif /* VANTLE_HOST_H */
