#include "plot/primitives.hpp"

#include <cmath>
#include <cstdlib>
#include <ostream>
#include <sstream>
#include <string>

#include "fortran/format.hpp"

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

void padded(std::ostream& out, std::string_view text, std::size_t width) {
    out << fio::pad(text, width) << '\n';
}

}  // namespace

void PostScriptPlot::plots() {
    padded(ps_, "%!", 70);
    ps_ << "/m  {moveto} def /l  {lineto} def /s  {show  } def /st {stroke} def \n";
    padded(ps_, "/rl {rlineto} def", 70);
    padded(ps_, "/s  {show  } def", 70);
    padded(ps_, "610 20 translate 90 rotate", 70);
}

void PostScriptPlot::plot(float x, float y, int ipen) {
    switch (ipen) {
    case 3:
        xy8(ps_, x, y);
        ps_ << " m\n";
        break;
    case 2:
        xy8(ps_, x, y);
        ps_ << " l st \n";
        break;
    case 999:
        // The page end is also the end of the file: nothing follows
        // "showpage".  PostScript needs no end-of-file character in a file,
        // so the mark is the end of the written data itself, flushed here.
        ps_ << "showpage\n";
        ps_.flush();
        break;
    default:
        break;
    }
}

void PostScriptPlot::symbol(float x, float y, std::string_view text, float angle, int nchar) {
    xy8(ps_, x, y);
    ps_ << " m\n";
    if (angle > 0) ps_ << ' ' << F(angle, 7, 2) << " rotate\n";
    put_string(ps_, text, nchar);
    if (angle > 0) {
        xy6(ps_, x, y);
        ps_ << " m\n";
        ps_ << ' ' << F(-angle, 7, 2) << " rotate\n";
    }
}

void PostScriptPlot::number(float x, float y, float value, int ndec) {
    xy6(ps_, x, y);
    ps_ << " m\n";
    const auto text = drawing::number_text(value, ndec);
    if (!text) {
        listing << "the number is to large\n";
        return;
    }
    ps_ << '(' << *text << ") s\n";
}

void PostScriptPlot::newpen(int ipen) {
    switch (ipen) {
    case 0: ps_ << " 0 0 0 setrgbcolor\n"; break;
    case 1: ps_ << " 1 0 0 setrgbcolor\n"; break;
    case 2: ps_ << " 0 1 0 setrgbcolor\n"; break;
    case 3: ps_ << " 0 0 1 setrgbcolor\n"; break;
    default: break;
    }
}

void PostScriptPlot::frame(float x1, float x2, float y1, float y2) {
    ps_ << "newpath " << F(x1 * s, 6, 1) << F(y1 * s, 6, 1) << " m  0 "
         << F((y2 - y1) * s, 6, 1) << " rl " << F((x2 - x1) * s, 6, 1) << " 0 rl"
         << " 0 " << F((y1 - y2) * s, 6, 1) << " rl closepath \n";
    ps_ << "  0.5 setlinewidth st\n";
}

void PostScriptPlot::line(float dx, const float* y, int n) {
    if (n > 0) {
        ps_ << F(28.3f, 8, 1) << coord(y[0] * s, 8) << " m\n";
        int k = 0;
        for (int i = 1; i < n; ++i) {
            const float x = 1.0f + static_cast<float>(i) * dx;
            xy8(ps_, x, y[i]);
            ps_ << " l";
            if (++k == 4 || i + 1 == n) {
                ps_ << '\n';
                k = 0;
            }
        }
    }
    ps_ << "st\n";
}

void PostScriptPlot::line2(float dx, const float* y, int ishift, int n) {
    drawing::line2_points(dx, y, ishift, n, [this](float x, float yv, bool first) {
        xy8(ps_, x, yv);
        ps_ << (first ? " m\n" : " l\n");
    });
    ps_ << "st\n";
}

