#include "exchange/response.h"

#include <bit>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define VANTLE_RESPONSE_SSE2 1
#endif

namespace vantle {

namespace {

// One pass finds every word by an anchor byte that each of its occurrences
// holds at a fixed place: the first 't' of "status" in quotes (the third of
// its eight characters), and the 'd' that "accepted", "reconciled",
// "unauthorized" and "invalid" end with ("invalid_fill" and
// "invalid_position" go on with "_fill" or "_position" after it). 'd' and
// 't' differ in one bit, so one OR and one compare find both. Every position
// that holds an anchor is confirmed against the words anchored there, so an
// occurrence is found wherever it stands, overlapping others or not.
constexpr unsigned char kAnchorBit = 0x10;  // 'd' | 0x10 == 't'
static_assert(('d' | kAnchorBit) == 't');

// The words found so far, one bit each.
constexpr unsigned kStatus = 1;
constexpr unsigned kAccepted = 2;  // "accepted" or "reconciled"
constexpr unsigned kUnauthorized = 4;
constexpr unsigned kInvalid = 8;

bool IsAnchor(char c) noexcept { return (static_cast<unsigned char>(c) | kAnchorBit) == 't'; }

// Whether word stands in text from position start on (start <= size).
bool StartsAt(std::string_view text, std::size_t start, std::string_view word) noexcept {
  return text.size() - start >= word.size() &&
         std::memcmp(text.data() + start, word.data(), word.size()) == 0;
}

// Whether word stands in text just before position end (end <= size).
bool EndsAt(std::string_view text, std::size_t end, std::string_view word) noexcept {
  return end >= word.size() &&
         std::memcmp(text.data() + end - word.size(), word.data(), word.size()) == 0;
}

// The words anchored at position at (at < size, text[at] is 't' or 'd'),
// each first told apart by the byte before the anchor.
unsigned WordsAnchoredAt(std::string_view text, std::size_t at) noexcept {
  if (at == 0) return 0;
  const char before = text[at - 1];
  if (text[at] == 't') {  // "\"st..."
    return before == 's' && StartsAt(text, at - 1, "status\"") && at >= 2 && text[at - 2] == '"'
               ? kStatus
               : 0;
  }
  const std::size_t end = at + 1;  // just after the 'd'
  if (before == 'e') {             // "...ed"
    if (EndsAt(text, end, "accepted") || EndsAt(text, end, "reconciled")) return kAccepted;
    return EndsAt(text, end, "unauthorized") ? kUnauthorized : 0;
  }
  if (before == 'i' && EndsAt(text, end, "invalid") &&
      (StartsAt(text, end, "_fill") || StartsAt(text, end, "_position"))) {
    return kInvalid;
  }
  return 0;
}

// Only the accepted outcome is final before the text's end: the others can
// still be overruled by words further on.
bool Decided(unsigned found) noexcept {
  return (found & (kStatus | kAccepted)) == (kStatus | kAccepted);
}

ResponseOutcome OutcomeOf(unsigned found) noexcept {
  if (Decided(found)) return ResponseOutcome::accepted;
  if ((found & kUnauthorized) != 0) return ResponseOutcome::unauthorized;
  if ((found & kInvalid) != 0) return ResponseOutcome::invalid;
  return ResponseOutcome::transient;
}

// Confirms the anchors in [from, size) one byte at a time, adding to found.
unsigned ScanBytewise(std::string_view text, std::size_t from, unsigned found) noexcept {
  for (std::size_t at = from; at < text.size() && !Decided(found); ++at) {
    if (IsAnchor(text[at])) found |= WordsAnchoredAt(text, at);
  }
  return found;
}

#ifdef VANTLE_RESPONSE_SSE2
// The anchors among the 16 bytes at p: 0xFF in each lane that holds one.
__m128i Anchors(const char* p, __m128i bit, __m128i t) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  return _mm_cmpeq_epi8(_mm_or_si128(bytes, bit), t);
}

// The lanes of the 16 bytes at text position at that may start a word's
// confirmation: an anchor with the byte that each word has before it ("st"
// of "status", "ed" or "id" of the others). Both bytes come from the text:
// the bytes before are loaded one position earlier, or, at position 0,
// shifted up one lane with a zero (no byte) in lane 0.
[[gnu::always_inline]] inline unsigned CandidateLanes(const char* data, std::size_t at) noexcept {
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at));
  const __m128i before = at == 0 ? _mm_slli_si128(bytes, 1)
                                 : _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + at - 1));
  const auto is = [](__m128i lanes, char c) { return _mm_cmpeq_epi8(lanes, _mm_set1_epi8(c)); };
  const __m128i st = _mm_and_si128(is(bytes, 't'), is(before, 's'));
  const __m128i ed_id =
      _mm_and_si128(is(bytes, 'd'), _mm_or_si128(is(before, 'e'), is(before, 'i')));
  return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(st, ed_id)));
}

