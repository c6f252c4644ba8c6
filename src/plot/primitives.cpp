#include "plot/primitives.hpp"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <string>

#include "fortran/format.hpp"
#include "no_measurement.hpp"

namespace zelka {

namespace {

constexpr float s = ps_points_per_cm;

using fio::F;

// A PostScript string literal body: the first nchar characters of text,
// blank-padded, with "(", ")" and "\" escaped.
void put_string(std::ostream& out, std::string_view text, int nchar) {
    const std::size_t n = nchar > 0 ? static_cast<std::size_t>(nchar) : 0;
    out << '(';
    for (std::size_t i = 0; i < n; ++i) {
        const char ch = i < text.size() ? text[i] : ' ';
        if (ch == '(' || ch == ')' || ch == '\\') out << '\\';
        out << ch;
    }
    out << ") s\n";
}

// A coordinate in points in a field of w columns with one decimal.  The
// fields of a command follow each other without a separator, so a value
// that fills its field (or overflows it into asterisks) would run into its
// neighbour and make the file unreadable PostScript.  Such a value lies far
// off the page (a degenerate scale, e.g. a scan of one step); it is drawn
// at the largest distance that still leaves the blank: w = 6 keeps
// -99.9 .. 999.9, w = 8 keeps -9999.9 .. 99999.9 points.
float clamp_coord(float points, int w) {
    const float hi = w >= 8 ? 99999.9f : 999.9f;
    const float lo = w >= 8 ? -9999.9f : -99.9f;
    float v = points;
    if (std::isnan(v)) v = 0.0f;
    return v > hi ? hi : (v < lo ? lo : v);
}
std::string coord(float points, int w) { return F(clamp_coord(points, w), w, 1); }

// Point of a polyline in the short fields: "xxxxxxyyyyyy" (or 8 + 8),
// written without building strings: polylines have tens of thousands.
void xy(std::ostream& out, float x, float y, int w) {
    char buf[16];
    fio::F_into(buf, clamp_coord(x * s, w), w, 1);
    fio::F_into(buf + w, clamp_coord(y * s, w), w, 1);
    out.write(buf, 2 * w);
}
void xy6(std::ostream& out, float x, float y) { xy(out, x, y, 6); }
void xy8(std::ostream& out, float x, float y) { xy(out, x, y, 8); }

// Line-to commands for points [from, to) of line1, five per line.
void lineto5(std::ostream& out, const float* x, const float* y, int from, int to) {
    int k = 0;
    for (int i = from; i < to; ++i) {
        xy6(out, x[i], y[i]);
        out << " l";
        if (++k == 5 || i + 1 == to) {
            out << '\n';
            k = 0;
        }
    }
}

// Integer nearest to v, halves away from zero; false when v is not a
// finite value in the range of a 32-bit integer.
bool to_int(float v, long long& n) {
    if (!std::isfinite(v) || std::fabs(v) > 2147483647.0f) return false;
    n = std::llround(static_cast<double>(v));
    return true;
}

void padded(std::ostream& out, std::string_view text, std::size_t width) {
    out << fio::pad(text, width) << '\n';
}

}  // namespace

void plots(PlotFile& p) {
    padded(p.ps, "%!", 70);
    p.ps << "/m  {moveto} def /l  {lineto} def /s  {show  } def /st {stroke} def \n";
    padded(p.ps, "/rl {rlineto} def", 70);
    padded(p.ps, "/s  {show  } def", 70);
    padded(p.ps, "610 20 translate 90 rotate", 70);
}

void plot(PlotFile& p, float x, float y, int ipen) {
    switch (ipen) {
    case 3:
        xy8(p.ps, x, y);
        p.ps << " m\n";
        break;
    case 2:
        xy8(p.ps, x, y);
        p.ps << " l st \n";
        break;
    case 999:
        // The page end is also the end of the file: nothing follows
        // "showpage".  PostScript needs no end-of-file character in a file,
        // so the mark is the end of the written data itself, flushed here.
        p.ps << "showpage\n";
        p.ps.flush();
        break;
    default:
        break;
    }
}

void symbol(PlotFile& p, float x, float y, float /*height*/, std::string_view text,
            float angle, int nchar) {
    xy8(p.ps, x, y);
    p.ps << " m\n";
    if (angle > 0) p.ps << ' ' << F(angle, 7, 2) << " rotate\n";
    put_string(p.ps, text, nchar);
    if (angle > 0) {
        xy6(p.ps, x, y);
        p.ps << " m\n";
        p.ps << ' ' << F(-angle, 7, 2) << " rotate\n";
    }
}

void number(PlotFile& p, float x, float y, float /*height*/, float value, float /*angle*/,
            int ndec) {
    xy6(p.ps, x, y);
    p.ps << " m\n";
    if (ndec > 0) {
        const int w = ndec / 10;
        const int d = ndec % 10;
        const float limit = std::pow(10.0f, static_cast<float>(w - d));
        if (value > limit) {
            p.listing << "the number is to large\n";
            return;
        }
        p.ps << '(' << F(value, w, d) << ") s\n";
        return;
    }
    long long n = 0;
    if (!to_int(value, n)) {
        // Not representable as an integer: asterisks, as for any field that
        // does not fit, so that the string stays valid.
        p.ps << "(" << std::string(11, '*') << ") s\n";
        return;
    }
    int digits = 0;
    long long q = n;
    do {
        q /= 10;
        ++digits;
    } while (q != 0);
    p.ps << '(' << fio::I(n, digits + 1) << ") s\n";
}

void newpen(PlotFile& p, int ipen) {
    switch (ipen) {
    case 0: p.ps << " 0 0 0 setrgbcolor\n"; break;
    case 1: p.ps << " 1 0 0 setrgbcolor\n"; break;
    case 2: p.ps << " 0 1 0 setrgbcolor\n"; break;
    case 3: p.ps << " 0 0 1 setrgbcolor\n"; break;
    default: break;
    }
}

void frame(PlotFile& p, int /*k*/, float x1, float x2, float y1, float y2) {
    p.ps << "newpath " << F(x1 * s, 6, 1) << F(y1 * s, 6, 1) << " m  0 "
         << F((y2 - y1) * s, 6, 1) << " rl " << F((x2 - x1) * s, 6, 1) << " 0 rl"
         << " 0 " << F((y1 - y2) * s, 6, 1) << " rl closepath \n";
    p.ps << "  0.5 setlinewidth st\n";
}

void line(PlotFile& p, float dx, const float* y, int n) {
    if (n > 0) {
        p.ps << F(28.3f, 8, 1) << coord(y[0] * s, 8) << " m\n";
        int k = 0;
        for (int i = 1; i < n; ++i) {
            const float x = 1.0f + static_cast<float>(i) * dx;
            xy8(p.ps, x, y[i]);
            p.ps << " l";
            if (++k == 4 || i + 1 == n) {
                p.ps << '\n';
                k = 0;
            }
        }
    }
    p.ps << "st\n";
}

void line2(PlotFile& p, float dx, const float* y, int ishift, int n) {
    bool first = true;
    for (int e = 0; e < n; ++e) {
        const long long pos = static_cast<long long>(e) + ishift;
        if (pos < 0) continue;
        if (pos > n - 1) break;
        if (y[e] >= kNoMeasurement) continue;
        const float x = 1.0f + static_cast<float>(pos) * dx;
        xy8(p.ps, x, y[e]);
        p.ps << (first ? " m\n" : " l\n");
        first = false;
    }
    p.ps << "st\n";
}

void line1(PlotFile& p, const float* x, const float* y, float xlen, int n) {
    if (n <= 0) return;
    int m = n;  // 1-based break index
    bool found = false;
    for (int i = n; i >= 2 && !found; --i) {
        if (std::fabs(x[i - 1] - x[i - 2]) > 0.8f * xlen) {
            m = i;
            found = true;
        }
    }
    xy6(p.ps, x[0], y[0]);
    p.ps << " m\n";
    if (m == n) {
        lineto5(p.ps, x, y, 0, n);
        p.ps << "st\n";
        return;
    }
    lineto5(p.ps, x, y, 0, m - 1);
    p.ps << "st\n";
    xy6(p.ps, x[m - 1], y[m - 1]);
    p.ps << " m\n";
    lineto5(p.ps, x, y, m - 1, n);
    p.ps << "st\n";
}

void axis(PlotFile& p, float x, float y, std::string_view title, int nchar, float alen,
          float /*angle*/, float first, float delta) {
    xy6(p.ps, x, y);
    p.ps << " m ";
    xy6(p.ps, x + alen, y);
    p.ps << " l st ";
    xy6(p.ps, x + alen / 2 - 0.5f, y - 1.5f);
    p.ps << " m \n";
    put_string(p.ps, title, std::abs(nchar));
    padded(p.ps, "/Courier-Bold findfont [10 0 0 12 0 0] makefont setfont", 80);
    for (int i = 0; i <= 20; ++i) {
        const float v = first + static_cast<float>(i) * delta;
        // With a zero step every value is the same; the ticks keep their
        // one-centimetre spacing.
        const float xt = delta != 0 ? x + (v - first) / delta : x + static_cast<float>(i);
        xy6(p.ps, xt, y);
        p.ps << " m\n";
        xy6(p.ps, xt, y - 0.3f);
        p.ps << " l st \n";
        if (i % 5 == 0) number(p, xt - 0.95f, y - 0.8f, 0.3f, v, 0.0f, 72);
    }
}

void symbo1(PlotFile& p, int nlisted, int nfound, float drumin) {
    constexpr std::string_view roman = "/Times-Roman findfont [14 0 0 14 0 0] makefont setfont";
    constexpr std::string_view greek = "/Symbol findfont [14 0 0 14 0 0] makefont setfont";
    padded(p.ps, roman, 80);
    p.ps << F(623.6f, 6, 1) << F(110.6f, 6, 1) << " m\n";
    if (nlisted == nfound) {
        p.ps << "(All events) s\n";
    } else if (nlisted <= 0) {
        p.ps << "(No events) s\n";
    } else {
        p.ps << "(Events with I(cps) >) s\n";
        number(p, 26.0f, 3.9f, 0.5f, drumin, 0.0f, 92);
    }
    p.ps << F(623.6f, 6, 1) << F(93.5f, 6, 1) << " m\n";
    p.ps << "(are plotted in the) s\n";
    p.ps << F(623.6f, 6, 1) << F(76.5f, 6, 1) << " m\n";
    padded(p.ps, greek, 80);
    p.ps << "(y-l) s\n";
    padded(p.ps, roman, 80);
    p.ps << "(-diagram) s\n";
}

void dash(PlotFile& p, int idash) {
    switch (idash) {
    case 0: p.ps << "[5 0] 0 setdash\n"; break;
    case 1: p.ps << "[5 3] 0 setdash\n"; break;
    case 2: p.ps << "[2 3] 0 setdash\n"; break;
    case 3: p.ps << "[6 4 2 4] 0 setdash\n"; break;
    default: break;
    }
}

void fonts(PlotFile& p, float size, std::string_view name) {
    const float pt = size * s;
    long long n = 0;
    if (std::isfinite(pt) && std::fabs(pt) < 1.0e9f) n = static_cast<long long>(pt);
    p.ps << '/' << fio::pad(name, 20) << " findfont" << fio::I(n, 4) << " scalefont setfont\n";
}

void transl(PlotFile& p, float dx, float dy) {
    p.ps << F(dx * s, 10, 2) << F(dy * s, 10, 2) << "  translate\n";
}

}  // namespace zelka