void PostScriptPlot::line1(const float* x, const float* y, float xlen, int n) {
    if (n <= 0) return;
    const int m = drawing::line1_break(x, xlen, n);
    xy6(ps_, x[0], y[0]);
    ps_ << " m\n";
    if (m == n) {
        lineto5(ps_, x, y, 0, n);
        ps_ << "st\n";
        return;
    }
    lineto5(ps_, x, y, 0, m - 1);
    ps_ << "st\n";
    xy6(ps_, x[m - 1], y[m - 1]);
    ps_ << " m\n";
    lineto5(ps_, x, y, m - 1, n);
    ps_ << "st\n";
}

void PostScriptPlot::axis(float x, float y, std::string_view title, int nchar, float alen,
                          float first, float delta) {
    xy6(ps_, x, y);
    ps_ << " m ";
    xy6(ps_, x + alen, y);
    ps_ << " l st ";
    xy6(ps_, x + alen / 2 - 0.5f, y - 1.5f);
    ps_ << " m \n";
    put_string(ps_, title, std::abs(nchar));
    padded(ps_, "/Courier-Bold findfont [10 0 0 12 0 0] makefont setfont", 80);
    for (int i = 0; i <= 20; ++i) {
        const auto [xt, v] = drawing::axis_tick(x, first, delta, i);
        xy6(ps_, xt, y);
        ps_ << " m\n";
        xy6(ps_, xt, y - 0.3f);
        ps_ << " l st \n";
        if (i % 5 == 0) number(xt - 0.95f, y - 0.8f, v, 72);
    }
}

void PostScriptPlot::symbo1(int nlisted, int nfound, float drumin) {
    constexpr std::string_view roman = "/Times-Roman findfont [14 0 0 14 0 0] makefont setfont";
    constexpr std::string_view greek = "/Symbol findfont [14 0 0 14 0 0] makefont setfont";
    padded(ps_, roman, 80);
    ps_ << F(623.6f, 6, 1) << F(110.6f, 6, 1) << " m\n";
    ps_ << '(' << drawing::legend_first_line(nlisted, nfound) << ") s\n";
    if (nlisted != nfound && nlisted > 0) number(26.0f, 3.9f, drumin, 92);
    ps_ << F(623.6f, 6, 1) << F(93.5f, 6, 1) << " m\n";
    ps_ << "(are plotted in the) s\n";
    ps_ << F(623.6f, 6, 1) << F(76.5f, 6, 1) << " m\n";
    padded(ps_, greek, 80);
    ps_ << "(y-l) s\n";
    padded(ps_, roman, 80);
    ps_ << "(-diagram) s\n";
}

void PostScriptPlot::dash(int idash) {
    switch (idash) {
    case 0: ps_ << "[5 0] 0 setdash\n"; break;
    case 1: ps_ << "[5 3] 0 setdash\n"; break;
    case 2: ps_ << "[2 3] 0 setdash\n"; break;
    case 3: ps_ << "[6 4 2 4] 0 setdash\n"; break;
    default: break;
    }
}

void PostScriptPlot::fonts(float size, std::string_view name) {
    ps_ << '/' << fio::pad(name, 20) << " findfont" << fio::I(drawing::font_points(size), 4)
        << " scalefont setfont\n";
}

void PostScriptPlot::transl(float dx, float dy) {
    ps_ << F(dx * s, 10, 2) << F(dy * s, 10, 2) << "  translate\n";
}

namespace {

// The streams of a part, made before the plot that writes into them.
struct PartStreams {
    std::ostringstream ps, listing;
};

class PostScriptPart final : private PartStreams, public PostScriptPlot {
public:
    PostScriptPart() : PostScriptPlot(PartStreams::ps, PartStreams::listing) {}
    const PartStreams& streams() const { return *this; }
};

}  // namespace

std::unique_ptr<PlotFile> PostScriptPlot::part() { return std::make_unique<PostScriptPart>(); }

void PostScriptPlot::append(PlotFile& part) {
    const PartStreams& drawn = dynamic_cast<PostScriptPart&>(part).streams();
    ps_ << drawn.ps.view();
    listing << drawn.listing.view();
}

}  // namespace zelka
