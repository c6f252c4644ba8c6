// The format of the plot file, chosen by the extension of its name, and
// the back end that draws it.
//
// ".pdf", ".svg" and ".png" (in any case) are drawn with cairo when the
// program is built with it; every other name is PostScript.
#pragma once

#include <iosfwd>
#include <memory>
#include <string_view>

#include "io/output_file.hpp"
#include "plot/drawing.hpp"

namespace zelka {

enum class PlotFormat { postscript, pdf, svg, png };

// The format of a plot file name (trailing blanks ignored).
PlotFormat plot_format(std::string_view name);

// "PostScript", "PDF", "SVG", "PNG".
std::string_view format_name(PlotFormat f);

// False for a cairo format when the program is built without cairo.
bool format_available(PlotFormat f);

// The check of an existing file of the plot name: it may be replaced only
// when it is a plot of this format as the program writes it.
io::MayReplace replaceable_plot(PlotFormat f);

// The back end drawing format f into out (the open, empty plot file);
// `listing` receives the drawing's messages.  A PostScript back end for a
// format that is not available.
std::unique_ptr<PlotFile> make_plot(PlotFormat f, std::ostream& out, std::ostream& listing);

}  // namespace zelka
