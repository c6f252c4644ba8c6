// Exhaustive check of the AVX2+FMA batch functions of src/simd against the
// C library: every one of the 2^32 float bit patterns through simd::sincos,
// simd::cos, simd::exp and simd::atan, compared bit for bit with sinf, cosf,
// sincosf, expf and atanf.  Prints the mismatches of each comparison (and the first few
// arguments) and exits 1 when there is one.  `make check-simd`.
//
//   check_simd [-j THREADS]
#include <math.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "simd/simd.hpp"

namespace {

// Called through pointers, so that the compiler neither merges sinf and cosf
// of one argument into sincosf nor evaluates a call itself.
float (*volatile lib_sinf)(float) = ::sinf;
float (*volatile lib_cosf)(float) = ::cosf;
void (*volatile lib_sincosf)(float, float*, float*) = ::sincosf;
float (*volatile lib_expf)(float) = ::expf;
float (*volatile lib_atanf)(float) = ::atanf;

// The values index cmp_name and the arrays in Tally, so the names must stay in this order; ncmp,
// the last, is the number of comparisons.
enum Cmp { sin_sinf, sin_sincosf, cos_cosf, cos_sincosf, cosonly_cosf, exp_expf, atan_atanf, ncmp };
const char* const cmp_name[ncmp] = {"simd::sincos sine   against sinf   ", "simd::sincos sine   against sincosf",
                                    "simd::sincos cosine against cosf   ", "simd::sincos cosine against sincosf",
                                    "simd::cos           against cosf   ", "simd::exp           against expf   ",
                                    "simd::atan          against atanf  "};

// Compares representations instead of values: +0 and -0 count as different, and a NaN equals a NaN
// with the same bits, which == on floats would not give.
std::uint32_t bits(float f) {
    std::uint32_t u;
    std::memcpy(&u, &f, sizeof u);
    return u;
}

// Shared by all threads. The counters are atomic, while the mutex guards shown and keeps the
// printed lines whole.
struct Tally {
    std::atomic<std::uint64_t> count[ncmp] = {};
    std::mutex m;
    int shown[ncmp] = {};
    void miss(int k, std::uint32_t x, float got, float want) {
        // Relaxed order is enough, because the counts are read only after the threads have been
        // joined.
        count[k].fetch_add(1, std::memory_order_relaxed);
        std::lock_guard<std::mutex> lock(m);
        // Prints the first five mismatches of each comparison over all threads together; later
        // ones are only counted.
        if (shown[k]++ < 5) {
            float xf;
            std::memcpy(&xf, &x, sizeof xf);
            std::printf("  %s: x = %a (0x%08x): 0x%08x, library 0x%08x\n", cmp_name[k], double(xf), x, bits(got),
                        bits(want));
        }
    }
};

constexpr std::uint32_t chunk = 1u << 16;  // bit patterns per work item
// 2^32 / 2^16 = 65536 work items. The division is done in 64 bits because 2^32 does not fit in a
// 32-bit integer.
constexpr std::uint32_t nchunks = std::uint32_t((std::uint64_t(1) << 32) / chunk);

// Run by each thread: takes the next free chunk, fills x with its bit patterns, runs the batch
// functions on it and compares each element with the library, until no chunk is left.
void work(std::atomic<std::uint32_t>& next, Tally& t) {
    std::vector<float> x(chunk), s(chunk), c(chunk), co(chunk), e(chunk), at(chunk);
    for (;;) {
        // Gives each chunk to exactly one thread. The counter passes nchunks by at most one per
        // thread, far from wrapping round to 0.
        const std::uint32_t k = next.fetch_add(1);
        if (k >= nchunks) return;
        // The last chunk starts at 65535 * 65536 = 4294901760 and ends at 2^32 - 1, so base + i
        // never overflows.
        const std::uint32_t base = k * chunk;
        for (std::uint32_t i = 0; i < chunk; ++i) {
            const std::uint32_t u = base + i;
            // Copies the bits; a conversion would turn the integer into the float of the same
            // value and miss NaNs, infinities and negative numbers.
            std::memcpy(&x[i], &u, sizeof u);
        }
        // Asks for the AVX2 code by name, so this code is checked even when Path::fastest would
        // choose another. main must therefore have confirmed that the processor has AVX2 and FMA
        // before any thread starts.
        zelka::simd::sincos(x.data(), s.data(), c.data(), chunk, zelka::simd::Path::avx2);
        zelka::simd::cos(x.data(), co.data(), chunk, zelka::simd::Path::avx2);
        zelka::simd::exp(x.data(), e.data(), chunk, zelka::simd::Path::avx2);
        zelka::simd::atan(x.data(), at.data(), chunk, zelka::simd::Path::avx2);
        for (std::uint32_t i = 0; i < chunk; ++i) {
            const float v = x[i];
            const float ls = lib_sinf(v), lc = lib_cosf(v), le = lib_expf(v);
            float ss, sc;
            // sincosf is compared separately, since the library does not promise the same bits
            // from it as from sinf and cosf.
            lib_sincosf(v, &ss, &sc);
            const std::uint32_t u = base + i;
            if (bits(s[i]) != bits(ls)) t.miss(sin_sinf, u, s[i], ls);
            if (bits(s[i]) != bits(ss)) t.miss(sin_sincosf, u, s[i], ss);
            if (bits(c[i]) != bits(lc)) t.miss(cos_cosf, u, c[i], lc);
            if (bits(c[i]) != bits(sc)) t.miss(cos_sincosf, u, c[i], sc);
            if (bits(co[i]) != bits(lc)) t.miss(cosonly_cosf, u, co[i], lc);
            if (bits(e[i]) != bits(le)) t.miss(exp_expf, u, e[i], le);
            const float la = lib_atanf(v);
            if (bits(at[i]) != bits(la)) t.miss(atan_atanf, u, at[i], la);
        }
    }
}

}  // namespace

