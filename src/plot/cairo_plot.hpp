// The cairo back end of the drawing interface (plot/drawing.hpp): the
// diagram as PDF, SVG or PNG.  Built only with cairo (ZELKA_HAVE_CAIRO).
//
// The page is A4 in landscape, the drawing upright on it where the
// PostScript plot turns its axes on a portrait sheet: the same picture as
// the PostScript rendered on A4 and turned.  The PNG has 150 pixels per
// inch.  The PostScript fonts are taken by their family from the fonts of
// the system (Times, Courier); the letters of the Symbol font become the
// Greek letters they show there.  Each file carries the mark by which an
// earlier plot is known again (io/output_file.hpp).  The file is written
// at the page end, at once.
#pragma once

#include <iosfwd>
#include <memory>

#include "plot/drawing.hpp"
#include "plot/plot_format.hpp"

namespace zelka {

// Pixels per inch of the PNG.
inline constexpr double png_pixels_per_inch = 150.0;

// f is PlotFormat::pdf, svg or png.
std::unique_ptr<PlotFile> make_cairo_plot(PlotFormat f, std::ostream& out, std::ostream& listing);

}  // namespace zelka
