/*
 * Converts stored tensor rows (float, half-float and 32-element quantized blocks) to float and
 * supplies the engine's vector arithmetic: dot products, axpy, softmax and GELU. Each public
 * method consults the cached cpuHasAvx2() check. When AVX2, FMA and F16C are all present it calls
 * a kernel compiled for them through a target attribute; otherwise it runs a scalar loop.
 * dotStored() reads f16, q8_0 and q5 rows directly inside the dot product, while other types are
 * first decoded into the caller's scratch. Each quantized block starts with a little-endian
 * half-float scale.
 */
#include "engine/TensorCodec.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <immintrin.h>

namespace tellwick::engine {

namespace {

// Byte-wise little-endian reads, independent of host byte order and alignment.
std::uint16_t loadU16(const std::uint8_t *p) { return std::uint16_t(p[0] | (p[1] << 8)); }
std::uint32_t loadU32(const std::uint8_t *p)
{
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16)
        | (std::uint32_t(p[3]) << 24);
}

bool cpuHasAvx2()
{
    // Checked once, since a static local's initialisation is thread-safe. All three features are
    // required because the kernels use FMA and F16C conversions as well as AVX2.
    static const bool has = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma")
        && __builtin_cpu_supports("f16c");
    return has;
}

__attribute__((target("avx2,fma,f16c"))) void halfRowAvx2(const std::uint8_t *src, float *dst,
                                                          std::int64_t n)
{
    std::int64_t i = 0;
    // Eight halves (16 bytes) per step; the remainder goes through the scalar halfToFloat.
    for (; i + 8 <= n; i += 8) {
        __m128i h = _mm_loadu_si128(reinterpret_cast<const __m128i *>(src + 2 * i));
        _mm256_storeu_ps(dst + i, _mm256_cvtph_ps(h));
    }
    for (; i < n; ++i)
        dst[i] = TensorCodec::halfToFloat(loadU16(src + 2 * i));
}

__attribute__((target("avx2,fma"))) float dotAvx2(const float *a, const float *b, std::int64_t n)
{
    // Four independent accumulators let consecutive FMAs overlap. Because the sum is formed in a
    // different order, results can differ from the scalar loop in the last bits.
    __m256 s0 = _mm256_setzero_ps(), s1 = _mm256_setzero_ps();
    __m256 s2 = _mm256_setzero_ps(), s3 = _mm256_setzero_ps();
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 8), _mm256_loadu_ps(b + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 16), _mm256_loadu_ps(b + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i + 24), _mm256_loadu_ps(b + i + 24), s3);
    }
    // After the 32-wide pass come 8-wide steps and then scalar products: n = 45 takes one 32-step,
    // one 8-step and 5 scalar products.
    for (; i + 8 <= n; i += 8)
        s0 = _mm256_fmadd_ps(_mm256_loadu_ps(a + i), _mm256_loadu_ps(b + i), s0);
    __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    // Horizontal sum: the two 128-bit halves are added, then two hadds leave the total in lane 0.
    __m128 lo = _mm256_castps256_ps128(s), hi = _mm256_extractf128_ps(s, 1);
    lo = _mm_add_ps(lo, hi);
    lo = _mm_hadd_ps(lo, lo);
    lo = _mm_hadd_ps(lo, lo);
    float r = _mm_cvtss_f32(lo);
    for (; i < n; ++i)
        r += a[i] * b[i];
    return r;
}

__attribute__((target("avx2,fma"))) void axpyAvx2(float alpha, const float *x, float *y,
                                                  std::int64_t n)
{
    const __m256 a = _mm256_set1_ps(alpha);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        _mm256_storeu_ps(y + i, _mm256_fmadd_ps(a, _mm256_loadu_ps(x + i), _mm256_loadu_ps(y + i)));
    for (; i < n; ++i)
        y[i] += alpha * x[i];
}

