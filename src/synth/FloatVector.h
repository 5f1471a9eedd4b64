#pragma once

#include <cstring>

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

} // namespace quill::synth
