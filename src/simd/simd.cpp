// Batch sine, cosine, exponential and arctangent, bit for bit the C library's.
//
// The AVX2 code is glibc 2.36's sinf, cosf, sincosf and expf (the
// algorithms of Arm's optimized-routines: sysdeps/ieee754/flt-32/s_sinf.c,
// s_cosf.c, s_sincosf.c, s_sincosf.h, sincosf_poly.h, s_sincosf_data.c,
// e_expf.c, e_exp2f_data.c) with their coefficients and range reductions,
// four lanes of doubles at a time, so that every lane equals the scalar
// library call bit for bit.  On a processor with FMA and AVX2 the library
// runs its FMA build of that C code (__sinf_fma, __cosf_fma, __sincosf_fma,
// __expf_fma), in which the compiler fused some a*b + c into one rounding;
// the fused operations below are exactly those of the machine code of
// Debian 12's libm.so.6 (2.36-9+deb12u14), read from its disassembly:
//   sine polynomial     x3 = x2 xs, x5 = x2 x3, fma(x2, s3, s2), fma(x3, s1, xs),
//                       fma(s2', x5, s)
//   cosine polynomial   x4 = x2 x2, x6 = x2 x4, fma(x2, c1, c0), fma(x2, c4, c3),
//                       fma(x4, c2, c1'), fma(c3', x6, c)
//   |x| < 120           n from x 2/pi 2^24 truncated, r = fma(-n, pi/2, x)
//   |x| >= 120          integer reduction, r = (double) rest * 2 pi 2^-64
//   exp                 z = fma(32/ln2, x, shift), r = fma(32/ln2, x, -(z - shift)),
//                       fma(c0, r, c1), fma(c2, r, 1), fma(p, r^2, q), times 2^(k/32)
// (That build lays its tables out differently from the 2.36 source; the
// values are the same.)  The reductions are where fusing matters: rounded
// twice, they change 12 sines, 22 cosines and 2 exponentials among all
// floats, the very arguments where the library's SSE2 build differs.
// The whole file is compiled without contraction (-ffp-contract=off), so
// the unfused products and sums stay unfused.  sinf, cosf and sincosf give
// the same bits for one argument (the same polynomials in the same order).
// The arctangent is glibc 2.36's atanf (s_atanf.c, fdlibm's float code,
// which the library builds without FMA), eight lanes of floats at a time.
// Where the processor lacks AVX2 or FMA, or the library does not give the
// bits of this code on the check arguments, every element is a library call.
#include "simd/simd.hpp"

#include <cmath>
#include <cstdint>
#include <cstring>

#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
#define ZELKA_SIMD_X86 1
#include <immintrin.h>
#else
#define ZELKA_SIMD_X86 0
#endif

namespace zelka::simd {
namespace {

// ---------------------------------------------------------------- library

void sincos_scalar(const float* x, float* s, float* c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
        const float v = x[i];
        s[i] = std::sin(v);
        c[i] = std::cos(v);
    }
}

void cos_scalar(const float* x, float* c, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) c[i] = std::cos(x[i]);
}

void exp_scalar(const float* x, float* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) y[i] = std::exp(x[i]);
}

void atan_scalar(const float* x, float* y, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) y[i] = std::atan(x[i]);
}

#if ZELKA_SIMD_X86

#define ZELKA_AVX2_FMA __attribute__((target("avx2,fma")))
// The helpers of the loops, inlined into them.
#define ZELKA_AVX2_FMA_INLINE __attribute__((target("avx2,fma"), always_inline)) inline

// __sincosf_table[0] of s_sincosf_data.c (the table's second entry, used in
// quadrants 2 and 3, has the cosine coefficients negated; negating every
// coefficient negates every rounded step, so the cosine is negated instead).
constexpr double hpi_inv = 0x1.45F306DC9C883p+23;  // 2/pi, scaled by 2^24
constexpr double hpi = 0x1.921FB54442D18p0;        // pi/2
constexpr double cc0 = 0x1p0, cc1 = -0x1.ffffffd0c621cp-2, cc2 = 0x1.55553e1068f19p-5, cc3 = -0x1.6c087e89a359dp-10,
                 cc4 = 0x1.99343027bf8c3p-16;
