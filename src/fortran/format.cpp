#include "fortran/format.hpp"

#include <cmath>
#include <cstdio>
#include <cstdlib>

namespace zelka::fio {

namespace {
std::string fit(std::string s, int w) {
    if (w <= 0) return {};
    if (static_cast<int>(s.size()) > w) return std::string(w, '*');
    return std::string(w - s.size(), ' ') + s;
}
}  // namespace

std::string F(float v, int w, int d) {
    if (!std::isfinite(v)) return std::string(w, '*');
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.*f", d, static_cast<double>(v));
    std::string s = buf;
    if (d == 0) s += '.';
    // A value rounding to zero keeps no sign.
    if (s[0] == '-' && s.find_first_of("123456789") == std::string::npos) s.erase(0, 1);
    // Leading zero is optional: dropped when the field would overflow.
    if (static_cast<int>(s.size()) > w) {
        std::size_t z = (s[0] == '-') ? 1 : 0;
        if (s.size() > z + 1 && s[z] == '0' && s[z + 1] == '.') s.erase(z, 1);
    }
    return fit(s, w);
}

std::string E(float v, int w, int d) {
    if (!std::isfinite(v) || d <= 0) return std::string(w, '*');
    int exp10 = 0;
    std::string digits;
    if (v == 0.0f) {
        digits.assign(d, '0');
    } else {
        char buf[128];
        std::snprintf(buf, sizeof buf, "%.*e", d - 1, std::fabs(static_cast<double>(v)));
        std::string s = buf;  // d.ddde+xx
        std::size_t epos = s.find('e');
        for (std::size_t i = 0; i < epos; ++i)
            if (s[i] != '.') digits += s[i];
        exp10 = std::atoi(s.c_str() + epos + 1) + 1;
    }
    char ebuf[16];
    std::snprintf(ebuf, sizeof ebuf, "E%c%02d", exp10 < 0 ? '-' : '+', std::abs(exp10));
    std::string s = std::string(v < 0 ? "-" : "") + "0." + digits + ebuf;
    if (static_cast<int>(s.size()) > w) {
        std::size_t z = (s[0] == '-') ? 1 : 0;
        s.erase(z, 1);  // the optional leading zero
    }
    return fit(s, w);
}

std::string I(long long v, int w) { return fit(std::to_string(v), w); }

std::string A(std::string_view s, int w) { return pad(s, w > 0 ? w : 0); }

std::string pad(std::string_view s, std::size_t n) {
    std::string r(s.substr(0, n));
    r.resize(n, ' ');
    return r;
}

std::string_view rtrim(std::string_view s) {
    std::size_t e = s.find_last_not_of(' ');
    return e == std::string_view::npos ? std::string_view{} : s.substr(0, e + 1);
}

}  // namespace zelka::fio
