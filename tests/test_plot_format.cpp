// The plot as PDF, SVG or PNG: the format chosen by the name, the marks by
// which an earlier plot of the program is known again, and whole runs
// with these names (a user's picture of the plot name is never replaced).
// Whether the pictures look like the PostScript is checked by rendering
// them (tests/python/test_plot_formats.py).
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "io/output_file.hpp"
#include "plot/drawing.hpp"
#include "plot/plot_format.hpp"
#include "support/scratch.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;
using zelka::PlotFormat;
using whole_run::slurp;

namespace {

const scratch::Root root("zelka-plotfmt");

#if ZELKA_HAVE_CAIRO
constexpr bool kCairo = true;
#else
constexpr bool kCairo = false;
#endif

void write(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }

// A small drawing through the interface, as the diagram makes it.
std::string drawn(PlotFormat f, std::string_view title = "Silicon 2 2 2") {
    std::ostringstream out, listing;
    const auto p = zelka::make_plot(f, out, listing);
    zelka::plots(*p);
    zelka::fonts(*p, 0.5f, "Times-Bold");
    zelka::symbol(*p, 1.0f, 20.5f, 0.5f, title, 0.0f, 80);
    zelka::frame(*p, 3, 1.0f, 21.0f, 4.5f, 20.3f);
    const float y[] = {5.0f, 9.0f, 6.0f};
    zelka::line(*p, 10.0f, y, 3);
    zelka::fonts(*p, 0.5f, "Symbol");
    zelka::axis(*p, 1.0f, 2.5f, "y", 1, 20.0f, 0.0f, -30.0f, 3.0f);
    zelka::plot(*p, 0.0f, 0.0f, 999);
    EXPECT_EQ(listing.str(), "") << "cairo could not draw";
    return out.str();
}

bool holds(const zelka::io::MayReplace& check, const std::string& bytes) {
    std::istringstream in(bytes);
    return check(in);
}

// A user's picture: a 1x1 PNG written by another program (its text chunk
// names GIMP).
const std::string kUserPng(
    "\x89\x50\x4e\x47\x0d\x0a\x1a\x0a\x00\x00\x00\x0d\x49\x48\x44\x52\x00\x00\x00\x01\x00\x00\x00\x01"
    "\x08\x02\x00\x00\x00\x90\x77\x53\xde\x00\x00\x00\x0d\x74\x45\x58\x74\x53\x6f\x66\x74\x77\x61\x72"
    "\x65\x00\x47\x49\x4d\x50\x6d\x9b\x11\xfc\x00\x00\x00\x0c\x49\x44\x41\x54\x78\x9c\x63\xf8\xcf\xc0"
    "\x00\x00\x03\x01\x01\x00\xc9\xfe\x92\xef\x00\x00\x00\x00\x49\x45\x4e\x44\xae\x42\x60\x82",
    94);
// A PDF that is cut off and damaged: no document information at all.
const std::string kCorruptPdf("%PDF-1.7\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<< /Type /Cat\x00\xff\x13", 33);
const std::string kUserPdf = "%PDF-1.5\n1 0 obj\n<< /Creator (LaTeX with hyperref) /Producer (pdfTeX) >>\nendobj\n";
const std::string kUserSvg =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"10\" height=\"10\"/>\n";
const std::string kPostScript = "%!\n/m  {moveto} def\nshowpage\n";

}  // namespace