constexpr double ss1 = -0x1.555545995a603p-3, ss2 = 0x1.1107605230bc4p-7, ss3 = -0x1.994eb3774cf24p-13;
constexpr double pi63 = 0x1.921FB54442D18p-62;  // 2 pi 2^-64
// 4/pi to 192 bits, 8 new bits per entry (__inv_pio4).
alignas(64) constexpr std::uint32_t inv_pio4[24] = {
    0xa2,       0xa2f9,     0xa2f983,   0xa2f9836e, 0xf9836e4e, 0x836e4e44, 0x6e4e4415, 0x4e441529,
    0x441529fc, 0x1529fc27, 0x29fc2757, 0xfc2757d1, 0x2757d1f5, 0x57d1f534, 0xd1f534dd, 0xf534ddc0,
    0x34ddc0db, 0xddc0db62, 0xc0db6295, 0xdb629599, 0x6295993c, 0x95993c43, 0x993c4390, 0x3c439041};

// __exp2f_data of e_exp2f_data.c: 2^(i/32) - (i << 47) as bits, the
// scaled polynomial, 32/ln2 and the rounding shift 1.5 2^52.
alignas(64) constexpr std::uint64_t exp2_tab[32] = {
    0x3ff0000000000000, 0x3fefd9b0d3158574, 0x3fefb5586cf9890f, 0x3fef9301d0125b51, 0x3fef72b83c7d517b,
    0x3fef54873168b9aa, 0x3fef387a6e756238, 0x3fef1e9df51fdee1, 0x3fef06fe0a31b715, 0x3feef1a7373aa9cb,
    0x3feedea64c123422, 0x3feece086061892d, 0x3feebfdad5362a27, 0x3feeb42b569d4f82, 0x3feeab07dd485429,
    0x3feea47eb03a5585, 0x3feea09e667f3bcd, 0x3fee9f75e8ec5f74, 0x3feea11473eb0187, 0x3feea589994cce13,
    0x3feeace5422aa0db, 0x3feeb737b0cdc5e5, 0x3feec49182a3f090, 0x3feed503b23e255d, 0x3feee89f995ad3ad,
    0x3feeff76f2fb5e47, 0x3fef199bdd85529c, 0x3fef3720dcef9069, 0x3fef5818dcfba487, 0x3fef7c97337b9b5f,
    0x3fefa4afa2a490da, 0x3fefd0765b6e4540};
constexpr double exp_c0 = 0x1.c6af84b912394p-5 / 32 / 32 / 32, exp_c1 = 0x1.ebfce50fac4f3p-3 / 32 / 32,
                 exp_c2 = 0x1.62e42ff0c52d6p-1 / 32;
constexpr double inv_ln2_n = 0x1.71547652b82fep+0 * 32;
constexpr double exp_shift = 0x1.8p+52;

// Bits 20..30 of the float: the exponent and the first mantissa bit.
ZELKA_AVX2_FMA_INLINE __m128i abstop12(__m128i bits) {
    return _mm_and_si128(_mm_srli_epi32(bits, 20), _mm_set1_epi32(0x7ff));
}

// A 32-bit lane mask widened to the 64-bit lane of the same element.
ZELKA_AVX2_FMA_INLINE __m256d wide_mask(__m128i m) { return _mm256_castsi256_pd(_mm256_cvtepi32_epi64(m)); }

// reduce_fast: n = (trunc(x 2/pi 2^24) + 2^23) >> 24, r = x - n pi/2 in one
// rounding.  For |x| < 0.75 it gives n = 0 and r = x, the library's small path.
ZELKA_AVX2_FMA_INLINE void reduce_fast(__m256d x, __m256d& r, __m128i& n) {
    const __m128i t = _mm256_cvttpd_epi32(_mm256_mul_pd(x, _mm256_set1_pd(hpi_inv)));
    n = _mm_srai_epi32(_mm_add_epi32(t, _mm_set1_epi32(0x800000)), 24);
    r = _mm256_fnmadd_pd(_mm256_cvtepi32_pd(n), _mm256_set1_pd(hpi), x);
}

