// The batch sine, cosine and exponential against the C library, bit for
// bit: random bit patterns, the arguments of the structure factors and of
// the profile, the edges of the algorithms' paths, and short and unaligned
// batches.  tools/check_simd.cpp (`make check-simd`) checks every float.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include "simd/simd.hpp"

namespace {

using zelka::simd::Path;

std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}
float from_bits(std::uint32_t u) {
    float f;
    std::memcpy(&f, &u, sizeof f);
    return f;
}

// Counts the elements of got whose bits differ from want and reports the
// first few with their arguments.
void expect_same_bits(const std::vector<float>& x, const std::vector<float>& got, const std::vector<float>& want,
                      const char* what) {
    std::size_t bad = 0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (bits(got[i]) == bits(want[i])) continue;
        if (bad++ < 5) {
            char line[160];
            std::snprintf(line, sizeof line, "%s(%a) [0x%08x]: 0x%08x, library 0x%08x", what, double(x[i]), bits(x[i]),
                          bits(got[i]), bits(want[i]));
            ADD_FAILURE() << line;
        }
    }
    EXPECT_EQ(bad, 0u) << what << ": mismatches among " << x.size();
}

// Every function on path p against the library.
void expect_library_bits(const std::vector<float>& x, Path p) {
    const std::size_t n = x.size();
    std::vector<float> s(n), c(n), co(n), e(n), at(n), ls(n), lc(n), le(n), la(n);
    zelka::simd::sincos(x.data(), s.data(), c.data(), n, p);
    zelka::simd::cos(x.data(), co.data(), n, p);
    zelka::simd::exp(x.data(), e.data(), n, p);
    zelka::simd::atan(x.data(), at.data(), n, p);
    zelka::simd::sincos(x.data(), ls.data(), lc.data(), n, Path::scalar);
    zelka::simd::exp(x.data(), le.data(), n, Path::scalar);
    zelka::simd::atan(x.data(), la.data(), n, Path::scalar);
    expect_same_bits(x, s, ls, "sincos: sin");
    expect_same_bits(x, c, lc, "sincos: cos");
    expect_same_bits(x, co, lc, "cos");
    expect_same_bits(x, e, le, "exp");
    expect_same_bits(x, at, la, "atan");
}

// The edges: the arguments where the fused reduction matters, zeros, subnormals, the bounds of the paths (2^-12 tiny,
// 0.75 small, 120 the large reduction, Inf and NaN; exp's 88, overflow above log 2^128, the smallest subnormal and 0
// below log 2^-149 and log 2^-150, the profile's cut at -110), multiples of pi/2, huge; each with its neighbours and
// both signs.
std::vector<float> edge_values() {
    const std::uint32_t edges[] = {0x00000000, 0x00000001, 0x007fffff, 0x00800000, 0x39800000, 0x3f400000, 0x3f490fdb,
                                   0x3fc90fdb, 0x40490fdb, 0x40c90fdb, 0x42f00000, 0x42b00000, 0x42b17217, 0x42cff1b4,
                                   0x42ce8ecf, 0x42dc0000, 0x4b000000, 0x4b800000, 0x5f000000, 0x7149f2ca, 0x7f7fffff,
                                   0x7f800000, 0x7f800001, 0x7fa12345, 0x7fc00000, 0x7fffffff,
                                   // atan's intervals: 2^-29, 7/16, 11/16, 19/16, 39/16, 2^25
                                   0x31000000, 0x3ee00000, 0x3f300000, 0x3f980000, 0x401c0000, 0x4c000000};
    // Every argument whose result changes when the reduction x - n pi/2
    // (sinf, cosf) or x 32/ln2 - k (expf) is rounded twice instead of fused,
    // as in the library's build without FMA.
    const std::uint32_t fused[] = {0x42a35c07, 0x42a35d44, 0x42a97360, 0x42cf5854, 0x4255b0a9, 0x42e87a55, 0x4280ce28,
                                   0x4202eb4b, 0x42870e40, 0x418a3adb, 0x418a3adc, 0x418a3add, 0x418a3ade, 0x41bc76d9,
                                   0x42c55faa, 0x42d8d23e, 0x42687a55, 0x427c65d9, 0x4202422f};
    std::vector<float> v;
    for (std::uint32_t u : fused)
        for (std::uint32_t sign : {0u, 0x80000000u}) v.push_back(from_bits(u | sign));
    for (std::uint32_t e : edges)
        for (std::uint32_t u : {e - 1, e, e + 1})
            for (std::uint32_t sign : {0u, 0x80000000u}) v.push_back(from_bits((u & 0x7fffffffu) | sign));
    for (int k = 1; k <= 4000; ++k) {  // k pi/2 and its neighbours, up to 6283
        const float m = float(k * 1.5707963267948966);
        for (float x : {m, std::nextafter(m, 0.0f), std::nextafter(m, 1e9f)}) {
            v.push_back(x);
            v.push_back(-x);
        }
    }
    return v;
}

}  // namespace

