// Extinction factor y(x, theta) of a mosaic block: the constant table and
// its linear interpolation.
#include <cmath>

#include "cryst/chuk.hpp"

namespace zelka {
namespace {

#include "cryst/tables/extinction.inc"

constexpr int kRows = 301, kCols = 19;
constexpr float kXmax = 30.0f;

}  // namespace

void chuk1(extinction_table& ytab) {
    for (int r = 0; r < kRows; ++r)
        for (int c = 0; c < kCols; ++c) ytab[r][c] = extinction_y[r][c];
}

float chuk(const extinction_table& ytab, float xe, float theta) {
    auto t = [&](int r, int c) { return ytab[r - 1][c - 1]; };
    if (!(theta > 0)) theta = 0;
    if (theta > 90) theta = 90;
    int c = static_cast<int>(0.2f * theta + 1);
    float wt = (theta - 5.0f * (c - 1)) / 5;
    if (c >= kCols) {  // theta = 90: the last column alone
        c = kCols;
        wt = 0;
    }
    auto along_theta = [&](int r) {
        const float v = t(r, c);
        return wt == 0 ? v : v + (t(r, c + 1) - v) * wt;
    };

    if (!(xe > 0)) xe = 0;  // no extinction parameter: no extinction
    if (xe >= kXmax) {
        // Beyond the table y falls like 1/x, as the integrated reflectivity
        // of a thick block does: continuous with the last row, never zero
        // for a finite x.
        return along_theta(kRows) * (kXmax / xe);
    }
    int r = static_cast<int>(10 * xe + 1);
    if (r > kRows) r = kRows;
    const float xr = 0.1f * (r - 1);
    const float a = along_theta(r);
    const float w = (xe - xr) * 10;
    if (r == kRows || w == 0) return a;
    const float b = along_theta(r + 1);
    return a + (b - a) * w;
}

}  // namespace zelka