// inv_pio4[i + k] for the lanes i = 0..15 of idx: two eight-entry
// permutations and a blend (quicker than a gather).
ZELKA_AVX2_FMA_INLINE __m128i inv_pio4_at(__m128i idx, int k) {
    const __m256i i = _mm256_castsi128_si256(idx);
    const __m256i lo = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inv_pio4 + k));
    const __m256i hi = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(inv_pio4 + k + 8));
    const __m128i upper = _mm_cmpgt_epi32(idx, _mm_set1_epi32(7));
    return _mm_blendv_epi8(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(lo, i)),
                           _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(hi, i)), upper);
}

// The same for lanes i = 0..3 (|x| < 2^33): one four-entry permutation.
ZELKA_AVX2_FMA_INLINE __m128i inv_pio4_at4(__m128i idx, int k) {
    const __m128 t = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(inv_pio4 + k)));
    return _mm_castps_si128(_mm_permutevar_ps(t, idx));
}

// reduce_large of the float bits xi (sign ignored): a 32x96-bit product with
// 4/pi gives the exact modulo as a 2.62 fixed-point number; the quadrant n
// is its rounded top, the rest (a signed 62-bit integer) is converted to
// double and scaled by 2 pi 2^-64.  Only the lanes of the mask large count.
ZELKA_AVX2_FMA_INLINE void reduce_large(__m128i xi, __m128i large, __m256d& r, __m128i& n) {
    const __m128i idx = _mm_and_si128(_mm_srli_epi32(xi, 26), _mm_set1_epi32(15));
    const __m128i shift = _mm_and_si128(_mm_srli_epi32(xi, 23), _mm_set1_epi32(7));
    __m128i m = _mm_or_si128(_mm_and_si128(xi, _mm_set1_epi32(0xffffff)), _mm_set1_epi32(0x800000));
    m = _mm_sllv_epi32(m, shift);
    __m128i a0, a4, a8;
    const __m128i far = _mm_and_si128(large, _mm_cmpgt_epi32(idx, _mm_set1_epi32(3)));
    if (_mm_testz_si128(far, far)) {
        a0 = inv_pio4_at4(idx, 0);
        a4 = inv_pio4_at4(idx, 4);
        a8 = inv_pio4_at4(idx, 8);
    } else {
        a0 = inv_pio4_at(idx, 0);
        a4 = inv_pio4_at(idx, 4);
        a8 = inv_pio4_at(idx, 8);
    }
    const __m256i m64 = _mm256_cvtepu32_epi64(m);
    const __m256i res0 = _mm256_cvtepu32_epi64(_mm_mullo_epi32(m, a0));  // 32-bit product
    const __m256i res1 = _mm256_mul_epu32(m64, _mm256_cvtepu32_epi64(a4));
    const __m256i res2 = _mm256_mul_epu32(m64, _mm256_cvtepu32_epi64(a8));
    __m256i res = _mm256_add_epi64(_mm256_or_si256(_mm256_srli_epi64(res2, 32), _mm256_slli_epi64(res0, 32)), res1);
    const __m256i q = _mm256_srli_epi64(_mm256_add_epi64(res, _mm256_set1_epi64x(std::int64_t(1) << 61)), 62);
    res = _mm256_sub_epi64(res, _mm256_slli_epi64(q, 62));
    // (double) of the signed 64-bit res, rounded once as the conversion
    // instruction does: the upper half (signed, made the mantissa of
    // 2^52 + 2^31 + hi) and the lower half (unsigned, of 2^52 + lo) give
    // exact doubles hi and lo; fma(hi, 2^32, lo) is the one rounding.
    const __m256i two52 = _mm256_set1_epi64x(0x4330000000000000);
    const __m256d hi = _mm256_sub_pd(
        _mm256_castsi256_pd(_mm256_xor_si256(_mm256_srli_epi64(res, 32), _mm256_set1_epi64x(0x4330000080000000))),
        _mm256_set1_pd(0x1p52 + 0x1p31));
    const __m256d lo =
        _mm256_sub_pd(_mm256_castsi256_pd(_mm256_blend_epi32(res, two52, 0xaa)), _mm256_castsi256_pd(two52));
    r = _mm256_mul_pd(_mm256_fmadd_pd(hi, _mm256_set1_pd(0x1p32), lo), _mm256_set1_pd(pi63));
    n = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(q, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7)));
}

