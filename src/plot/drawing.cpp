#include "plot/drawing.hpp"

#include <cmath>
#include <string>

#include "fortran/format.hpp"

namespace zelka::drawing {

std::optional<std::string> number_text(float value, int ndec) {
    if (ndec > 0) {
        const int w = ndec / 10;
        const int d = ndec % 10;
        const float limit = std::pow(10.0f, static_cast<float>(w - d));
        if (value > limit) return std::nullopt;
        return fio::F(value, w, d);
    }
    // Not representable as a 32-bit integer: asterisks, as for any field
    // that does not fit, so that the text stays a text.
    if (!std::isfinite(value) || std::fabs(value) > 2147483647.0f) return std::string(11, '*');
    const long long n = std::llround(static_cast<double>(value));
    int digits = 0;
    long long q = n;
    do {
        q /= 10;
        ++digits;
    } while (q != 0);
    return fio::I(n, digits + 1);
}

int line1_break(const float* x, float xlen, int n) {
    for (int i = n; i >= 2; --i)
        if (std::fabs(x[i - 1] - x[i - 2]) > 0.8f * xlen) return i;
    return n;
}

Tick axis_tick(float x, float first, float delta, int i) {
    const float v = first + static_cast<float>(i) * delta;
    // With a zero step every value is the same; the ticks keep their
    // one-centimetre spacing.
    const float xt = delta != 0 ? x + (v - first) / delta : x + static_cast<float>(i);
    return {xt, v};
}

long long font_points(float size) {
    const float pt = size * ps_points_per_cm;
    return std::isfinite(pt) && std::fabs(pt) < 1.0e9f ? static_cast<long long>(pt) : 0;
}

std::string_view legend_first_line(int nlisted, int nfound) {
    if (nlisted == nfound) return "All events";
    if (nlisted <= 0) return "No events";
    return "Events with I(cps) >";
}

}  // namespace zelka::drawing