TEST(PlotFormat, ChosenByTheExtensionOfTheName) {
    const std::pair<const char*, PlotFormat> cases[] = {
        {"si222.ps", PlotFormat::postscript},  {"si222", PlotFormat::postscript},
        {"si222.eps", PlotFormat::postscript}, {"si222.pdf.ps", PlotFormat::postscript},
        {".pdf", PlotFormat::postscript},      {"pdf", PlotFormat::postscript},
        {"si222.pdf", PlotFormat::pdf},        {"plots/Si.PDF", PlotFormat::pdf},
        {"si222.svg", PlotFormat::svg},        {"si222.png", PlotFormat::png},
        {"si222.Png", PlotFormat::png},
    };
    for (const auto& [name, format] : cases) {
        EXPECT_EQ(zelka::plot_format(name), format) << name;
        EXPECT_EQ(zelka::plot_format(zelka::fio::pad(name, 72)), format) << name << " blank-padded";
    }
    EXPECT_TRUE(zelka::format_available(PlotFormat::postscript));
    for (PlotFormat f : {PlotFormat::pdf, PlotFormat::svg, PlotFormat::png})
        EXPECT_EQ(zelka::format_available(f), kCairo) << zelka::format_name(f);
}

// Only the program's own plot of the same format may be replaced.
TEST(PlotFormat, AnEarlierPlotIsKnownByItsMark) {
    struct Case {
        const char* what;
        std::string bytes;
        bool pdf, svg, png;  // replaceable as a plot of that format
    };
    std::vector<Case> cases = {
        {"a user's PNG", kUserPng, false, false, false},
        {"a corrupt PDF", kCorruptPdf, false, false, false},
        {"a PDF of another program", kUserPdf, false, false, false},
        {"an SVG of another program", kUserSvg, false, false, false},
        {"a PostScript plot", kPostScript, false, false, false},
        {"the mark alone", std::string(zelka::io::svg_plot_comment), false, false, false},
        {"a PNG signature alone", kUserPng.substr(0, 8), false, false, false},
    };
    if (kCairo) {
        cases.push_back({"an earlier PDF plot", drawn(PlotFormat::pdf), true, false, false});
        cases.push_back({"an earlier SVG plot", drawn(PlotFormat::svg), false, true, false});
        cases.push_back({"an earlier PNG plot", drawn(PlotFormat::png), false, false, true});
    }
    for (const auto& c : cases) {
        EXPECT_EQ(holds(zelka::replaceable_plot(PlotFormat::pdf), c.bytes), c.pdf) << c.what;
        EXPECT_EQ(holds(zelka::replaceable_plot(PlotFormat::svg), c.bytes), c.svg) << c.what;
        EXPECT_EQ(holds(zelka::replaceable_plot(PlotFormat::png), c.bytes), c.png) << c.what;
    }
}

// A title that is not UTF-8 (typed in Latin-1, or binary) would put cairo
// into its error state and leave the picture empty.
TEST(PlotFormat, TitlesInAnyEncodingAreDrawn) {
    if (!kCairo) GTEST_SKIP() << "built without cairo";
    for (const std::string title : {"Zinkblende ZnS bei 20\xb0" "C", "bad \xff\xfe\xc3 bytes\x01\x7f",
                                    "Quarz \xce\xb1-SiO\xe2\x82\x82"}) {
        for (PlotFormat f : {PlotFormat::pdf, PlotFormat::svg, PlotFormat::png}) {
            const std::string bytes = drawn(f, title);
            EXPECT_TRUE(holds(zelka::replaceable_plot(f), bytes)) << zelka::format_name(f) << ": " << title;
        }
    }
}

// ------------------------------------------------------------------ whole runs
namespace {

// Silicon 2 2 2 over psi -6..6 with Cu radiation.
std::string job(const std::string& plot) { return whole_run::silicon_job("Silicon 2 2 2 for the plot formats", plot); }

std::vector<std::string> tail(const std::string& listing, std::size_t n) {
    std::vector<std::string> l;
    std::istringstream in(listing);
    for (std::string x; std::getline(in, x);) l.push_back(x);
    if (l.size() > n) l.erase(l.begin(), l.end() - long(n));
    return l;
}

const PlotFormat kCairoFormats[] = {PlotFormat::pdf, PlotFormat::svg, PlotFormat::png};

std::string name_of(PlotFormat f) {
    return f == PlotFormat::pdf ? "run.pdf" : f == PlotFormat::svg ? "run.svg" : "run.png";
}

}  // namespace