// sin and cos of four floats.
ZELKA_AVX2_FMA_INLINE void sincos4(__m128 y, __m128& sin_out, __m128& cos_out) {
    const __m128i yi = _mm_castps_si128(y);
    const __m128i top = abstop12(yi);
    __m256d r;
    __m128i n;  // quadrant; odd: the polynomials swap
    __m128i q;  // quadrant of the signs and the table: n, with the sign of y for |y| >= 120
    const __m128i large = _mm_cmpgt_epi32(top, _mm_set1_epi32(0x42e));  // |y| >= 120, Inf, NaN
    if (_mm_testz_si128(large, large)) {
        reduce_fast(_mm256_cvtps_pd(y), r, n);
        q = n;
    } else if (_mm_test_all_ones(large)) {
        reduce_large(yi, large, r, n);
        q = _mm_add_epi32(n, _mm_srli_epi32(yi, 31));
    } else {
        __m256d rl;
        __m128i nl;
        reduce_fast(_mm256_cvtps_pd(y), r, n);
        reduce_large(yi, large, rl, nl);
        r = _mm256_blendv_pd(r, rl, wide_mask(large));
        q = _mm_blendv_epi8(n, _mm_add_epi32(nl, _mm_srli_epi32(yi, 31)), large);
        n = _mm_blendv_epi8(n, nl, large);
    }
    // The polynomials of r; the sine polynomial is odd, so the library's
    // sign[q & 3] = 1, -1, -1, 1 on its argument is a sign of its result;
    // the second table (q & 2) negates the cosine polynomial.  Negating
    // every rounded step (or the argument of an odd polynomial) negates the
    // result exactly, so the signs are applied to the floats.
    const __m256d x2 = _mm256_mul_pd(r, r);

    const __m256d x3 = _mm256_mul_pd(x2, r);
    const __m256d s2p = _mm256_fmadd_pd(x2, _mm256_set1_pd(ss3), _mm256_set1_pd(ss2));
    const __m256d x5 = _mm256_mul_pd(x2, x3);
    const __m256d s = _mm256_fmadd_pd(x3, _mm256_set1_pd(ss1), r);
    const __m128 sp = _mm256_cvtpd_ps(_mm256_fmadd_pd(s2p, x5, s));

    const __m256d x4 = _mm256_mul_pd(x2, x2);
    const __m256d c1p = _mm256_fmadd_pd(x2, _mm256_set1_pd(cc1), _mm256_set1_pd(cc0));
    const __m256d c3p = _mm256_fmadd_pd(x2, _mm256_set1_pd(cc4), _mm256_set1_pd(cc3));
    const __m256d x6 = _mm256_mul_pd(x2, x4);
    const __m256d c = _mm256_fmadd_pd(x4, _mm256_set1_pd(cc2), c1p);
    const __m128 cp = _mm256_cvtpd_ps(_mm256_fmadd_pd(c3p, x6, c));

    const __m128 sin_sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_xor_si128(q, _mm_srli_epi32(q, 1)), 31));
    const __m128 cos_sign = _mm_castsi128_ps(_mm_slli_epi32(_mm_srli_epi32(q, 1), 31));
    const __m128 sps = _mm_xor_ps(sp, sin_sign), cps = _mm_xor_ps(cp, cos_sign);
    const __m128 odd = _mm_castsi128_ps(_mm_slli_epi32(n, 31));  // blendv looks at the top bit
    __m128 sv = _mm_blendv_ps(sps, cps, odd);
    __m128 cv = _mm_blendv_ps(cps, sps, odd);
    // |y| < 2^-12: sin y = y, cos y = 1.  Inf, NaN: y - y for both.
    const __m128 tiny = _mm_castsi128_ps(_mm_cmplt_epi32(top, _mm_set1_epi32(0x398)));
    sv = _mm_blendv_ps(sv, y, tiny);
    cv = _mm_blendv_ps(cv, _mm_set1_ps(1.0f), tiny);
    const __m128 special = _mm_castsi128_ps(_mm_cmpgt_epi32(top, _mm_set1_epi32(0x7f7)));
    const __m128 nan = _mm_sub_ps(y, y);
    sin_out = _mm_blendv_ps(sv, nan, special);
    cos_out = _mm_blendv_ps(cv, nan, special);
}

