#pragma once
#include <bit>
#include <cstddef>
#include <string_view>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define ZIMBREL_HTML_SSE2 1
#endif

namespace zimbrel::html {

// The first position at or after from that holds a, b, NUL or CR (the bytes that end a text
// run in most tokenizer states), or input.size(). Sixteen bytes at a time where SSE2 exists.
inline std::size_t find_data_stop(std::string_view input, std::size_t from, char a, char b)
{
    const char* const begin = input.data();
    const char* p = begin + from;
    const char* const end = begin + input.size();
#ifdef ZIMBREL_HTML_SSE2
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b);
    const __m128i vnul = _mm_setzero_si128(), vcr = _mm_set1_epi8('\r');
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        const __m128i hits = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(chunk, va), _mm_cmpeq_epi8(chunk, vb)),
                                          _mm_or_si128(_mm_cmpeq_epi8(chunk, vnul), _mm_cmpeq_epi8(chunk, vcr)));
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const char c = *p;
        if (c == a || c == b || c == '\0' || c == '\r')
            break;
    }
    return static_cast<std::size_t>(p - begin);
}

// The first position at or after from that holds a byte up to U+0020 (white space, NUL
// and the other controls), a, b or c, or with fold_upper an ASCII upper-case letter; or
// input.size(). Names and unquoted values end there; a control that is no white space
// only sends its state through the character-by-character path.
inline std::size_t find_name_stop(std::string_view input, std::size_t from, char a, char b, char c, bool fold_upper)
{
    const char* const begin = input.data();
    const char* p = begin + from;
    const char* const end = begin + input.size();
#ifdef ZIMBREL_HTML_SSE2
    const __m128i va = _mm_set1_epi8(a), vb = _mm_set1_epi8(b), vc = _mm_set1_epi8(c);
    const __m128i space = _mm_set1_epi8(0x20), upper_a = _mm_set1_epi8('A'), letters = _mm_set1_epi8(25);
    while (end - p >= 16) {
        const __m128i chunk = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i hits = _mm_cmpeq_epi8(_mm_min_epu8(chunk, space), chunk);
        hits = _mm_or_si128(hits, _mm_or_si128(_mm_cmpeq_epi8(chunk, va),
                                               _mm_or_si128(_mm_cmpeq_epi8(chunk, vb), _mm_cmpeq_epi8(chunk, vc))));
        if (fold_upper) {
            const __m128i offset = _mm_sub_epi8(chunk, upper_a);
            hits = _mm_or_si128(hits, _mm_cmpeq_epi8(_mm_min_epu8(offset, letters), offset));
        }
        const int mask = _mm_movemask_epi8(hits);
        if (mask != 0)
            return static_cast<std::size_t>(p - begin) + static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        p += 16;
    }
#endif
    for (; p < end; ++p) {
        const auto byte = static_cast<unsigned char>(*p);
        if (byte <= 0x20 || *p == a || *p == b || *p == c || (fold_upper && byte >= 'A' && byte <= 'Z'))
            break;
    }
    return static_cast<std::size_t>(p - begin);
}

}  // namespace zimbrel::html