// A half-float row straight into the dot product: the decoder's matrix-vector steps are bound by
// how fast the stored weights stream in.
__attribute__((target("avx2,fma,f16c"))) float dotHalfAvx2(const std::uint8_t *row, const float *x, std::int64_t n)
{
    // Unlike dotAvx2 there is no 8-wide pass; everything after the last full group of 32 goes
    // through the scalar tail.
    __m256 s0 = _mm256_setzero_ps(), s1 = s0, s2 = s0, s3 = s0;
    std::int64_t i = 0;
    for (; i + 32 <= n; i += 32) {
        const __m128i *h = reinterpret_cast<const __m128i *>(row + 2 * i);
        s0 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h)), _mm256_loadu_ps(x + i), s0);
        s1 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 1)), _mm256_loadu_ps(x + i + 8), s1);
        s2 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 2)), _mm256_loadu_ps(x + i + 16), s2);
        s3 = _mm256_fmadd_ps(_mm256_cvtph_ps(_mm_loadu_si128(h + 3)), _mm256_loadu_ps(x + i + 24), s3);
    }
    __m256 s = _mm256_add_ps(_mm256_add_ps(s0, s1), _mm256_add_ps(s2, s3));
    __m128 lo = _mm_add_ps(_mm256_castps256_ps128(s), _mm256_extractf128_ps(s, 1));
    lo = _mm_hadd_ps(lo, lo);
    lo = _mm_hadd_ps(lo, lo);
    float r = _mm_cvtss_f32(lo);
    for (; i < n; ++i)
        r += TensorCodec::halfToFloat(loadU16(row + 2 * i)) * x[i];
    return r;
}