// exp of four floats.
ZELKA_AVX2_FMA_INLINE __m128 exp4(__m128 y) {
    const __m256d xd = _mm256_cvtps_pd(y);
    const __m256d inv = _mm256_set1_pd(inv_ln2_n), shift = _mm256_set1_pd(exp_shift);
    const __m256d z = _mm256_fmadd_pd(inv, xd, shift);  // k + shift, k = round(x 32/ln2)
    const __m256i ki = _mm256_castpd_si256(z);
    const __m256d r = _mm256_fmsub_pd(inv, xd, _mm256_sub_pd(z, shift));
    const __m256i t = _mm256_add_epi64(_mm256_i64gather_epi64(reinterpret_cast<const long long*>(exp2_tab),
                                                              _mm256_and_si256(ki, _mm256_set1_epi64x(31)), 8),
                                       _mm256_slli_epi64(ki, 47));
    const __m256d p = _mm256_fmadd_pd(_mm256_set1_pd(exp_c0), r, _mm256_set1_pd(exp_c1));
    const __m256d r2 = _mm256_mul_pd(r, r);
    const __m256d q = _mm256_fmadd_pd(_mm256_set1_pd(exp_c2), r, _mm256_set1_pd(1.0));
    __m128 e = _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_fmadd_pd(p, r2, q), _mm256_castsi256_pd(t)));
    // |y| >= 88 or NaN: overflow to Inf above log(2^128), the library's
    // underflow results (the smallest subnormal, then 0) below log(2^-149)
    // and log(2^-150), NaN + NaN for NaN.
    const __m128i top = abstop12(_mm_castps_si128(y));
    const __m128i big = _mm_cmpgt_epi32(top, _mm_set1_epi32(0x42a));
    if (!_mm_testz_si128(big, big)) {
        e = _mm_blendv_ps(e, _mm_set1_ps(INFINITY), _mm_cmpgt_ps(y, _mm_set1_ps(0x1.62e42ep6f)));
        e = _mm_blendv_ps(e, _mm_set1_ps(0x1p-149f), _mm_cmplt_ps(y, _mm_set1_ps(-0x1.9d1d9ep6f)));
        e = _mm_blendv_ps(e, _mm_setzero_ps(), _mm_cmplt_ps(y, _mm_set1_ps(-0x1.9fe368p6f)));
        e = _mm_blendv_ps(e, _mm_add_ps(y, y), _mm_cmpunord_ps(y, y));
    }
    return e;
}

// The loops: four elements at a time, the last one to three through a
// padded copy.
ZELKA_AVX2_FMA void sincos_avx2(const float* x, float* s, float* c, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) {
        __m128 sv, cv;
        sincos4(_mm_loadu_ps(x + i), sv, cv);
        _mm_storeu_ps(s + i, sv);
        _mm_storeu_ps(c + i, cv);
    }
    if (i < n) {
        float in[4] = {}, so[4], co[4];
        std::memcpy(in, x + i, (n - i) * sizeof(float));
        __m128 sv, cv;
        sincos4(_mm_loadu_ps(in), sv, cv);
        _mm_storeu_ps(so, sv);
        _mm_storeu_ps(co, cv);
        std::memcpy(s + i, so, (n - i) * sizeof(float));
        std::memcpy(c + i, co, (n - i) * sizeof(float));
    }
}

ZELKA_AVX2_FMA void cos_avx2(const float* x, float* c, std::size_t n) {
    std::size_t i = 0;
    __m128 sv, cv;
    for (; i + 4 <= n; i += 4) {
        sincos4(_mm_loadu_ps(x + i), sv, cv);
        _mm_storeu_ps(c + i, cv);
    }
    if (i < n) {
        float in[4] = {}, co[4];
        std::memcpy(in, x + i, (n - i) * sizeof(float));
        sincos4(_mm_loadu_ps(in), sv, cv);
        _mm_storeu_ps(co, cv);
        std::memcpy(c + i, co, (n - i) * sizeof(float));
    }
}