TEST(PlotFormatWholeRun, DrawnAsNamedWithTheListingOfThePostScriptRun) {
    const fs::path ps_dir = root.dir("ps");
    const auto ps = whole_run::run_text(ps_dir, job("run.ps"));
    ASSERT_EQ(ps.status, 0) << ps.listing;
    for (PlotFormat f : kCairoFormats) {
        SCOPED_TRACE(zelka::format_name(f));
        const fs::path dir = root.dir("drawn");
        const auto o = whole_run::run_text(dir, job(name_of(f)));
        if (!kCairo) {
            // Stopped at line 2, before a file is made.
            EXPECT_EQ(o.status, 1);
            const std::vector<std::string> expected = {
                "     " + zelka::fio::pad(name_of(f), 72),
                " " + std::string(zelka::format_name(f)) +
                    " plots need cairo (Debian libcairo2-dev): this zelka is built without it;",
                " name a PostScript plot (for example plot.ps), check your input!"};
            EXPECT_EQ(tail(o.listing, 3), expected);
            EXPECT_EQ(o.listing.find("Lattice"), std::string::npos);
            EXPECT_TRUE(scratch::files_in(dir).empty());
            continue;
        }
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(whole_run::mask_times(o.listing), whole_run::mask_times(ps.listing));
        // the calculated scan is named after the plot without its extension
        EXPECT_EQ(scratch::files_in(dir), (std::vector<std::string>{"run.cal", name_of(f)}));
        EXPECT_EQ(slurp(dir / "run.cal"), slurp(ps_dir / "run.cal"));
        EXPECT_TRUE(holds(zelka::replaceable_plot(f), slurp(dir / name_of(f))));
        // drawn again over its earlier plot
        fs::remove(dir / "run.cal");
        EXPECT_EQ(whole_run::run_text(dir, job(name_of(f))).status, 0);
        EXPECT_TRUE(holds(zelka::replaceable_plot(f), slurp(dir / name_of(f))));
    }
}

TEST(PlotFormatWholeRun, CreatedEmptyAtLineTwo) {
    if (!kCairo) GTEST_SKIP() << "built without cairo";
    for (PlotFormat f : kCairoFormats) {
        const fs::path dir = root.dir("line2");
        // the job ends after line 2: the run stops at line 3
        const std::string j = job(name_of(f));
        const auto o = whole_run::run_text(dir, j.substr(0, j.find('\n', j.find('\n') + 1) + 1));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(scratch::files_in(dir), std::vector<std::string>{name_of(f)});
        EXPECT_EQ(fs::file_size(dir / name_of(f)), 0u);
    }
}

TEST(PlotFormatWholeRun, AUsersFileOfThePlotNameIsKept) {
    struct Case {
        const char* name;
        const std::string& bytes;
        const char* format;
    };
    const Case cases[] = {
        {"run.png", kUserPng, "PNG"},
        {"run.pdf", kCorruptPdf, "PDF"},
        {"run.pdf", kUserPdf, "PDF"},
        {"run.svg", kUserSvg, "SVG"},
        {"run.png", kPostScript, "PNG"},  // an old PostScript plot of a .png name
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path dir = root.dir("kept");
        write(dir / c.name, c.bytes);
        const auto o = whole_run::run_text(dir, job(c.name));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(slurp(dir / c.name), c.bytes);
        EXPECT_EQ(scratch::files_in(dir), std::vector<std::string>{c.name});
        if (!kCairo) continue;  // stopped by the missing format, as above
        const std::vector<std::string> expected = {
            "     " + zelka::fio::pad(c.name, 72), " there is no such file or directory, or the file is empty,",
            " check your input!",
            std::string(" The existing file is not a ") + c.format + " plot written by ZELKA and is kept unchanged."};
        EXPECT_EQ(tail(o.listing, 4), expected);
    }
}