// Confirms the candidates of the 16 bytes at start whose lanes are in bits.
[[gnu::always_inline]] inline unsigned ConfirmLanes(std::string_view text, std::size_t start,
                                                    unsigned bits, unsigned found) noexcept {
  for (; bits != 0; bits &= bits - 1) {
    found |= WordsAnchoredAt(text, start + static_cast<std::size_t>(std::countr_zero(bits)));
  }
  return found;
}

// Texts of 16 bytes or more: whole blocks of 128 bytes, [0, size rounded down
// to 128), as eight loads of 16, a block without an anchor costing one test;
// then 16 bytes at a time; then the last 16 bytes of the text, of which only
// the lanes not yet seen count. A word may run past a block's end or start
// before it: the confirmation reads the text itself, never outside
// [0, size). Shorter texts go one byte at a time.
unsigned ScanSse2(std::string_view text) noexcept {
  const std::size_t size = text.size();
  if (size < 16) return ScanBytewise(text, 0, 0);
  const __m128i bit = _mm_set1_epi8(static_cast<char>(kAnchorBit));
  const __m128i t = _mm_set1_epi8('t');
  const char* const data = text.data();
  const auto lanes = [data](std::size_t at) { return CandidateLanes(data, at); };
  unsigned found = 0;
  std::size_t at = 0;
  for (const std::size_t blocks_end = size & ~std::size_t{127}; at < blocks_end; at += 128) {
    const char* const p = data + at;
    const __m128i first =
        _mm_or_si128(_mm_or_si128(Anchors(p, bit, t), Anchors(p + 16, bit, t)),
                     _mm_or_si128(Anchors(p + 32, bit, t), Anchors(p + 48, bit, t)));
    const __m128i second =
        _mm_or_si128(_mm_or_si128(Anchors(p + 64, bit, t), Anchors(p + 80, bit, t)),
                     _mm_or_si128(Anchors(p + 96, bit, t), Anchors(p + 112, bit, t)));
    if (_mm_movemask_epi8(_mm_or_si128(first, second)) == 0) continue;
    for (std::size_t chunk = at; chunk < at + 128; chunk += 16) {
      found = ConfirmLanes(text, chunk, lanes(chunk), found);
    }
    if (Decided(found)) return found;
  }
  for (; size - at >= 16; at += 16) found = ConfirmLanes(text, at, lanes(at), found);
  if (at < size) {  // the last size - at bytes, as the top lanes of the last 16
    const std::size_t last = size - 16;
    found = ConfirmLanes(text, last, lanes(last) >> (at - last) << (at - last), found);
  }
  return found;
}
#endif

}  // namespace

ResponseOutcome ClassifyResponse(std::string_view answer) noexcept {
#ifdef VANTLE_RESPONSE_SSE2
  return OutcomeOf(ScanSse2(answer));
#else
  return OutcomeOf(ScanBytewise(answer, 0, 0));
#endif
}

ResponseOutcome ClassifyResponseBytewise(std::string_view answer) noexcept {
  return OutcomeOf(ScanBytewise(answer, 0, 0));
}

}  // namespace vantle