ZELKA_AVX2_FMA void exp_avx2(const float* x, float* y, std::size_t n) {
    std::size_t i = 0;
    for (; i + 4 <= n; i += 4) _mm_storeu_ps(y + i, exp4(_mm_loadu_ps(x + i)));
    if (i < n) {
        float in[4] = {}, out[4];
        std::memcpy(in, x + i, (n - i) * sizeof(float));
        _mm_storeu_ps(out, exp4(_mm_loadu_ps(in)));
        std::memcpy(y + i, out, (n - i) * sizeof(float));
    }
}

// atanf of glibc 2.36 (sysdeps/ieee754/flt-32/s_atanf.c, the fdlibm
// algorithm in float: four reduction intervals, an odd and an even
// polynomial), eight lanes at a time; every operation is the single
// rounding of the C code (no FMA in the library's build of it).
constexpr float atan_hi[4] = {4.6364760399e-01f, 7.8539812565e-01f, 9.8279368877e-01f, 1.5707962513e+00f};
constexpr float atan_lo[4] = {5.0121582440e-09f, 3.7748947079e-08f, 3.4473217170e-08f, 7.5497894159e-08f};
constexpr float atan_t[11] = {3.3333334327e-01f, -2.0000000298e-01f, 1.4285714924e-01f, -1.1111110449e-01f,
                              9.0908870101e-02f, -7.6918758452e-02f, 6.6610731184e-02f, -5.8335702866e-02f,
                              4.9768779427e-02f, -3.6531571299e-02f, 1.6285819933e-02f};

// Lanes of ix below bound (as a mask of floats).
ZELKA_AVX2_FMA_INLINE __m256 below8(__m256i ix, int bound) {
    return _mm256_castsi256_ps(_mm256_cmpgt_epi32(_mm256_set1_epi32(bound), ix));
}

// v[0] where in0, else v[1] where in1, else v[2] where in2, else v[3].
ZELKA_AVX2_FMA_INLINE __m256 pick8(const float* v, __m256 in0, __m256 in1, __m256 in2) {
    __m256 p = _mm256_blendv_ps(_mm256_set1_ps(v[3]), _mm256_set1_ps(v[2]), in2);
    p = _mm256_blendv_ps(p, _mm256_set1_ps(v[1]), in1);
    return _mm256_blendv_ps(p, _mm256_set1_ps(v[0]), in0);
}

