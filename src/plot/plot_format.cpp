/*
 * Turns a plot file name into a format by its suffix, and a format into its label, its overwrite
 * check and its back end. Whatever is not matched as PDF, SVG or PNG falls through to PostScript.
 */
#include "plot/plot_format.hpp"

#include <algorithm>
#include <cctype>
#include <string>

#include "plot/primitives.hpp"
#if ZELKA_HAVE_CAIRO
#include "plot/cairo_plot.hpp"
#endif

namespace zelka {

PlotFormat plot_format(std::string_view name) {
    while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
    // Captures name by copy, so the blanks must be stripped before this point.
    const auto ends_with = [name](std::string_view ext) {
        // Strictly longer: a bare ".pdf" counts as PostScript. Only the name's characters are
        // lowered, so ext must be lower case; "Scan.PDF" then matches ".pdf".
        return name.size() > ext.size() &&
               std::equal(ext.begin(), ext.end(), name.end() - std::ptrdiff_t(ext.size()),
                          [](char e, char c) { return e == std::tolower(static_cast<unsigned char>(c)); });
    };
    if (ends_with(".pdf")) return PlotFormat::pdf;
    if (ends_with(".svg")) return PlotFormat::svg;
    if (ends_with(".png")) return PlotFormat::png;
    return PlotFormat::postscript;
}

std::string_view format_name(PlotFormat f) {
    switch (f) {
    case PlotFormat::pdf: return "PDF";
    case PlotFormat::svg: return "SVG";
    case PlotFormat::png: return "PNG";
    case PlotFormat::postscript: break;
    }
    return "PostScript";
}

bool format_available(PlotFormat f) {
#if ZELKA_HAVE_CAIRO
    (void)f;
    return true;
#else
    return f == PlotFormat::postscript;
#endif
}

io::MayReplace replaceable_plot(PlotFormat f) {
    switch (f) {
    case PlotFormat::pdf: return io::holds_pdf_plot;
    case PlotFormat::svg: return io::holds_svg_plot;
    case PlotFormat::png: return io::holds_png_plot;
    case PlotFormat::postscript: break;
    }
    return io::holds_plot;
}

std::unique_ptr<PlotFile> make_plot(PlotFormat f, std::ostream& out, std::ostream& listing) {
#if ZELKA_HAVE_CAIRO
    if (f != PlotFormat::postscript) return make_cairo_plot(f, out, listing);
#else
    (void)f;
#endif
    // Without cairo this is reached for f == pdf too, so callers need format_available() to tell.
    return std::make_unique<PostScriptPlot>(out, listing);
}

}  // namespace zelka