// e^x for a vector: Cody-Waite reduction by ln 2 and a degree-6 polynomial (about 1 ulp);
// inputs below the float range give 0.
__attribute__((target("avx2,fma"))) inline __m256 exp8(__m256 x)
{
    // Lanes below -87.33 are remembered here so they can be forced to 0 at the end, after the
    // clamp has kept the reduction finite.
    const __m256 tooSmall = _mm256_cmp_ps(x, _mm256_set1_ps(-87.33f), _CMP_LT_OQ);
    x = _mm256_min_ps(_mm256_max_ps(x, _mm256_set1_ps(-87.33f)), _mm256_set1_ps(88.72f));
    // The input is split as x = n ln 2 + r with n = round(x / ln 2). ln 2 is subtracted in two
    // parts, 0.693359375 and -2.12194440e-4, so the rounding error of a single float ln 2 does not
    // enter r.
    const __m256 n = _mm256_round_ps(_mm256_mul_ps(x, _mm256_set1_ps(1.44269504089f)),
                                     _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    __m256 r = _mm256_fnmadd_ps(n, _mm256_set1_ps(0.693359375f), x);
    r = _mm256_fnmadd_ps(n, _mm256_set1_ps(-2.12194440e-4f), r);
    // e^r is computed as 1 + r + r^2 p(r), with p evaluated by Horner's rule in FMAs.
    __m256 p = _mm256_set1_ps(1.9875691500e-4f);
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.3981999507e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(8.3334519073e-3f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(4.1665795894e-2f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(1.6666665459e-1f));
    p = _mm256_fmadd_ps(p, r, _mm256_set1_ps(5.0000001201e-1f));
    const __m256 r2 = _mm256_mul_ps(r, r);
    __m256 y = _mm256_add_ps(_mm256_fmadd_ps(p, r2, r), _mm256_set1_ps(1.0f));
    // 2^n is built by writing n + 127 into the float exponent field. For x = 1: n = 1, r ≈ 0.3069,
    // e^r ≈ 1.359, and doubling gives about 2.718.
    const __m256i e = _mm256_slli_epi32(_mm256_add_epi32(_mm256_cvtps_epi32(n), _mm256_set1_epi32(127)), 23);
    y = _mm256_mul_ps(y, _mm256_castsi256_ps(e));
    return _mm256_andnot_ps(tooSmall, y);
}

// q8_0 blocks straight into the dot product: 32 signed bytes and one half-float scale each.
__attribute__((target("avx2,fma,f16c"))) float dotQ8Avx2(const std::uint8_t *row, const float *x, std::int64_t n)
{
    // A q8_0 block is 34 bytes: a half-float scale d, then 32 signed bytes. Each block's sum of q
    // x is formed unscaled and multiplied by d once; only whole blocks of 32 are read.
    __m256 acc = _mm256_setzero_ps();
    for (std::int64_t b = 0; b < n / 32; ++b, row += 34, x += 32) {
        const __m256 d = _mm256_set1_ps(TensorCodec::halfToFloat(loadU16(row)));
        __m256 s = _mm256_setzero_ps();
        for (int g = 0; g < 4; ++g) {
            const __m128i q8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(row + 2 + 8 * g));
            const __m256 q = _mm256_cvtepi32_ps(_mm256_cvtepi8_epi32(q8));
            s = _mm256_fmadd_ps(q, _mm256_loadu_ps(x + 8 * g), s);
        }
        acc = _mm256_fmadd_ps(s, d, acc);
    }
    __m128 lo = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    lo = _mm_hadd_ps(lo, lo);
    lo = _mm_hadd_ps(lo, lo);
    return _mm_cvtss_f32(lo);
}

// q5_0 / q5_1 blocks straight into the dot product. The 32 fifth bits are spread to one byte
// per element: each byte picks its source byte of qh, masks its own bit and tests it.
__attribute__((target("avx2,fma,f16c"))) float dotQ5Avx2(const std::uint8_t *row, const float *x, std::int64_t n,
                                                         bool withMin)
{
    // A q5_0 block holds the scale, 4 bytes of fifth bits and 16 bytes of nibbles (22 bytes); q5_1
    // adds a half-float min after the scale (24 bytes).
    const int bytes = withMin ? 24 : 22, qhAt = withMin ? 4 : 2;
    // pick sends qh byte i / 8 to output byte i, and bit holds 0x01 to 0x80 repeating. So byte i
    // tests bit i of qh, the fifth bit of element i, and becomes 0xFF when it is set.
    const __m256i pick = _mm256_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 1, 1,
                                          2, 2, 2, 2, 2, 2, 2, 2, 3, 3, 3, 3, 3, 3, 3, 3);
    const __m256i bit = _mm256_set1_epi64x(std::int64_t(0x8040201008040201));
    const __m128i low4 = _mm_set1_epi8(0x0f);
    __m256 acc = _mm256_setzero_ps();
    for (std::int64_t b = 0; b < n / 32; ++b, row += bytes, x += 32) {
        const __m256i qh = _mm256_set1_epi32(int(loadU32(row + qhAt)));
        const __m256i set = _mm256_cmpeq_epi8(_mm256_and_si256(_mm256_shuffle_epi8(qh, pick), bit), bit);
        const __m128i qs = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + qhAt + 4));
        // Low nibbles are elements 0 to 15 and high nibbles 16 to 31, the same order toFloat uses.
        const __m256i nib = _mm256_set_m128i(_mm_and_si128(_mm_srli_epi16(qs, 4), low4), _mm_and_si128(qs, low4));
        // q5_0 values then lie in -16 to 15 as signed bytes; q5_1 values stay 0 to 31 and are
        // widened as unsigned.
        __m256i u = _mm256_or_si256(nib, _mm256_and_si256(set, _mm256_set1_epi8(0x10)));
        if (!withMin)
            u = _mm256_sub_epi8(u, _mm256_set1_epi8(16));
        __m256 s = _mm256_setzero_ps(), sx = _mm256_setzero_ps();
        alignas(32) std::int8_t q[32];
        // Spilled to an aligned stack array so each group of 8 can be loaded and widened to 32-bit
        // lanes.
        _mm256_store_si256(reinterpret_cast<__m256i *>(q), u);
        for (int g = 0; g < 4; ++g) {
            const __m128i q8 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(q + 8 * g));
            const __m256i q32 = withMin ? _mm256_cvtepu8_epi32(q8) : _mm256_cvtepi8_epi32(q8);
            const __m256 xv = _mm256_loadu_ps(x + 8 * g);
            s = _mm256_fmadd_ps(_mm256_cvtepi32_ps(q32), xv, s);
            if (withMin)
                sx = _mm256_add_ps(sx, xv);
        }
        acc = _mm256_fmadd_ps(s, _mm256_set1_ps(TensorCodec::halfToFloat(loadU16(row))), acc);
        // q5_1 elements are q d + m, so each block adds d times sum(q x) plus m times sum(x).
        if (withMin)
            acc = _mm256_fmadd_ps(sx, _mm256_set1_ps(TensorCodec::halfToFloat(loadU16(row + 2))), acc);
    }
    __m128 lo = _mm_add_ps(_mm256_castps256_ps128(acc), _mm256_extractf128_ps(acc, 1));
    lo = _mm_hadd_ps(lo, lo);
    lo = _mm_hadd_ps(lo, lo);
    return _mm_cvtss_f32(lo);
}