// The check at first use accepts the vector code on this machine's
// library; were it refused, every batch would quietly run the scalar path.
TEST(Simd, VectorPathIsUsedWhereTheProcessorHasAvx2AndFma) {
    if (!zelka::simd::has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA on this processor";
    EXPECT_TRUE(zelka::simd::vector_path())
        << "the AVX2+FMA code does not give this library's bits on the check arguments";
}

TEST(Simd, EdgeValuesGiveTheLibraryBits) {
    const std::vector<float> x = edge_values();
    expect_library_bits(x, Path::fastest);
    if (zelka::simd::has_avx2_fma()) expect_library_bits(x, Path::avx2);
}

// Uniform bit patterns, structure-factor angles 2 pi (h x + t) with indices
// up to about 300, and exponents of the profile and temperature factors.
TEST(Simd, RandomArgumentsGiveTheLibraryBits) {
    if (!zelka::simd::has_avx2_fma()) GTEST_SKIP() << "no AVX2+FMA on this processor";
    std::mt19937 rng(20240601);
    const std::size_t n = 1 << 22;
    std::vector<float> x(n);
    std::uniform_int_distribution<std::uint32_t> any;
    for (float& v : x) v = from_bits(any(rng));
    expect_library_bits(x, Path::avx2);
    std::uniform_real_distribution<float> angle(-2000.0f, 2000.0f);
    for (float& v : x) v = angle(rng);
    expect_library_bits(x, Path::avx2);
    std::uniform_real_distribution<float> expo(-110.0f, 89.0f);
    for (float& v : x) v = expo(rng);
    expect_library_bits(x, Path::avx2);
}

// Batches of 0 to 13 elements at every alignment, and in place: the
// elements in range are the library's, nothing beyond them is written.
TEST(Simd, ShortUnalignedAndInPlaceBatches) {
    std::vector<float> src = edge_values();
    src.resize(64);
    for (Path p : {Path::fastest, Path::avx2}) {
        for (std::size_t off = 0; off < 4; ++off) {
            for (std::size_t n = 0; n <= 13; ++n) {
                const float guard = -7.25f;
                std::vector<float> x(src.begin(), src.begin() + off + n + 4), s(x.size(), guard), c(x.size(), guard),
                    co(x.size(), guard), e(x.size(), guard), at(x.size(), guard);
                zelka::simd::sincos(x.data() + off, s.data() + off, c.data() + off, n, p);
                zelka::simd::atan(x.data() + off, at.data() + off, n, p);
                zelka::simd::cos(x.data() + off, co.data() + off, n, p);
                zelka::simd::exp(x.data() + off, e.data() + off, n, p);
                // in place: the sine, the cosine of sincos, cos, exp
                std::vector<float> ins(x), inc(x), inco(x), ine(x), sc(x.size(), guard), cs(x.size(), guard);
                zelka::simd::sincos(ins.data() + off, ins.data() + off, cs.data() + off, n, p);
                zelka::simd::sincos(inc.data() + off, sc.data() + off, inc.data() + off, n, p);
                zelka::simd::cos(inco.data() + off, inco.data() + off, n, p);
                zelka::simd::exp(ine.data() + off, ine.data() + off, n, p);
                for (std::size_t i = 0; i < x.size(); ++i) {
                    const bool in = i >= off && i < off + n;
                    const float v = x[i];
                    SCOPED_TRACE(::testing::Message()
                                 << "path " << int(p) << " offset " << off << " n " << n << " element " << i);
                    EXPECT_EQ(bits(s[i]), bits(in ? std::sin(v) : guard));
                    EXPECT_EQ(bits(c[i]), bits(in ? std::cos(v) : guard));
                    EXPECT_EQ(bits(co[i]), bits(in ? std::cos(v) : guard));
                    EXPECT_EQ(bits(e[i]), bits(in ? std::exp(v) : guard));
                    EXPECT_EQ(bits(at[i]), bits(in ? std::atan(v) : guard));
                    EXPECT_EQ(bits(ins[i]), bits(in ? std::sin(v) : v));
                    EXPECT_EQ(bits(cs[i]), bits(in ? std::cos(v) : guard));
                    EXPECT_EQ(bits(sc[i]), bits(in ? std::sin(v) : guard));
                    EXPECT_EQ(bits(inc[i]), bits(in ? std::cos(v) : v));
                    EXPECT_EQ(bits(inco[i]), bits(in ? std::cos(v) : v));
                    EXPECT_EQ(bits(ine[i]), bits(in ? std::exp(v) : v));
                }
            }
        }
    }
}
