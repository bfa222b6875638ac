/* Deliberately wrong hosts, for the tests of vantle-bridge-check: a study
 * library that the example host loads in place of the study. It loads the
 * study named by VANTLE_SHIM_STUDY and calls it with the example host's
 * record, one duty of the host broken (the example host's own code, taken
 * in whole, does the rest):
 *
 *   VANTLE_WRONG_SYNC      start_http_post performs the POST inside the call
 *                          and shows its answer at once;
 *   VANTLE_WRONG_POINTERS  the name, description, label and input-text
 *                          operations keep the study's own pointers.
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

#ifdef VANTLE_WRONG_SYNC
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
#endif

#ifdef VANTLE_WRONG_POINTERS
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
#endif

SHIM_EXPORT void scsf_VantleFillForwarder(vantle_host* host) {
  static vantle_study_function study = NULL;
  vantle_host kept;
  const char* path = getenv("VANTLE_SHIM_STUDY");
  if (study == NULL && path != NULL) {
#ifdef _WIN32
    HMODULE library = LoadLibraryA(path);
    if (library != NULL)
      study = (vantle_study_function)(void (*)(void))GetProcAddress(library,
                                                                    "scsf_VantleFillForwarder");
#else
    void* library = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    if (library != NULL) *(void**)&study = dlsym(library, "scsf_VantleFillForwarder");
#endif
  }
  if (study == NULL) return;
  kept = *host;
#ifdef VANTLE_WRONG_SYNC
  host->start_http_post = post_inside_the_call;
#endif
#ifdef VANTLE_WRONG_POINTERS
  host->set_study_name = keep_name;
  host->set_study_description = keep_description;
  host->set_input_label = keep_label;
  host->set_input_text = keep_text;
#endif
  study(host);
  host->start_http_post = kept.start_http_post;
  host->set_study_name = kept.set_study_name;
  host->set_study_description = kept.set_study_description;
  host->set_input_label = kept.set_input_label;
  host->set_input_text = kept.set_input_text;
}
