#pragma once

#include <cmath>
#include <cstring>

#if defined(__SSE__)
 #include <xmmintrin.h>
#endif

/** On a function, a copy of it compiled for processors with AVX2 and FMA beside the plain one,
    the loader picking whichever the processor runs once, at start-up, never on the audio thread
    (GNU indirect functions: Linux on x86-64 only; elsewhere the plain one alone). The copy
    works out the same steps with fused multiply-adds, so its sound can differ from the plain
    one's in the last bits. */
#if defined(__linux__) && defined(__x86_64__) && ! defined(__clang__)
 #define QUILL_SYNTH_CLONES __attribute__ ((target_clones ("default", "arch=x86-64-v3")))
#else
 #define QUILL_SYNTH_CLONES
#endif

namespace quill::synth
{

/** Four floats in one register, with the arithmetic of GCC's vector extension (plain arithmetic
    on processors without such registers). The modelled voice's chunks are written in it where
    the compiler would otherwise not see that frames can be worked out side by side. */
using Vec4 = float __attribute__ ((vector_size (16)));
using Vec4Mask = int __attribute__ ((vector_size (16)));

inline Vec4 load4 (const float* from) noexcept
{
    Vec4 v;
    std::memcpy (&v, from, sizeof v);
    return v;
}

inline void store4 (float* to, Vec4 v) noexcept
{
    std::memcpy (to, &v, sizeof v);
}

/** The smaller and the greater of each pair, and the square root of each: b where either is
    not a number (so that min4 (hi, max4 (lo, x)) keeps a NaN in x, as std::clamp does). */
inline Vec4 min4 (Vec4 a, Vec4 b) noexcept
{
#if defined(__SSE__)
    return (Vec4) _mm_min_ps ((__m128) a, (__m128) b);
#else
    return a < b ? a : b;
#endif
}

inline Vec4 max4 (Vec4 a, Vec4 b) noexcept
{
#if defined(__SSE__)
    return (Vec4) _mm_max_ps ((__m128) a, (__m128) b);
#else
    return a > b ? a : b;
#endif
}

inline Vec4 sqrt4 (Vec4 a) noexcept
{
#if defined(__SSE__)
    return (Vec4) _mm_sqrt_ps ((__m128) a);
#else
    return Vec4 { std::sqrt (a[0]), std::sqrt (a[1]), std::sqrt (a[2]), std::sqrt (a[3]) };
#endif
}

/** min4 and max4 for one float: a single instruction, where std::clamp may branch. */
inline float min1 (float a, float b) noexcept
{
#if defined(__SSE__)
    return _mm_cvtss_f32 (_mm_min_ss (_mm_set_ss (a), _mm_set_ss (b)));
#else
    return a < b ? a : b;
#endif
}

inline float max1 (float a, float b) noexcept
{
#if defined(__SSE__)
    return _mm_cvtss_f32 (_mm_max_ss (_mm_set_ss (a), _mm_set_ss (b)));
#else
    return a > b ? a : b;
#endif
}

inline Vec4 splat4 (float value) noexcept
{
    return Vec4 {} + value;
}

} // namespace quill::synth