__attribute__((target("avx2,fma"))) double expShiftedAvx2(float *row, std::int64_t n)
{
    // Two passes: first the maximum, then e^(v - max) written back and summed. Subtracting the
    // maximum keeps every exponent at or below 0, so nothing overflows and the largest element
    // becomes 1.
    __m256 vmax = _mm256_set1_ps(-INFINITY);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8)
        vmax = _mm256_max_ps(vmax, _mm256_loadu_ps(row + i));
    float lanes[8];
    _mm256_storeu_ps(lanes, vmax);
    float mx = -INFINITY;
    for (float l : lanes)
        mx = std::max(mx, l);
    for (; i < n; ++i)
        mx = std::max(mx, row[i]);
    const __m256 vmx = _mm256_set1_ps(mx);
    __m256 vsum = _mm256_setzero_ps();
    i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 e = exp8(_mm256_sub_ps(_mm256_loadu_ps(row + i), vmx));
        _mm256_storeu_ps(row + i, e);
        vsum = _mm256_add_ps(vsum, e);
    }
    float buf[8];
    _mm256_storeu_ps(buf, vsum);
    // Vector lanes are summed in float, then added into a double together with the scalar tail,
    // which uses std::exp.
    double sum = 0;
    for (float b : buf)
        sum += b;
    for (; i < n; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    return sum;
}