ZELKA_AVX2_FMA_INLINE __m256 atan8(__m256 x) {
    const __m256i hx = _mm256_castps_si256(x);
    const __m256i ix = _mm256_and_si256(hx, _mm256_set1_epi32(0x7fffffff));
    const __m256 one = _mm256_set1_ps(1.0f);
    const __m256 xa = _mm256_castsi256_ps(ix);
    // the reduction of |x| in each interval: (2x - 1) / (2 + x), (x - 1) / (x + 1),
    // (x - 1.5) / (1 + 1.5 x), -1 / x; below 0.4375 x itself (divided by 1)
    const __m256 in0 = below8(ix, 0x3f300000), in1 = below8(ix, 0x3f980000), in2 = below8(ix, 0x401c0000);
    const __m256 small = below8(ix, 0x3ee00000);
    __m256 num = _mm256_blendv_ps(_mm256_set1_ps(-1.0f), _mm256_sub_ps(xa, _mm256_set1_ps(1.5f)), in2);
    __m256 den = _mm256_blendv_ps(xa, _mm256_add_ps(one, _mm256_mul_ps(_mm256_set1_ps(1.5f), xa)), in2);
    num = _mm256_blendv_ps(num, _mm256_sub_ps(xa, one), in1);
    den = _mm256_blendv_ps(den, _mm256_add_ps(xa, one), in1);
    num = _mm256_blendv_ps(num, _mm256_sub_ps(_mm256_mul_ps(_mm256_set1_ps(2.0f), xa), one), in0);
    den = _mm256_blendv_ps(den, _mm256_add_ps(_mm256_set1_ps(2.0f), xa), in0);
    num = _mm256_blendv_ps(num, x, small);
    den = _mm256_blendv_ps(den, one, small);
    const __m256 r = _mm256_div_ps(num, den);
    const __m256 z = _mm256_mul_ps(r, r);
    const __m256 w = _mm256_mul_ps(z, z);
#define c(i) _mm256_set1_ps(atan_t[i])
    __m256 s1 = _mm256_add_ps(c(8), _mm256_mul_ps(w, c(10)));
    s1 = _mm256_add_ps(c(6), _mm256_mul_ps(w, s1));
    s1 = _mm256_add_ps(c(4), _mm256_mul_ps(w, s1));
    s1 = _mm256_add_ps(c(2), _mm256_mul_ps(w, s1));
    s1 = _mm256_mul_ps(z, _mm256_add_ps(c(0), _mm256_mul_ps(w, s1)));
    __m256 s2 = _mm256_add_ps(c(7), _mm256_mul_ps(w, c(9)));
    s2 = _mm256_add_ps(c(5), _mm256_mul_ps(w, s2));
    s2 = _mm256_add_ps(c(3), _mm256_mul_ps(w, s2));
    s2 = _mm256_mul_ps(w, _mm256_add_ps(c(1), _mm256_mul_ps(w, s2)));
#undef c
    const __m256 rs = _mm256_mul_ps(r, _mm256_add_ps(s1, s2));
    // below 0.4375: r - r (s1 + s2); else hi - ((r (s1 + s2) - lo) - r), with the sign of x
    const __m256 far = _mm256_sub_ps(pick8(atan_hi, in0, in1, in2),
                                     _mm256_sub_ps(_mm256_sub_ps(rs, pick8(atan_lo, in0, in1, in2)), r));
    const __m256 sign = _mm256_castsi256_ps(_mm256_and_si256(hx, _mm256_set1_epi32(int(0x80000000u))));
    __m256 y = _mm256_blendv_ps(_mm256_xor_ps(far, sign), _mm256_sub_ps(r, rs), small);
    // below 2^-29: x; from 2^25: +-(hi + lo) of pi/2; not a number: x + x
    y = _mm256_blendv_ps(y, x, below8(ix, 0x31000000));
    const __m256 big = _mm256_castsi256_ps(_mm256_cmpgt_epi32(ix, _mm256_set1_epi32(0x4bffffff)));
    const __m256 half_pi = _mm256_or_ps(_mm256_set1_ps(atan_hi[3] + atan_lo[3]), sign);
    y = _mm256_blendv_ps(y, half_pi, big);
    const __m256 nan = _mm256_castsi256_ps(_mm256_cmpgt_epi32(ix, _mm256_set1_epi32(0x7f800000)));
    return _mm256_blendv_ps(y, _mm256_add_ps(x, x), nan);
}

ZELKA_AVX2_FMA void atan_avx2(const float* x, float* y, std::size_t n) {
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8) _mm256_storeu_ps(y + i, atan8(_mm256_loadu_ps(x + i)));
    if (i < n) {
        float in[8] = {}, out[8];
        std::memcpy(in, x + i, (n - i) * sizeof(float));
        _mm256_storeu_ps(out, atan8(_mm256_loadu_ps(in)));
        std::memcpy(y + i, out, (n - i) * sizeof(float));
    }
}

bool cpu_avx2_fma() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
}

#else  // no x86: the library only

bool cpu_avx2_fma() { return false; }
void sincos_avx2(const float* x, float* s, float* c, std::size_t n) { sincos_scalar(x, s, c, n); }
void cos_avx2(const float* x, float* c, std::size_t n) { cos_scalar(x, c, n); }
void exp_avx2(const float* x, float* y, std::size_t n) { exp_scalar(x, y, n); }
void atan_avx2(const float* x, float* y, std::size_t n) { atan_scalar(x, y, n); }

#endif

