// The drawing interface of the psi-scan diagram.
//
// The call interface is that of a classic pen plotter library: open the
// plot, move or draw the pen, write a text or a number, draw an axis,
// change pen, dash pattern or font, translate the origin, end the page.
// The diagram (uplot) draws only through these calls; a back end turns
// them into a file format: PostScript (plot/primitives.hpp, each call
// appends PostScript lines at once) or, with cairo, PDF, SVG and PNG
// (plot/cairo_plot.hpp).  The back ends share the PostScript model: pen
// position, font, colour, dash pattern, line width and origin are the
// state of the page, changed by the calls in the order they are made.
//
// Coordinates and sizes are centimetres on the page (28.34645 points per
// centimetre, 72/2.54).  Arguments marked "not used" are kept for the
// plotter-library call interface.
//
// Calling order: plots() first, then any drawing calls, then
// plot(p, x, y, 999) once as the last call (page end).
#pragma once

#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "no_measurement.hpp"

namespace zelka {

// Centimetres to PostScript points.
inline constexpr float ps_points_per_cm = 28.34645f;

// A plot being drawn.  `listing` receives the message of a number too large
// for its format.
class PlotFile {
public:
    explicit PlotFile(std::ostream& listing_stream) : listing(listing_stream) {}
    PlotFile(const PlotFile&) = delete;
    PlotFile& operator=(const PlotFile&) = delete;
    virtual ~PlotFile() = default;

    std::ostream& listing;

    virtual void plots() = 0;
    virtual void plot(float x, float y, int ipen) = 0;
    virtual void symbol(float x, float y, std::string_view text, float angle, int nchar) = 0;
    virtual void number(float x, float y, float value, int ndec) = 0;
    virtual void newpen(int ipen) = 0;
    virtual void frame(float x1, float x2, float y1, float y2) = 0;
    virtual void line(float dx, const float* y, int n) = 0;
    virtual void line2(float dx, const float* y, int ishift, int n) = 0;
    virtual void line1(const float* x, const float* y, float xlen, int n) = 0;
    virtual void axis(float x, float y, std::string_view title, int nchar, float alen, float first,
                      float delta) = 0;
    virtual void symbo1(int nlisted, int nfound, float drumin) = 0;
    virtual void dash(int idash) = 0;
    virtual void fonts(float size, std::string_view name) = 0;
    virtual void transl(float dx, float dy) = 0;