// Exits with 0 when everything agrees or the processor cannot run the check, 1 on a mismatch and 2
// on a wrong argument.
int main(int argc, char** argv) {
    unsigned threads = std::thread::hardware_concurrency();
    for (int a = 1; a < argc; ++a) {
        const std::string arg = argv[a];
        // Accepts both "-j 8" and "-j8"; a "-j" at the end without a number falls through to the
        // usage message.
        if (arg == "-j" && a + 1 < argc)
            threads = unsigned(std::strtoul(argv[++a], nullptr, 10));
        else if (arg.rfind("-j", 0) == 0 && arg.size() > 2)
            threads = unsigned(std::strtoul(arg.c_str() + 2, nullptr, 10));
        else {
            std::fprintf(stderr, "usage: %s [-j THREADS]\n", argv[0]);
            return 2;
        }
    }
    // hardware_concurrency may return 0 when it cannot tell, and strtoul returns 0 for text that
    // is not a number; both become one thread.
    if (threads < 1) threads = 1;
    if (!zelka::simd::has_avx2_fma()) {
        std::printf("This processor has no AVX2+FMA: every batch element is a library call, nothing to check.\n");
        return 0;
    }
    std::printf("All 2^32 floats, %u threads; Path::fastest %s the AVX2+FMA code.\n", threads,
                zelka::simd::vector_path() ? "uses" : "does NOT use");
    const auto t0 = std::chrono::steady_clock::now();
    std::atomic<std::uint32_t> next{0};
    Tally tally;
    std::vector<std::thread> pool;
    // std::ref is needed because std::thread copies its arguments, and neither the atomic nor the
    // Tally can be copied.
    for (unsigned i = 0; i < threads; ++i) pool.emplace_back(work, std::ref(next), std::ref(tally));
    // All threads must have ended before the counts are read and before next and tally go out of
    // scope.
    for (std::thread& th : pool) th.join();
    const double sec = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    std::uint64_t total = 0;
    for (int k = 0; k < ncmp; ++k) {
        const std::uint64_t n = tally.count[k].load();
        total += n;
        std::printf("%s: %llu mismatches\n", cmp_name[k], static_cast<unsigned long long>(n));
    }
    std::printf("%.1f s\n", sec);
    return total == 0 ? 0 : 1;
}