// Check arguments: the first six are arguments at which the library's FMA
// and SSE2 builds round differently (the reduction of sinf and cosf, and
// expf); the others take every path of the algorithms (tiny, |x| < 0.75,
// below and above 120, huge, exp near its over- and underflow).
constexpr std::uint32_t check_bits[] = {0x42a35c07, 0x42a97360, 0x418a3ade, 0x4202eb4b, 0xc27c65d9, 0x4202422f,
                                        0x39000000, 0x3e800000, 0xbf400000, 0x3fc90fdb, 0x40490fdb, 0xc2efffff,
                                        0x42f00000, 0x44fa1234, 0xc5a0b7c3, 0x4b3fffff, 0x5e8f0000, 0x7f7fffff,
                                        0xc2ce8000, 0xc2cf0000, 0x42b17000, 0xc2b00000, 0xbf31a5c8, 0x3ab00000};

bool library_agrees() {
    constexpr std::size_t n = sizeof check_bits / sizeof check_bits[0];
    float x[n], s[2][n], c[2][n], cc[2][n], e[2][n];
    std::memcpy(x, check_bits, sizeof x);
    sincos_scalar(x, s[0], c[0], n);
    sincos_avx2(x, s[1], c[1], n);
    cos_scalar(x, cc[0], n);
    cos_avx2(x, cc[1], n);
    exp_scalar(x, e[0], n);
    exp_avx2(x, e[1], n);
    return std::memcmp(s[0], s[1], sizeof s[0]) == 0 && std::memcmp(c[0], c[1], sizeof c[0]) == 0 &&
           std::memcmp(cc[0], cc[1], sizeof cc[0]) == 0 && std::memcmp(e[0], e[1], sizeof e[0]) == 0;
}

// Check arguments of the arctangent: every interval of its reduction and
// its ends, both signs, and arguments at which a correctly rounded atanf
// (a later glibc's) differs from this one.
constexpr std::uint32_t atan_check_bits[] = {
    0x30800000, 0x31000000, 0x3e000000, 0x3ee00000, 0x3edfffff, 0x3f300000, 0x3f2fffff, 0x3f800000,
    0x3f980000, 0x3f97ffff, 0x401c0000, 0x401bffff, 0x42c80000, 0x4bffffff, 0x4c000000, 0x7f800000,
    0xbf400000, 0xc0400000, 0x80000000, 0x3d58a09b, 0x3dd1c74e, 0x3ddb5919, 0x3dff7fdf, 0x3e0db288};

bool atan_library_agrees() {
    constexpr std::size_t n = sizeof atan_check_bits / sizeof atan_check_bits[0];
    float x[n], y[2][n];
    std::memcpy(x, atan_check_bits, sizeof x);
    atan_scalar(x, y[0], n);
    atan_avx2(x, y[1], n);
    return std::memcmp(y[0], y[1], sizeof y[0]) == 0;
}

bool use_avx2(Path path) {
    switch (path) {
        case Path::scalar:
            return false;
        case Path::avx2:
            return has_avx2_fma();
        case Path::fastest:
            break;
    }
    return vector_path();
}

}  // namespace

bool has_avx2_fma() {
    static const bool yes = cpu_avx2_fma();
    return yes;
}

bool vector_path() {
    static const bool yes = has_avx2_fma() && library_agrees();
    return yes;
}

void sincos(const float* x, float* s, float* c, std::size_t n, Path path) {
    if (use_avx2(path))
        sincos_avx2(x, s, c, n);
    else
        sincos_scalar(x, s, c, n);
}

void cos(const float* x, float* c, std::size_t n, Path path) {
    if (use_avx2(path))
        cos_avx2(x, c, n);
    else
        cos_scalar(x, c, n);
}

void exp(const float* x, float* y, std::size_t n, Path path) {
    if (use_avx2(path))
        exp_avx2(x, y, n);
    else
        exp_scalar(x, y, n);
}

void atan(const float* x, float* y, std::size_t n, Path path) {
    static const bool agrees = has_avx2_fma() && atan_library_agrees();
    if (path == Path::avx2 ? has_avx2_fma() : path == Path::fastest && agrees)
        atan_avx2(x, y, n);
    else
        atan_scalar(x, y, n);
}

}  // namespace zelka::simd