    // Drawing in parts on several threads: part() gives an empty plot of
    // the same kind to draw a part into, append() adds a drawn part to this
    // plot as if its calls had been made here.  A back end that draws in
    // order only returns nullptr, and the caller draws the parts in turn.
    virtual std::unique_ptr<PlotFile> part() { return nullptr; }
    virtual void append(PlotFile& /*part*/) {}
};

// ----------------------------------------------------------- the calls

// Prolog: the page set-up (PostScript: operator abbreviations and the
// landscape page geometry).
inline void plots(PlotFile& p) { p.plots(); }

// ipen 3: move to (x, y); ipen 2: draw a stroked segment from the current
// point to (x, y); ipen 999: the page end and the end of the plot file (x, y
// ignored; nothing may be drawn afterwards); any other ipen: nothing.
inline void plot(PlotFile& p, float x, float y, int ipen) { p.plot(x, y, ipen); }

// Text of nchar characters (text padded with blanks or cut) at (x, y),
// turned by angle degrees when angle > 0.
inline void symbol(PlotFile& p, float x, float y, float /*height*/, std::string_view text,
                   float angle, int nchar) {
    p.symbol(x, y, text, angle, nchar);
}

// Number at (x, y).  ndec > 0 is a format code wd (w columns, d decimals);
// ndec <= 0 writes the value rounded to an integer.
inline void number(PlotFile& p, float x, float y, float /*height*/, float value, float /*angle*/,
                   int ndec) {
    p.number(x, y, value, ndec);
}

// Pen colour: 0 black, 1 red, 2 green, 3 blue.
inline void newpen(PlotFile& p, int ipen) { p.newpen(ipen); }

// Closed rectangle (x1, y1)-(x2, y2); sets the line width 0.5 for the rest
// of the page.
inline void frame(PlotFile& p, int /*k*/, float x1, float x2, float y1, float y2) {
    p.frame(x1, x2, y1, y2);
}

// Open polyline through y[0..n-1] at x = 1 cm + i*dx.
inline void line(PlotFile& p, float dx, const float* y, int n) { p.line(dx, y, n); }

// Like line(), with sample e (0-based) drawn at position e + ishift; only
// positions 0..n-1 are drawn; samples of kNoMeasurement or more are skipped and the
// curve is bridged over them.
inline void line2(PlotFile& p, float dx, const float* y, int ishift, int n) {
    p.line2(dx, y, ishift, n);
}

// Polyline through (x[i], y[i]); a jump in x of more than 0.8*xlen (the psi
// wrap-around) splits it into two pieces at the last such jump (a jump at
// the very last point is not split).
inline void line1(PlotFile& p, const float* x, const float* y, float xlen, int n) {
    p.line1(x, y, xlen, n);
}

// Horizontal axis from (x, y), length alen: 21 ticks one centimetre apart
// pointing down, values first + i*delta at every fifth tick, and the title
// 1.5 cm below the axis.  Leaves the Courier-Bold tick font selected.
inline void axis(PlotFile& p, float x, float y, std::string_view title, int nchar, float alen,
                 float /*angle*/, float first, float delta) {
    p.axis(x, y, title, nchar, alen, first, delta);
}

// Three-line legend of the psi-lambda diagram: whether all (nlisted ==
// nfound), none (nlisted <= 0) or only the events above drumin are drawn.
inline void symbo1(PlotFile& p, int nlisted, int nfound, float drumin) {
    p.symbo1(nlisted, nfound, drumin);
}

// Dash pattern: 0 solid, 1 dashed, 2 short dashes, 3 dash-dot; any other
// value leaves the pattern as it is.
inline void dash(PlotFile& p, int idash) { p.dash(idash); }

// Font of size cm (point size truncated), name blank-padded to 20.
inline void fonts(PlotFile& p, float size, std::string_view name) { p.fonts(size, name); }

// Moves the origin by (dx, dy) cm relative to the current one.
inline void transl(PlotFile& p, float dx, float dy) { p.transl(dx, dy); }

// ------------------------------------------- what every back end draws alike

namespace drawing {

// The text of number(): ndec > 0 a format code wd, value in fixed(w, d);
// ndec <= 0 the value rounded (halves away from zero) in one column more
// than its digits.  Empty when the value exceeds 10**(w - d): the number is
// then left out and the listing gets "the number is to large".
std::optional<std::string> number_text(float value, int ndec);

// 1-based index of the point where line1() splits its polyline: the last
// i in 2..n with |x[i] - x[i-1]| > 0.8*xlen, or n when there is none.
int line1_break(const float* x, float xlen, int n);

// The points of line2(): for each sample kept, f(x, y, first) with x in cm
// and first true for the first one.
template <class F>
void line2_points(float dx, const float* y, int ishift, int n, F&& f) {
    bool first = true;
    for (int e = 0; e < n; ++e) {
        const long long pos = static_cast<long long>(e) + ishift;
        if (pos < 0) continue;
        if (pos > n - 1) break;
        if (y[e] >= kNoMeasurement) continue;
        f(1.0f + static_cast<float>(pos) * dx, y[e], first);
        first = false;
    }
}

// Abscissa of tick i (0..20) of an axis from x with values first +
// i*delta, and that value.
struct Tick {
    float x, value;
};
Tick axis_tick(float x, float first, float delta, int i);

// Point size of a font of size cm: trunc(size * 28.34645) (0.4 cm is 11
// points); 0 for a size that is no number of points.
long long font_points(float size);

// First line of the legend of symbo1(): "All events", "No events" or
// "Events with I(cps) >" (followed by drumin).
std::string_view legend_first_line(int nlisted, int nfound);

}  // namespace drawing

}  // namespace zelka