// Abramowitz and Stegun 7.1.26: erf(z) = 1 - poly(t) e^(-z^2), t = 1 / (1 + p z), z >= 0.
__attribute__((target("avx2,fma"))) void geluAvx2(float *x, std::int64_t n)
{
    const __m256 signMask = _mm256_set1_ps(-0.0f), one = _mm256_set1_ps(1.0f);
    std::int64_t i = 0;
    for (; i + 8 <= n; i += 8) {
        const __m256 v = _mm256_loadu_ps(x + i);
        const __m256 z = _mm256_mul_ps(v, _mm256_set1_ps(0.70710678118654752f));
        // GELU is 0.5 x (1 + erf(x / sqrt 2)). The approximation needs z >= 0, so it runs on |z|
        // and the sign of z is copied onto the result.
        const __m256 az = _mm256_andnot_ps(signMask, z);
        const __m256 t = _mm256_div_ps(one, _mm256_fmadd_ps(_mm256_set1_ps(0.3275911f), az, one));
        __m256 p = _mm256_set1_ps(1.061405429f);
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-1.453152027f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(1.421413741f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(-0.284496736f));
        p = _mm256_fmadd_ps(p, t, _mm256_set1_ps(0.254829592f));
        p = _mm256_mul_ps(p, t);
        const __m256 e = exp8(_mm256_sub_ps(_mm256_setzero_ps(), _mm256_mul_ps(az, az)));
        __m256 erf = _mm256_fnmadd_ps(p, e, one);
        erf = _mm256_or_ps(erf, _mm256_and_ps(z, signMask)); // odd function
        _mm256_storeu_ps(x + i, _mm256_mul_ps(_mm256_mul_ps(_mm256_set1_ps(0.5f), v), _mm256_add_ps(one, erf)));
    }
    for (; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

} // namespace

// Uses the fused kernels for f16, q8_0, q5_0 and q5_1 when the CPU allows. Any other type, or any
// type without AVX2, is decoded into scratch, which must hold n floats, and then dotted.
float TensorCodec::dotStored(TensorType type, const std::uint8_t *row, const float *x, std::int64_t n,
                             float *scratch)
{
    if (type == TensorType::F16 && cpuHasAvx2())
        return dotHalfAvx2(row, x, n);
    if (type == TensorType::Q8_0 && cpuHasAvx2())
        return dotQ8Avx2(row, x, n);
    if ((type == TensorType::Q5_0 || type == TensorType::Q5_1) && cpuHasAvx2())
        return dotQ5Avx2(row, x, n, type == TensorType::Q5_1);
    toFloat(type, row, scratch, n);
    return dot(scratch, x, n);
}

double TensorCodec::expShifted(float *row, std::int64_t n)
{
    if (cpuHasAvx2())
        return expShiftedAvx2(row, n);
    float mx = -INFINITY;
    for (std::int64_t i = 0; i < n; ++i)
        mx = std::max(mx, row[i]);
    double sum = 0;
    for (std::int64_t i = 0; i < n; ++i) {
        row[i] = std::exp(row[i] - mx);
        sum += row[i];
    }
    return sum;
}

void TensorCodec::softmax(float *row, std::int64_t n)
{
    // One reciprocal, computed in double, replaces n divisions. For row [0, ln 3]: shifted
    // exponentials are [1/3, 1], the sum is 4/3, inv is 0.75, and the result is [0.25, 0.75].
    const float inv = float(1.0 / expShifted(row, n));
    for (std::int64_t i = 0; i < n; ++i)
        row[i] *= inv;
}

void TensorCodec::gelu(float *x, std::int64_t n)
{
    if (cpuHasAvx2())
        return geluAvx2(x, n);
    for (std::int64_t i = 0; i < n; ++i)
        x[i] = 0.5f * x[i] * (1.0f + std::erf(x[i] * 0.70710678118654752f));
}

bool TensorCodec::isKnownType(int code)
{
    switch (code) {
    // Codes 4 and 5, and anything outside this list, are rejected.
    case 0: case 1: case 2: case 3: case 6: case 7: case 8:
        return true;
    default:
        return false;
    }
}

bool TensorCodec::isQuantized(TensorType type)
{
    return type != TensorType::F32 && type != TensorType::F16;
}

std::string TensorCodec::typeName(TensorType type)
{
    switch (type) {
    case TensorType::F32: return "f32";
    case TensorType::F16: return "f16";
    case TensorType::Q4_0: return "q4_0";
    case TensorType::Q4_1: return "q4_1";
    case TensorType::Q5_0: return "q5_0";
    case TensorType::Q5_1: return "q5_1";
    case TensorType::Q8_0: return "q8_0";
    }
    return "unknown";
}

int TensorCodec::blockElements(TensorType type)
{
    return isQuantized(type) ? 32 : 1;
}

int TensorCodec::blockBytes(TensorType type)
{
    switch (type) {
    case TensorType::F32: return 4;
    case TensorType::F16: return 2;
    case TensorType::Q4_0: return 18;
    case TensorType::Q4_1: return 20;
    case TensorType::Q5_0: return 22;
    case TensorType::Q5_1: return 24;
    case TensorType::Q8_0: return 34;
    }
    return 0;
}

std::size_t TensorCodec::rowBytes(TensorType type, std::int64_t n)
{
    // Whole blocks times block size: q8_0 with n = 384 is 12 x 34 = 408 bytes, and f16 is 768. A
    // partial trailing block is dropped by the division.
    return std::size_t(n / blockElements(type)) * std::size_t(blockBytes(type));
}

float TensorCodec::halfToFloat(std::uint16_t h)
{
    // The sign moves to bit 31 and the exponent is rebiased from 15 to 127; the 10 mantissa bits
    // move up by 13.
    const std::uint32_t sign = std::uint32_t(h & 0x8000) << 16;
    std::uint32_t exp = (h >> 10) & 0x1f;
    std::uint32_t man = h & 0x3ff;
    std::uint32_t bits;
    if (exp == 0) {
        if (man == 0) {
            bits = sign;
        } else { // subnormal: renormalize
            // A subnormal half is man x 2^-24. Shifting man until the implicit 0x400 bit appears,
            // one exponent step per shift, makes it normal. 0x0001 takes 10 shifts, taking the
            // exponent from 113 to 103 and giving 2^-24.
            exp = 127 - 15 + 1;
            while ((man & 0x400) == 0) {
                man <<= 1;
                --exp;
            }
            bits = sign | (exp << 23) | ((man & 0x3ff) << 13);
        }
    } else if (exp == 31) {
        // Exponent 31 is infinity or NaN; keeping the mantissa keeps a NaN a NaN.
        bits = sign | 0x7f800000u | (man << 13);
    } else {
        bits = sign | ((exp + 127 - 15) << 23) | (man << 13);
    }
    float f;
    std::memcpy(&f, &bits, 4);
    return f;
}

std::uint16_t TensorCodec::floatToHalf(float f)
{
    std::uint32_t x;
    std::memcpy(&x, &f, 4);
    const std::uint16_t sign = std::uint16_t((x >> 16) & 0x8000);
    const std::uint32_t absx = x & 0x7fffffff;
    if (absx >= 0x7f800000) // inf or nan
        return sign | 0x7c00 | (absx > 0x7f800000 ? 0x200 : 0);
    if (absx >= 0x477ff000) // rounds above the largest half
        return sign | 0x7c00;
    if (absx < 0x38800000) { // subnormal or zero in half
        // Values too small to round up to the smallest subnormal become signed zero.
        if (absx < 0x33000000)
            return sign;
        const std::uint32_t man = (absx & 0x7fffff) | 0x800000;
        // shift drops the bits below the half subnormal's last place, and rem against half gives
        // round-half-even. For 2^-24 the float exponent is 103, shift is 23, and 0x800000 >> 23
        // gives 0x0001, the inverse of halfToFloat's example.
        const int shift = 113 - int(absx >> 23) + 13;
        std::uint32_t h = man >> shift;
        const std::uint32_t rem = man & ((1u << shift) - 1), half = 1u << (shift - 1);
        if (rem > half || (rem == half && (h & 1)))
            ++h;
        return sign | std::uint16_t(h);
    }
    // Normal range: drop 13 mantissa bits and rebias by 112 (127 - 15) in the exponent field. 1.0f
    // (0x3f800000) gives 0x1fc00 - 0x1c000 = 0x3c00. A rounding carry out of the mantissa moves
    // into the exponent, giving the next representable value.
    std::uint32_t h = ((absx >> 13) - (112u << 10));
    const std::uint32_t rem = absx & 0x1fff;
    if (rem > 0x1000 || (rem == 0x1000 && (h & 1)))
        ++h;
    return sign | std::uint16_t(h);
}

void TensorCodec::toFloat(TensorType type, const std::uint8_t *src, float *dst, std::int64_t n)
{
    switch (type) {
    case TensorType::F32:
        std::memcpy(dst, src, std::size_t(n) * 4);
        return;
    case TensorType::F16:
        if (cpuHasAvx2()) {
            halfRowAvx2(src, dst, n);
        } else {
            for (std::int64_t i = 0; i < n; ++i)
                dst[i] = halfToFloat(loadU16(src + 2 * i));
        }
        return;
    default:
        break;
    }
    const int bytes = blockBytes(type);
    // Quantized types decode only n / 32 whole blocks, and each block starts with the half-float
    // scale d.
    for (std::int64_t b = 0; b < n / 32; ++b, src += bytes, dst += 32) {
        const float d = halfToFloat(loadU16(src));
        switch (type) {
        case TensorType::Q8_0:
            for (int j = 0; j < 32; ++j)
                dst[j] = float(std::int8_t(src[2 + j])) * d;
            break;
        case TensorType::Q4_0:
            for (int j = 0; j < 16; ++j) {
                // In q4_0, byte j holds element j in its low nibble and element j + 16 in its high
                // nibble, offset by 8. Byte 0x3A with d = 0.5 gives (10 - 8) x 0.5 = 1.0 and (3 -
                // 8) x 0.5 = -2.5.
                dst[j] = float(int(src[2 + j] & 0x0f) - 8) * d;
                dst[j + 16] = float(int(src[2 + j] >> 4) - 8) * d;
            }
            break;
        case TensorType::Q4_1: {
            // q4_1 adds a half-float min m after d and keeps its nibbles unsigned.
            const float m = halfToFloat(loadU16(src + 2));
            for (int j = 0; j < 16; ++j) {
                dst[j] = float(src[4 + j] & 0x0f) * d + m;
                dst[j + 16] = float(src[4 + j] >> 4) * d + m;
            }
            break;
        }
        case TensorType::Q5_0: {
            const std::uint32_t qh = loadU32(src + 2);
            const std::uint8_t *qs = src + 6;
            for (int j = 0; j < 16; ++j) {
                // Bit j of qh is element j's fifth bit, and bit j + 16 is element j + 16's. q5_0
                // then centres the values by subtracting 16.
                const int lo = (qs[j] & 0x0f) | int(((qh >> j) & 1u) << 4);
                const int hi = (qs[j] >> 4) | int(((qh >> (j + 16)) & 1u) << 4);
                dst[j] = float(lo - 16) * d;
                dst[j + 16] = float(hi - 16) * d;
            }
            break;
        }
        case TensorType::Q5_1: {
            const float m = halfToFloat(loadU16(src + 2));
            const std::uint32_t qh = loadU32(src + 4);
            const std::uint8_t *qs = src + 8;
            for (int j = 0; j < 16; ++j) {
                const int lo = (qs[j] & 0x0f) | int(((qh >> j) & 1u) << 4);
                const int hi = (qs[j] >> 4) | int(((qh >> (j + 16)) & 1u) << 4);
                dst[j] = float(lo) * d + m;
                dst[j + 16] = float(hi) * d + m;
            }
            break;
        }
        default:
            break;
        }
    }
}

float TensorCodec::dot(const float *a, const float *b, std::int64_t n)
{
    if (cpuHasAvx2())
        return dotAvx2(a, b, n);
    float r = 0;
    for (std::int64_t i = 0; i < n; ++i)
        r += a[i] * b[i];
    return r;
}

void TensorCodec::axpy(float alpha, const float *x, float *y, std::int64_t n)
{
    if (cpuHasAvx2())
        return axpyAvx2(alpha, x, y, n);
    for (std::int64_t i = 0; i < n; ++i)
        y[i] += alpha * x[i];
}

} // namespace tellwick::engine
