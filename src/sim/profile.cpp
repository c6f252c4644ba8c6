// Psi-scan profile synthesis: every crossing adds its detour peak and its
// weakening dip, with the event's asymmetric pseudo-Voigt profile, to the
// step grid of the calculated scan; optionally with the interference term
// between the primary wave and the detour wave, whose relative phase turns
// from phtrip to phtrip + pi across the crossing.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstring>
#include <limits>
#include <vector>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "fortran/format.hpp"
#include "sim/sim.hpp"
#include "simd/simd.hpp"

namespace zelka::sim {

// Constants of one crossing, evaluated once before its step loops.
struct Shape {
    float aizel, aiauf, aipb, anb, anb2, phtrip, pint;
    int nnn;
    // narrow side N(x) = sclo ((1-amix) Gl exp(-x^2/(2 slo^2)) + amix Ll / (1 + (x/wlo)^2))
    bool nconst;  // slo <= 0: the constant pkh
    float pkh, sclo, ngl, nll, nden, wlo;
    // wide side W(x) = schi ((1-amix) Gh exp(-x^2/(2 shi^2)) + amix Lh / (1 + (x/whi)^2))
    float schi, wgh, wlh, wden, whi;
};

namespace {

// exp(a) for a <= 0; far below -104 the single-precision result is 0, and
// the library's underflow path (which also sets errno) is slow.
inline float gauss(float a) { return a < -110.0f ? 0.0f : std::exp(a); }

inline float narrow(const Shape& c, float x) {
    if (c.nconst) return c.pkh;
    const float q = x / c.wlo;
    return c.sclo * (c.ngl * gauss(-(x * x) / c.nden) + c.nll / (1.0f + q * q));
}

inline float wide(const Shape& c, float x) {
    const float q = x / c.whi;
    return c.schi * (c.wgh * gauss(-(x * x) / c.wden) + c.wlh / (1.0f + q * q));
}

// arctan(t / sn); a transition of zero width is a step: 0 at t = 0, +-pi/2
// on either side.
inline float phase_turn(float t, float sn) {
    if (sn != 0.0f) return std::atan(t / sn);
    if (t == 0.0f) return 0.0f;
    return t > 0.0f ? kHalfPi : -kHalfPi;
}

// Contribution of one step with profile value v and phase argument t.
inline void add_step(float& aint, const Shape& c, float v, float t, float sn) {
    const float a = c.aizel * v;
    float b = c.aiauf * v;
    float in = 0.0f;
    if (c.nnn != 0) {
        if (c.aipb > b) {
            const float r = (c.aipb - b) * a;
            in = 2.0f * std::sqrt(r > 0.0f ? r : 0.0f) *
                 std::cos(kHalfPi + phase_turn(t, sn) + c.phtrip) * c.pint;
        } else {
            b = c.aipb;
        }
    }
    aint = aint + (a - b) * c.anb2 + in * c.anb;
}

// Four steps at a time.  Each lane does exactly the operations of the
// scalar path in the same order (IEEE single precision, no contraction), so
// the sums are bit-identical; the exponentials of a chunk of steps are one
// batch call (the library's expf bit for bit), made for the blocks of four
// from the first to the last where some lane does not underflow.
using simd::load4;
using simd::store4;
using simd::v4f;
using simd::v4i;

// True when every lane of the comparison result m is set.
inline bool all_lanes(v4i m) {
#if defined(__SSE2__)
    return _mm_movemask_ps(_mm_castsi128_ps(__m128i(m))) == 0xf;
#else
    return (m[0] & m[1] & m[2] & m[3]) != 0;
#endif
}

// a with the lanes where m is set replaced by +0.
inline v4f zero_where(v4i m, v4f a) {
    v4i bits;
    std::memcpy(&bits, &a, sizeof bits);
    bits &= ~m;
    std::memcpy(&a, &bits, sizeof a);
    return a;
}

// Steps of add_plain whose exponentials are one batch (a multiple of 8).
constexpr int plain_chunk = 256;

// The profile's constants of one side as add_plain uses them.
struct SideConst {
    float sc, gw, lw, den, wd;
};
template <bool nar>
SideConst side_const(const Shape& c) {
    return nar ? SideConst{c.sclo, c.ngl, c.nll, c.nden, c.wlo} : SideConst{c.schi, c.wgh, c.wlh, c.wden, c.whi};
}

// x of dir for psi p: p - psc (0), psc - p (1), |p - psc| (2).
// (V a vector of floats, I the vector of ints of its size, ATTR the
// function's target: clang takes it from the function alone, not from a
// GCC target pragma.)
#define ZELKA_SIDE_X(V, I, ATTR)                         \
    template <int dir>                                   \
    [[gnu::always_inline]] ATTR inline V side_x(V p, float psc) { \
        V x = dir == 1 ? psc - p : p - psc;              \
        if constexpr (dir == 2) {                        \
            I bits;                                      \
            std::memcpy(&bits, &x, sizeof bits);         \
            bits &= 0x7fffffff; /* fabs */               \
            std::memcpy(&x, &bits, sizeof x);            \
        }                                                \
        return x;                                        \
    }
ZELKA_SIDE_X(v4f, v4i, )

#if defined(__x86_64__) || defined(__i386__)
#define ZELKA_PROFILE_AVX2 1
using v8f = float __attribute__((vector_size(32)));
using v8i = int __attribute__((vector_size(32)));
ZELKA_SIDE_X(v8f, v8i, __attribute__((target("avx2"))))

// Eight steps at a time, with AVX2, on steps j..j+8n-1 where the Gaussian
// underflows on every step (its exponential is +0, as the batch leaves it):
// the same operations as the four-lane loop below.
template <int dir, bool nar>
__attribute__((target("avx2"))) void tail8(float* aint, const float* psi, const Shape& c, float psc, int j,
                                           int n) {
    const SideConst k = side_const<nar>(c);
    const float zin = 0.0f * c.anb;
    const v8f g = {};
    for (int e = j + 8 * n; j < e; j += 8) {
        v8f p, a0;
        std::memcpy(&p, psi + j, sizeof p);
        std::memcpy(&a0, aint + j, sizeof a0);
        const v8f x = side_x<dir>(p, psc);
        const v8f q = x / k.wd;
        const v8f v = k.sc * (k.gw * g + k.lw / (1.0f + q * q));
        const v8f a = c.aizel * v, b = c.aiauf * v;
        a0 = a0 + ((a - b) * c.anb2 + zin);
        std::memcpy(aint + j, &a0, sizeof a0);
    }
}

// The terms of the interference path before its batches, eight steps at a
// time on steps j..j+8n-1 of a side where the Gaussian underflows on every
// step (the operations of add_interference's first loop, lane by lane;
// sn != 0): a, b (aipb where the step has no interference term), 2 sqrt((aipb
// - b) a), t / sn, and with = -1 where aipb > b, else 0.
template <int dir, bool nar, bool first>
__attribute__((target("avx2"))) void interference_terms8(const float* psi, const Shape& c, float psc, float sn,
                                                         int j, int n, float* as, float* bs, float* roots,
                                                         float* ratios, std::int32_t* with) {
    const SideConst k = side_const<nar>(c);
    const v8f g = {};
    for (int i = 0; i < 8 * n; i += 8) {
        v8f p;
        std::memcpy(&p, psi + j + i, sizeof p);
        const v8f d = p - psc;
        const v8f x = side_x<dir>(p, psc);
        const v8f q = x / k.wd;
        const v8f v = k.sc * (k.gw * g + k.lw / (1.0f + q * q));
        const v8f a = c.aizel * v;
        v8f b = c.aiauf * v;
        const v8i w = c.aipb > b;
        const v8f t = first ? d : psc - p;
        const v8f r = (c.aipb - b) * a;
        const v8f rr = r > 0.0f ? r : v8f{};
        const v8f root = 2.0f * __builtin_ia32_sqrtps256(rr);
        b = w ? b : v8f{} + c.aipb;
        const v8f ratio = t / sn;
        std::memcpy(as + i, &a, sizeof a);
        std::memcpy(bs + i, &b, sizeof b);
        std::memcpy(roots + i, &root, sizeof root);
        std::memcpy(ratios + i, &ratio, sizeof ratio);
        std::memcpy(with + i, &w, sizeof w);
    }
}

bool have_avx2() {
    static const bool yes = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return yes;
}
#endif

// One side without the interference term (nnn = 0) on steps j0..j1:
// aint(j) += (aizel v - aiauf v) anb^2 + 0 anb with v = narrow(x) or
// wide(x), where x = psi(j) - psc (dir 0), psc - psi(j) (dir 1) or
// |psi(j) - psc| (dir 2) and psi(j) = psi[j].  The narrow side must not be
// the constant pkh.
template <int dir, bool nar>
void add_plain(float* aint, const float* psi, const Shape& c, float psc, int j0, int j1) {
    const SideConst k = side_const<nar>(c);
    const float zin = 0.0f * c.anb;  // the interference term I = 0, times anb
    // per step of a chunk: x, the Gaussian's exponent, and its exponential
    // (the exponent, +0 where it is below -110, until the batch call)
    float xs[plain_chunk], ga[plain_chunk], ex[plain_chunk];
    int j = j0;
    while (j <= j1 - 3) {
        const int m = std::min(plain_chunk, (j1 - j + 1) / 4 * 4);
#if ZELKA_PROFILE_AVX2
        // where the exponent is below -110 at the chunk's step nearest to
        // the crossing, it is on every step of the chunk (it falls with |x|)
        if (m >= 8 && std::isfinite(k.gw) && have_avx2()) {
            const float xa = std::fabs(psi[j] - psc), xb = std::fabs(psi[j + m - 1] - psc);
            const bool apart = (psi[j] - psc > 0.0f) == (psi[j + m - 1] - psc > 0.0f);
            const float xm = std::min(xa, xb);
            if (apart && -(xm * xm) / k.den < -110.0f) {
                tail8<dir, nar>(aint, psi, c, psc, j, m / 8);
                j += m / 8 * 8;
                continue;
            }
        }
#endif
        int lo = m, hi = 0;  // blocks with a lane at or above -110
        for (int i = 0; i < m; i += 4) {
            const v4f x = side_x<dir>(load4(psi + j + i), psc);
            const v4f a = -(x * x) / k.den;
            const v4i under = a < -110.0f;
            store4(xs + i, x);
            store4(ga + i, a);
            store4(ex + i, zero_where(under, a));
            if (!all_lanes(under)) {
                lo = std::min(lo, i);
                hi = i + 4;
            }
        }
        if (lo < hi) simd::exp(ex + lo, ex + lo, std::size_t(hi - lo));
        for (int i = 0; i < m; i += 4) {
            const v4f x = load4(xs + i);
            const v4f q = x / k.wd;
            const v4f g = zero_where(load4(ga + i) < -110.0f, load4(ex + i));
            const v4f v = k.sc * (k.gw * g + k.lw / (1.0f + q * q));
            const v4f a = c.aizel * v, b = c.aiauf * v;
            store4(aint + j + i, load4(aint + j + i) + (a - b) * c.anb2 + zin);
        }
        j += m;
    }
    for (; j <= j1; ++j) {
        float x = dir == 1 ? psc - psi[j] : psi[j] - psc;
        if (dir == 2) x = std::fabs(x);
        add_step(aint[j], c, nar ? narrow(c, x) : wide(c, x), x, 0.0f);
    }
}

}  // namespace

// The steps of one crossing's narrow side, from the centre step ic on away
// from the other crossing of the point, as long as psi stays within betad of
// the crossing (the midpoint between the two crossings of the point).
// Below the first crossing: down from ic, after the steps above psc by more
// than betad (a coarse grid); above the second crossing: up from ic + 1.
StepRange narrow_steps(float psia, float zsw, float psc, float betad, int ic, int nstep, bool first) {
    // psi(j) = psia + j / zsw never falls as j grows, so each test below
    // holds on one end of its range of steps only: the ends are found by
    // halving instead of step by step (a side can span thousands of steps).
    const auto x = [&](int j) { return psia + float(j) / zsw - psc; };
    const auto beyond = [&](int j) { return std::fabs(x(j)) > betad; };
    // The smallest j in [lo, hi + 1) with pred(j), for a pred that holds
    // from some step on; hi + 1 when it holds nowhere.
    const auto first_true = [](int lo, int hi, auto pred) {
        int n = hi - lo + 1;
        while (n > 0) {
            const int half = n / 2;
            if (pred(lo + half)) {
                n = half;
            } else {
                lo += half + 1;
                n -= half + 1;
            }
        }
        return lo;
    };
    if (first) {
        // down from ic: first the steps above psc by more than betad, then
        // the side as long as psi stays within betad
        const int hi = first_true(0, ic, [&](int j) { return beyond(j) && !(x(j) < 0.0f); }) - 1;
        const int lo = first_true(0, hi, [&](int j) { return !beyond(j); });
        return {lo, hi};
    }
    // up from ic + 1 as long as psi stays within betad of the crossing
    if (ic + 1 > nstep || beyond(ic + 1)) return {ic + 1, ic};
    return {ic + 1, first_true(ic + 1, nstep, beyond) - 1};
}

namespace {

// One side of a crossing on the steps r, one step at a time: v = narrow(x)
// or wide(x) with x = psi(j) - psc (dir 0), psc - psi(j) (dir 1) or
// |psi(j) - psc| (dir 2); the phase argument of the interference term is
// psi(j) - psc for the first crossing, psc - psi(j) for the second.
template <int dir, bool nar, bool first>
void add_scalar(float* aint, const Shape& c, const float* psi, float psc, StepRange r, float sn) {
    for (int j = r.lo; j <= r.hi; ++j) {
        const float p = psi[j];
        const float d = p - psc;
        const float x = dir == 0 ? d : (dir == 1 ? psc - p : std::fabs(d));
        add_step(aint[j], c, nar ? narrow(c, x) : wide(c, x), first ? d : psc - p, sn);
    }
}

// Steps of add_interference whose arctangents and cosines are one batch each.
constexpr int cos_chunk = 256;

// One side with the interference term (nnn != 0) on the steps r: the
// operations of add_scalar and add_step in their order, with the
// arctangents and then the cosines of a chunk of steps made by one batch
// call each (the library's atanf and cosf bit for bit) between the terms
// before and after them.
template <int dir, bool nar, bool first>
void add_interference(float* aint, const Shape& c, const float* psi, float psc, StepRange r, float sn) {
    // per step of a chunk: a, b, 2 sqrt(...), the phase argument t (t / sn,
    // its arctangent, then the cosine's argument and the cosine); with = the
    // step has the interference term
    float as[cos_chunk], bs[cos_chunk], roots[cos_chunk], ts[cos_chunk], args[cos_chunk];
    bool with[cos_chunk];
    for (int j0 = r.lo; j0 <= r.hi; j0 += cos_chunk) {
        const int m = std::min(cos_chunk, r.hi - j0 + 1);
        int lo = m, hi = 0;  // the steps whose cosine is needed
        int k = 0;
#if ZELKA_PROFILE_AVX2
        // where the exponent is below -110 at the chunk's step nearest to
        // the crossing, it is on every step of the chunk (it falls with |x|)
        if (m >= 8 && sn != 0.0f && !(nar && c.nconst) && have_avx2()) {
            const SideConst sk = side_const<nar>(c);
            const float xa = std::fabs(psi[j0] - psc), xb = std::fabs(psi[j0 + m - 1] - psc);
            const bool apart = (psi[j0] - psc > 0.0f) == (psi[j0 + m - 1] - psc > 0.0f);
            const float xm = std::min(xa, xb);
            if (apart && -(xm * xm) / sk.den < -110.0f) {
                std::int32_t w[cos_chunk];
                interference_terms8<dir, nar, first>(psi, c, psc, sn, j0, m / 8, as, bs, roots, args, w);
                for (; k < m / 8 * 8; ++k) {
                    with[k] = w[k] != 0;
                    if (with[k]) {
                        lo = std::min(lo, k);
                        hi = k + 1;
                    }
                }
            }
        }
#endif
        for (; k < m; ++k) {
            const float p = psi[j0 + k];
            const float d = p - psc;
            const float x = dir == 0 ? d : (dir == 1 ? psc - p : std::fabs(d));
            const float v = nar ? narrow(c, x) : wide(c, x);
            const float a = c.aizel * v;
            float b = c.aiauf * v;
            with[k] = c.aipb > b;
            ts[k] = first ? d : psc - p;
            args[k] = sn != 0.0f ? ts[k] / sn : 0.0f;
            if (with[k]) {
                const float q = (c.aipb - b) * a;
                roots[k] = 2.0f * std::sqrt(q > 0.0f ? q : 0.0f);
                lo = std::min(lo, k);
                hi = k + 1;
            } else {
                b = c.aipb;
            }
            as[k] = a;
            bs[k] = b;
        }
        if (lo < hi) {
            if (sn != 0.0f) simd::atan(args + lo, args + lo, std::size_t(hi - lo));
            for (int k = lo; k < hi; ++k) {
                const float turn = sn != 0.0f ? args[k] : phase_turn(ts[k], sn);
                args[k] = kHalfPi + turn + c.phtrip;
            }
            simd::cos(args + lo, args + lo, std::size_t(hi - lo));
        }
        for (int k = 0; k < m; ++k) {
            const float in = with[k] ? roots[k] * args[k] * c.pint : 0.0f;
            float& s = aint[j0 + k];
            s = s + (as[k] - bs[k]) * c.anb2 + in * c.anb;
        }
    }
}

// One side by the fastest path that gives the same sums: four steps at a
// time without the interference term (and for a narrow side that is not
// the constant pkh), the cosines of the interference term in batches,
// else one step at a time.
template <int dir, bool nar, bool first>
void add_side(float* aint, const Shape& c, const float* psi, float psc, StepRange r, float sn,
              ProfilePath path) {
    if (path == ProfilePath::fastest && c.nnn == 0 && !(nar && c.nconst))
        add_plain<dir, nar>(aint, psi, c, psc, r.lo, r.hi);
    else if (path == ProfilePath::fastest && c.nnn != 0)
        add_interference<dir, nar, first>(aint, c, psi, psc, r, sn);
    else
        add_scalar<dir, nar, first>(aint, c, psi, psc, r, sn);
}

}  // namespace

// One crossing, prepared for the profile.
struct ScanCrossings::Item {
    Shape c;
    float psc = 0, snlo = 0, snhi = 0;
    int ic = 0;
    StepRange nar;
    // the steps where each side can add profile_cut or more (every step
    // when profile_cut is 0)
    StepRange reach_nar{INT_MIN, INT_MAX}, reach_wide{INT_MIN, INT_MAX};
    bool first = true;
};

namespace {

// The largest |x| at which one side of a crossing can add cut cps or more
// to a step, +inf when it cannot be bounded (a side of constant height, a
// width that is not a positive finite number).  A step adds
// (a - b) anb^2 + I anb with a = aizel v, b = aiauf v (or aipb) and
// |I| <= 2 |pint| sqrt((aipb + |aiauf| v) |aizel| v), for the profile value
// v <= sc (gw exp(-x^2 / den) + lw / (1 + (x / wd)^2)); both terms of v are
// held below half the largest v whose step adds less than cut.
double reach(const Shape& c, const SideConst& k, double cut) {
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double aizel = std::fabs(c.aizel), aiauf = std::fabs(c.aiauf), anb = std::fabs(c.anb);
    // the step's addition is at most p v + q sqrt(v), as
    // sqrt((aipb + |aiauf| v) v) <= sqrt(aipb v) + sqrt(|aiauf|) v
    double p, q = 0.0;
    if (c.nnn == 0) {
        p = std::fabs(double(c.aizel) - double(c.aiauf)) * anb * anb;
    } else {
        if (!(c.aipb >= 0.0f)) return inf;
        const double qi = 2.0 * std::fabs(double(c.pint)) * anb * std::sqrt(aizel);
        p = (aizel + aiauf) * anb * anb + qi * std::sqrt(aiauf);
        q = qi * std::sqrt(double(c.aipb));
    }
    if (!std::isfinite(p) || !std::isfinite(q)) return inf;
    if (p == 0.0 && q == 0.0) return 0.0;
    // the largest v with p v + q sqrt(v) <= cut: u = sqrt(v) solves p u^2 + q u = cut
    const double u = p > 0.0 ? (-q + std::sqrt(q * q + 4.0 * p * cut)) / (2.0 * p) : cut / q;
    const double vmax = u * u;
    if (!(vmax > 0.0)) return inf;
    const double half = vmax / 2.0;
    const double sc = std::fabs(double(k.sc));
    const double hl = sc * std::fabs(double(k.lw)), hg = sc * std::fabs(double(k.gw));
    if (!std::isfinite(hl) || !std::isfinite(hg)) return inf;
    double x = 0.0;
    if (hl > half) {
        const double wd = std::fabs(double(k.wd));
        if (!std::isfinite(wd)) return inf;
        x = wd * std::sqrt(hl / half - 1.0);
    }
    if (hg > half) {
        const double den = double(k.den);
        if (!(den > 0.0) || !std::isfinite(den)) return inf;
        x = std::max(x, std::sqrt(den * std::log(hg / half)));
    }
    return x;
}

// The steps j whose psi(j) = psia + j / zsw lies within x of psc, with a
// step to spare on either side (every step when x is not finite).
StepRange steps_within(double x, float psia, float zsw, float psc) {
    if (!std::isfinite(x)) return {INT_MIN, INT_MAX};
    const double lo = std::floor((double(psc) - x * 1.000001 - double(psia)) * double(zsw)) - 1.0;
    const double hi = std::ceil((double(psc) + x * 1.000001 - double(psia)) * double(zsw)) + 1.0;
    if (!(std::isfinite(lo) && std::isfinite(hi))) return {INT_MIN, INT_MAX};
    const auto to_int = [](double v) { return int(std::clamp(v, double(INT_MIN / 2), double(INT_MAX / 2))); };
    return {to_int(lo), to_int(hi)};
}

ScanCrossings::Item prepare(const intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp,
                            float psc, bool first) {
    ScanCrossings::Item x;
    Shape& c = x.c;
    c.aizel = ei.aizel;
    c.aiauf = ei.aiauf;
    c.aipb = pp.aipb;
    c.anb = pp.anb;
    c.anb2 = pp.anb * pp.anb;
    c.phtrip = ei.phtrip;
    c.pint = ei.pint;
    c.nnn = s.scan.nnn;
    c.nconst = !(ei.slo > 0.0f);
    c.pkh = ei.pkh;
    c.sclo = ei.sclo;
    c.ngl = (1.0f - ei.amix) * ei.gl;
    c.nll = ei.amix * ei.ll;
    c.nden = 2.0f * (ei.slo * ei.slo);
    c.wlo = ei.wlo;
    c.schi = ei.schi;
    c.wgh = (1.0f - ei.amix) * ei.gh;
    c.wlh = ei.amix * ei.lh;
    c.wden = 2.0f * (ei.shi * ei.shi);
    c.whi = ei.whi;
    if (s.scan.nnn != 0) {
        x.snlo = ei.slo * float(s.scan.nnn);
        x.snhi = ei.shi * float(s.scan.nnn);
    }
    x.psc = psc;
    x.first = first;
    // centre step, halves away from zero; the lower part is 0..ic, the
    // upper part ic+1..nstep (a crossing off the grid still adds its tails)
    x.ic = std::clamp(fio::nint((psc - s.scan.psia) * s.scan.zsw), -1, s.scan.nstep);
    x.nar = narrow_steps(s.scan.psia, s.scan.zsw, psc, ev.betad, x.ic, s.scan.nstep, first);
    const double cut = s.options.profile_cut;
    if (cut > 0.0) {
        if (!c.nconst)
            x.reach_nar = steps_within(reach(c, side_const<true>(c), cut), s.scan.psia, s.scan.zsw, psc);
        x.reach_wide = steps_within(reach(c, side_const<false>(c), cut), s.scan.psia, s.scan.zsw, psc);
    }
    return x;
}

// psi of the steps j0..j1: p[j] = psia + j / zsw for j0 <= j <= j1 (a
// table of the thread, kept for its next call).
const float* psi_steps(float psia, float zsw, int j0, int j1) {
    thread_local std::vector<float> t;
    if (t.size() < std::size_t(j1) + 1) t.resize(std::size_t(j1) + 1);
    for (int j = j0; j <= j1; ++j) t[std::size_t(j)] = psia + float(j) / zsw;
    return t.data();
}

// The steps of r that lie in j0..j1.
inline StepRange clip(StepRange r, int j0, int j1) { return {std::max(r.lo, j0), std::min(r.hi, j1)}; }
inline StepRange clip(StepRange r, StepRange w) { return clip(r, w.lo, w.hi); }

// Adds the crossing to the steps j0..j1.
void apply(float* aint, const ScanCrossings::Item& x, const float* psi, int nstep, int j0, int j1,
           ProfilePath path) {
    const Shape& c = x.c;
    const float psc = x.psc;
    if (x.first) {
        // lower part: the narrow side; upper part: the wide side
        add_side<2, true, true>(aint, c, psi, psc, clip(clip(x.nar, j0, j1), x.reach_nar), x.snlo, path);
        add_side<0, false, true>(aint, c, psi, psc, clip(clip({x.ic + 1, nstep}, j0, j1), x.reach_wide), x.snhi,
                                 path);
    } else {
        // lower part: the wide side, mirrored; upper part: the narrow side
        add_side<1, false, false>(aint, c, psi, psc, clip(clip({0, x.ic}, j0, j1), x.reach_wide), x.snhi, path);
        add_side<0, true, false>(aint, c, psi, psc, clip(clip(x.nar, j0, j1), x.reach_nar), x.snlo, path);
    }
}

// The gate of the scan: crossings whose weighted intensity exceeds drum1
// (never a degenerate event, nothing for a negative step density).
inline bool enters_scan(const intensity_data& s, const EventInt& ei) {
    return s.scan.zsw0 > 0.0f && !ei.degenerate && std::fabs(ei.aimxw) > s.scan.drum1;
}

}  // namespace

ScanCrossings::ScanCrossings() = default;
ScanCrossings::~ScanCrossings() = default;

void ScanCrossings::resize(std::size_t events) {
    if (items_.size() < 2 * events) items_.resize(2 * events);
    used_.assign(events, 0);
}

void ScanCrossings::prepare(std::size_t i, const intensity_data& s, const Event& ev, const EventInt& ei,
                            const Primary& pp) {
    used_[i] = enters_scan(s, ei);
    if (!used_[i]) return;
    items_[2 * i] = sim::prepare(s, ev, ei, pp, ev.psi1e, true);
    items_[2 * i + 1] = sim::prepare(s, ev, ei, pp, ev.psi2e, false);
}

void ScanCrossings::add_to_scan(intensity_data& s, int j0, int j1, ProfilePath path) const {
    j0 = std::max(j0, 0);
    j1 = std::min(j1, s.scan.nstep);
    if (j0 > j1) return;
    float* aint = s.scan.aint.data();
    const float* psi = psi_steps(s.scan.psia, s.scan.zsw, j0, j1);
    for (std::size_t i = 0; i < used_.size(); ++i) {
        if (!used_[i]) continue;
        apply(aint, items_[2 * i], psi, s.scan.nstep, j0, j1, path);
        apply(aint, items_[2 * i + 1], psi, s.scan.nstep, j0, j1, path);
    }
}

void add_crossing(intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp,
                  float psc, bool first, ProfilePath path) {
    if (s.scan.nstep < 0) return;
    apply(s.scan.aint.data(), prepare(s, ev, ei, pp, psc, first), psi_steps(s.scan.psia, s.scan.zsw, 0, s.scan.nstep), s.scan.nstep, 0,
          s.scan.nstep, path);
}

void add_event_to_scan(intensity_data& s, const Event& ev, const EventInt& ei, const Primary& pp) {
    if (!enters_scan(s, ei)) return;
    s.results.nprof += 2;
    add_crossing(s, ev, ei, pp, ev.psi1e, true);
    add_crossing(s, ev, ei, pp, ev.psi2e, false);
}

void complete_scan(intensity_data& s) {
    s.results.acmax = 0.0f;
    s.results.acmin = 1.0e9f;
    s.results.psicmx = s.scan.psia;
    s.results.psicmn = s.scan.psia;
    for (int j = 0; j <= s.scan.nstep && j < int(s.scan.aint.size()); ++j) {
        const float psi = s.scan.psia + float(j) / s.scan.zsw;
        s.scan.aint[j] = s.scan.aint[j] + s.results.aiprc;
        s.results.acmin = std::fmin(s.results.acmin, s.scan.aint[j]);
        if (s.scan.aint[j] == s.results.acmin) s.results.psicmn = psi;
        s.results.acmax = std::fmax(s.results.acmax, s.scan.aint[j]);
        if (s.scan.aint[j] == s.results.acmax) s.results.psicmx = psi;
    }
}

}  // namespace zelka::sim
