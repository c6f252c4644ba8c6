// Fortran-style formatted output.
//
// The fields follow gfortran's edit descriptors for a REAL(4) value: the
// decimal digits are those of the exact binary value, rounded to nearest
// with ties to even (0.125 in F5.2 is " 0.12", 2.5 in F3.0 is " 2."); a
// negative value, also one that rounds to zero and a negative zero, keeps
// its minus sign ("-0.00"); the zero before the point is written when the
// field has room for it and dropped otherwise, except with d = 0, where
// "0." is the shortest form.  A field that is still too narrow is filled
// with asterisks, as is a value that is not finite.
#include "fortran/format.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace zelka::fio {

namespace {

// Longest digit string: 39 integer digits of FLT_MAX plus the decimals.
constexpr int kMaxDecimals = 60;

// Right-aligns the len characters of text (with an optional minus sign in
// front) in the field out of w columns; asterisks when it does not fit.
void place(char* out, bool neg, const char* text, int len, int w) {
    const int total = len + (neg ? 1 : 0);
    if (total > w) {
        std::memset(out, '*', std::size_t(w));
        return;
    }
    std::memset(out, ' ', std::size_t(w - total));
    char* p = out + (w - total);
    if (neg) *p++ = '-';
    std::memcpy(p, text, std::size_t(len));
}

std::string place(bool neg, const char* text, int len, int w) {
    std::string r(std::size_t(w > 0 ? w : 0), ' ');
    if (w > 0) place(r.data(), neg, text, len, w);
    return r;
}

inline std::string stars(int w) { return std::string(w > 0 ? w : 0, '*'); }

// Digits of a (non-negative, finite) with d decimals, as printf's "%.*f"
// writes them, without printf for the common fields: for d <= 12 the
// product a * 10^d is exact in double precision (24 + 28 significand bits),
// so rounding it to an integer with ties to even gives the correctly
// rounded decimal.  Returns the length, or -1 when the value is too large.
int fixed_digits(float a, int d, char* out) {
    static constexpr double kPow10[] = {1e0, 1e1, 1e2, 1e3, 1e4,  1e5,  1e6,
                                        1e7, 1e8, 1e9, 1e10, 1e11, 1e12};
    if (d > 12) return -1;
    const double x = static_cast<double>(a) * kPow10[d];
    if (!(x < 1.0e18)) return -1;
    unsigned long long q = static_cast<unsigned long long>(std::nearbyint(x));
    char tmp[24];
    int n = 0;
    do {
        tmp[n++] = static_cast<char>('0' + q % 10);
        q /= 10;
    } while (q != 0 || n <= d);  // at least one digit before the point
    int len = 0;
    for (int i = n - 1; i >= 0; --i) {
        out[len++] = tmp[i];
        if (i == d && d > 0) out[len++] = '.';
    }
    out[len] = '\0';
    return len;
}

}  // namespace

void F_into(char* out, float v, int w, int d) {
    if (w <= 0) return;
    if (!std::isfinite(v) || d < 0 || d > kMaxDecimals) {
        std::memset(out, '*', std::size_t(w));
        return;
    }
    const bool neg = std::signbit(v);
    char buf[128];
    int len = fixed_digits(std::fabs(v), d, buf);
    if (len < 0) len = std::snprintf(buf, sizeof buf, "%.*f", d, std::fabs(static_cast<double>(v)));
    if (len <= 0 || len >= static_cast<int>(sizeof buf) - 1) {
        std::memset(out, '*', std::size_t(w));
        return;
    }
    const char* text = buf;
    if (d == 0) {
        buf[len++] = '.';
        buf[len] = '\0';
    } else if (buf[0] == '0' && len + (neg ? 1 : 0) > w) {
        ++text;  // the optional zero before the point
        --len;
    }
    place(out, neg, text, len, w);
}

std::string F(float v, int w, int d) {
    if (w <= 0) return {};
    std::string r(std::size_t(w), ' ');
    F_into(r.data(), v, w, d);
    return r;
}

std::string E(float v, int w, int d) {
    if (w <= 0) return {};
    if (!std::isfinite(v) || d <= 0 || d > kMaxDecimals) return stars(w);
    const bool neg = std::signbit(v);
    // d significant digits of |v| as d1.d2...dd e+xx, moved to 0.d1...dd.
    char sci[96];
    int exp10 = 0;
    if (v == 0.0f) {
        std::memset(sci, '0', d);
    } else {
        char tmp[96];
        std::snprintf(tmp, sizeof tmp, "%.*e", d - 1, std::fabs(static_cast<double>(v)));
        const char* e = std::strchr(tmp, 'e');
        if (e == nullptr) return stars(w);
        int k = 0;
        for (const char* q = tmp; q < e; ++q)
            if (*q != '.') sci[k++] = *q;
        exp10 = std::atoi(e + 1) + 1;
    }
    char buf[128];
    int len = 0;
    buf[len++] = '0';
    buf[len++] = '.';
    std::memcpy(buf + len, sci, d);
    len += d;
    int ae = exp10 < 0 ? -exp10 : exp10;
    if (ae <= 99) {
        buf[len++] = 'E';
        buf[len++] = exp10 < 0 ? '-' : '+';
        buf[len++] = static_cast<char>('0' + ae / 10);
        buf[len++] = static_cast<char>('0' + ae % 10);
    } else {  // three exponent digits take the place of the letter
        buf[len++] = exp10 < 0 ? '-' : '+';
        len += std::snprintf(buf + len, sizeof buf - len, "%03d", ae);
    }
    const char* text = buf;
    if (len + (neg ? 1 : 0) > w) {
        ++text;  // the optional zero before the point
        --len;
    }
    return place(neg, text, len, w);
}

std::string I(long long v, int w) {
    if (w <= 0) return {};
    char buf[32];
    unsigned long long m = v < 0 ? 0ULL - static_cast<unsigned long long>(v) : static_cast<unsigned long long>(v);
    int len = std::snprintf(buf, sizeof buf, "%llu", m);
    return place(v < 0, buf, len, w);
}

std::string A(std::string_view s, int w) { return pad(s, w > 0 ? w : 0); }

std::string pad(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

int nint(float x) {
    if (!(x > -2.0e9f)) return -2000000000;
    if (!(x < 2.0e9f)) return 2000000000;
    return static_cast<int>(std::lround(x));
}

std::string_view rtrim(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

}  // namespace zelka::fio
