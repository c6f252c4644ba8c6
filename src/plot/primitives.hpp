// Pen-plotter style drawing layer writing PostScript.
//
// The call interface is that of a classic pen plotter library: open the
// plot, move or draw the pen, write a text or a number, draw an axis,
// change pen, dash pattern or font, translate the origin, end the page.
// Every call appends whole lines of PostScript to the plot file at once;
// the layer keeps no drawing state of its own (pen position, font, colour,
// dash pattern and origin live in the interpreter that renders the file).
//
// Coordinates and sizes are centimetres on the page; each call converts
// them to PostScript points with the factor 28.34645 (72/2.54) just before
// formatting.  Arguments marked "not used" are kept for the plotter-library
// call interface.
//
// Calling order: plots() first, then any drawing calls, then
// plot(p, x, y, 999) once as the last call (page end).
#pragma once

#include <iosfwd>
#include <string_view>

namespace zelka {

// The two streams the drawing layer writes to: the plot file itself and the
// listing, which receives the message of a number too large for its format.
struct PlotFile {
    std::ostream& ps;
    std::ostream& listing;
};

// Centimetres to PostScript points.
inline constexpr float ps_points_per_cm = 28.34645f;

// Prolog: the operator abbreviations and the landscape page geometry.
void plots(PlotFile& p);

// ipen 3: move to (x, y); ipen 2: draw a stroked segment from the current
// point to (x, y); ipen 999: "showpage" and the end of the plot file (x, y
// ignored; nothing may be written afterwards); any other ipen: nothing.
void plot(PlotFile& p, float x, float y, int ipen);

// Text of nchar characters (text padded with blanks or cut) at (x, y),
// turned by angle degrees when angle > 0.  "(", ")" and "\" are escaped.
void symbol(PlotFile& p, float x, float y, float height, std::string_view text,
            float angle, int nchar);

// Number at (x, y).  ndec > 0 is a format code wd (w columns, d decimals);
// ndec <= 0 writes the value rounded to an integer.
void number(PlotFile& p, float x, float y, float height, float value, float angle,
            int ndec);

// Pen colour: 0 black, 1 red, 2 green, 3 blue.
void newpen(PlotFile& p, int ipen);

// Closed rectangle (x1, y1)-(x2, y2); sets the line width 0.5 for the rest
// of the page.
void frame(PlotFile& p, int k, float x1, float x2, float y1, float y2);

// Open polyline through y[0..n-1] at x = 1 cm + i*dx.
void line(PlotFile& p, float dx, const float* y, int n);

// Like line(), with sample e (0-based) drawn at position e + ishift; only
// positions 0..n-1 are drawn; samples of kNoMeasurement or more are skipped and the
// curve is bridged over them.
void line2(PlotFile& p, float dx, const float* y, int ishift, int n);

// Polyline through (x[i], y[i]); a jump in x of more than 0.8*xlen (the psi
// wrap-around) splits it into two pieces at the last such jump (a jump at
// the very last point is not split).
void line1(PlotFile& p, const float* x, const float* y, float xlen, int n);

// Horizontal axis from (x, y), length alen: 21 ticks one centimetre apart
// pointing down, values first + i*delta at every fifth tick, and the title
// 1.5 cm below the axis.  Leaves the Courier-Bold tick font selected.
void axis(PlotFile& p, float x, float y, std::string_view title, int nchar, float alen,
          float angle, float first, float delta);

// Three-line legend of the psi-lambda diagram: whether all (nlisted ==
// nfound), none (nlisted <= 0) or only the events above drumin are drawn.
void symbo1(PlotFile& p, int nlisted, int nfound, float drumin);

// Dash pattern: 0 solid, 1 dashed, 2 short dashes, 3 dash-dot.
void dash(PlotFile& p, int idash);

// Font of size cm (point size truncated), name blank-padded to 20.
void fonts(PlotFile& p, float size, std::string_view name);

// Moves the origin by (dx, dy) cm relative to the current one.
void transl(PlotFile& p, float dx, float dy);

}  // namespace zelka
