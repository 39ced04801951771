// The gray lookup on 256-bit registers (see GRC_avx2.h). What follows the headers is
// compiled for AVX2 and runs only where IsAVX2FeatureAvailable() is true.
#include <immintrin.h>

#include "VumIp/Lookup256_avx2.h"
#include "pipeline/GRC_avx2.h"

#pragma GCC push_options
#pragma GCC target("avx2")

namespace Vum::Rastro::detail {

size_t toneBytes_avx2(uint8_t* bytes, size_t count, const uint8_t table[256]) {
    const lookup256::Table t = lookup256::prepare(table);
    size_t i = 0;
    for (; i + 32 <= count; i += 32) {
        auto* p = reinterpret_cast<__m256i*>(bytes + i);
        _mm256_storeu_si256(p, lookup256::find(t, _mm256_loadu_si256(p)));
    }
    return i;
}

}  // namespace Vum::Rastro::detail

#pragma GCC pop_options
