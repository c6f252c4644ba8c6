// PostScript drawing primitives and the psi-scan diagram.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "plot/primitives.hpp"
#include "plot/uplot.hpp"
#include "state.hpp"
#include "support/text.hpp"

using namespace zelka;
using text::split_lines;

namespace {

struct Out {
    std::string ps, listing;
};

Out draw(const std::function<void(PlotFile&)>& f) {
    std::ostringstream ps, lis;
    PostScriptPlot p{ps, lis};
    f(p);
    return {ps.str(), lis.str()};
}

// Counts without overlap, since the search goes on behind each match. what must not be empty: the
// position would stand still and the loop would not end.
int count(const std::string& text, const std::string& what) {
    int n = 0;
    for (std::size_t pos = text.find(what); pos != std::string::npos;
         pos = text.find(what, pos + what.size()))
        ++n;
    return n;
}

}  // namespace

// ---------------------------------------------------------------- number

struct NumberCase {
    float value;
    // Above zero the tens digit is the field width and the units digit the decimals: 92 gives nine
    // characters with two decimals, 50 five characters ending in the point. 0 and -1 give a whole
    // number.
    int code;
    const char* text;     // the string line, "" when the number is omitted
    bool too_large;       // listing message expected
};

class NumberCodes : public ::testing::TestWithParam<NumberCase> {};

TEST_P(NumberCodes, WritesMoveThenFormattedValue) {
    const NumberCase c = GetParam();
    const Out o = draw([&](PlotFile& p) { number(p, 1.0f, 2.0f, 0.5f, c.value, 0.0f, c.code); });
    const auto l = split_lines(o.ps);
    ASSERT_GE(l.size(), 1u);
    // 1 cm is 28.34645 points, so 1 and 2 cm give 28.3 and 56.7, here in fields of six characters;
    // symbol writes the same move in fields of eight. The move comes out before the value is
    // refused, hence it is there for an omitted number too.
    EXPECT_EQ(l[0], "  28.3  56.7 m");
    if (c.too_large) {
        EXPECT_EQ(l.size(), 1u);
        EXPECT_EQ(o.listing, "the number is to large\n");
    } else {
        ASSERT_EQ(l.size(), 2u);
        EXPECT_EQ(l[1], c.text);
        EXPECT_EQ(o.listing, "");
    }
}

// A half rounds away from zero: 2.5 gives 3 and -2.5 gives -3. Whole numbers from zero up have a
// blank in front. With code 92 the value 1.0e6 is below the limit, but "1000000.00" takes ten
// characters and the field has nine, so asterisks appear and no message; 1.1e7 is above the limit
// and is omitted with the message.
INSTANTIATE_TEST_SUITE_P(
    Plot, NumberCodes,
    ::testing::Values(NumberCase{1234.5f, 92, "(  1234.50) s", false},
                      NumberCase{3.0f, 50, "(   3.) s", false},
                      NumberCase{-2.5f, -1, "(-3) s", false},
                      NumberCase{2.5f, -1, "( 3) s", false},
                      NumberCase{360.0f, -1, "( 360) s", false},
                      NumberCase{-90.0f, -1, "(-90) s", false},
                      NumberCase{0.0f, -1, "( 0) s", false},
                      NumberCase{0.0f, 0, "( 0) s", false},
                      NumberCase{200000.0f, 53, "", true},
                      NumberCase{0.1f, 53, "(0.100) s", false},
                      // A value that passes the limit test but not the field: asterisks.
                      NumberCase{1.0e6f, 92, "(*********) s", false},
                      NumberCase{1.1e7f, 92, "", true},
                      // Negative values are not tested against the limit.
                      NumberCase{-200000.0f, 53, "(*****) s", false},
                      NumberCase{-45.5f, 72, "( -45.50) s", false},
                      NumberCase{1.05f, 64, "(1.0500) s", false}));

// ---------------------------------------------------------------- symbol

struct SymbolCase {
    const char* text;
    // How many characters of text to draw, counted before escaping: a shorter text is filled with
    // blanks, a longer one is cut, and 0 gives an empty string.
    int nchar;
    float angle;
    const char* expected;
};

class SymbolLines : public ::testing::TestWithParam<SymbolCase> {};

TEST_P(SymbolLines, ExactOutput) {
    const SymbolCase c = GetParam();
    const Out o = draw([&](PlotFile& p) { symbol(p, 1.0f, 2.0f, 0.5f, c.text, c.angle, c.nchar); });
    EXPECT_EQ(o.ps, c.expected);
}

// A positive angle puts the string between a rotation and its reverse, with the move repeated
// before the reverse one; the case of -30 degrees is written as if the angle were 0. In a
// PostScript string a bare parenthesis or backslash can be read as syntax, so each gets a
// backslash in front: the seven characters "I (cps)" become nine.
INSTANTIATE_TEST_SUITE_P(
    Plot, SymbolLines,
    ::testing::Values(
        SymbolCase{"Abc", 3, 0.0f, "    28.3    56.7 m\n(Abc) s\n"},
        SymbolCase{"Abc", 3, 90.0f,
                   "    28.3    56.7 m\n   90.00 rotate\n(Abc) s\n  28.3  56.7 m\n  -90.00 rotate\n"},
        SymbolCase{"Abc", 3, -30.0f, "    28.3    56.7 m\n(Abc) s\n"},
        SymbolCase{"Abc", 0, 0.0f, "    28.3    56.7 m\n() s\n"},
        SymbolCase{"ab", 4, 0.0f, "    28.3    56.7 m\n(ab  ) s\n"},
        SymbolCase{"abcdef", 3, 0.0f, "    28.3    56.7 m\n(abc) s\n"},
        SymbolCase{"I (cps)", 7, 0.0f, "    28.3    56.7 m\n(I \\(cps\\)) s\n"},
        SymbolCase{"a\\b)", 4, 0.0f, "    28.3    56.7 m\n(a\\\\b\\)) s\n"}));

// ---------------------------------------------------------------- fixed-text primitives

struct FixedCase {
    const char* what;
    std::function<void(PlotFile&)> call;
    const char* expected;
};

class FixedLines : public ::testing::TestWithParam<FixedCase> {};

TEST_P(FixedLines, ExactOutput) {
    EXPECT_EQ(draw(GetParam().call).ps, GetParam().expected) << GetParam().what;
}

// Codes without a meaning write nothing: pen 1 of plot, colour 4, dash 4. Code 999 ends the page
// and ignores the coordinates given with it. The font size is the height in whole points: 0.5 *
// 28.34645 = 14.17 gives 14, and 0.4 gives 11. The frame from 1 to 21 cm and 2.5 to 4.5 cm starts
// at 28.3, 70.9 and goes on in relative steps: 56.7 up, 566.9 across, 56.7 down, then closed.
INSTANTIATE_TEST_SUITE_P(
    Plot, FixedLines,
    ::testing::Values(
        FixedCase{"pen up", [](PlotFile& p) { plot(p, 1.0f, 2.0f, 3); }, "    28.3    56.7 m\n"},
        FixedCase{"pen down", [](PlotFile& p) { plot(p, 1.0f, 2.0f, 2); }, "    28.3    56.7 l st \n"},
        FixedCase{"pen 1", [](PlotFile& p) { plot(p, 1.0f, 2.0f, 1); }, ""},
        FixedCase{"page end", [](PlotFile& p) { plot(p, 123.0f, -4.0f, 999); }, "showpage\n"},
        FixedCase{"black", [](PlotFile& p) { newpen(p, 0); }, " 0 0 0 setrgbcolor\n"},
        FixedCase{"red", [](PlotFile& p) { newpen(p, 1); }, " 1 0 0 setrgbcolor\n"},
        FixedCase{"blue", [](PlotFile& p) { newpen(p, 3); }, " 0 0 1 setrgbcolor\n"},
        FixedCase{"pen 4", [](PlotFile& p) { newpen(p, 4); }, ""},
        FixedCase{"solid", [](PlotFile& p) { dash(p, 0); }, "[5 0] 0 setdash\n"},
        FixedCase{"dashed", [](PlotFile& p) { dash(p, 1); }, "[5 3] 0 setdash\n"},
        FixedCase{"short", [](PlotFile& p) { dash(p, 2); }, "[2 3] 0 setdash\n"},
        FixedCase{"dash-dot", [](PlotFile& p) { dash(p, 3); }, "[6 4 2 4] 0 setdash\n"},
        FixedCase{"dash 4", [](PlotFile& p) { dash(p, 4); }, ""},
        FixedCase{"font 0.5", [](PlotFile& p) { fonts(p, 0.5f, "Times-Bold"); },
                  "/Times-Bold           findfont  14 scalefont setfont\n"},
        FixedCase{"font 0.4 is 11 points", [](PlotFile& p) { fonts(p, 0.4f, "Times-Roman"); },
                  "/Times-Roman          findfont  11 scalefont setfont\n"},
        FixedCase{"translate", [](PlotFile& p) { transl(p, -0.5f, 0.0f); },
                  "    -14.17      0.00  translate\n"},
        FixedCase{"frame", [](PlotFile& p) { frame(p, 3, 1.0f, 21.0f, 2.5f, 4.5f); },
                  "newpath   28.3  70.9 m  0   56.7 rl  566.9 0 rl 0  -56.7 rl closepath \n"
                  "  0.5 setlinewidth st\n"}));

TEST(Plot, PrologHasFiveLinesOfFixedWidth) {
    // The prolog defines the short operators that the other primitives write: m, l, s, st and rl.
    // Without it an interpreter would not know them, so it has to come first in a plot.
    const auto l = split_lines(draw([](PlotFile& p) { plots(p); }).ps);
    ASSERT_EQ(l.size(), 5u);
    EXPECT_EQ(l[0], std::string("%!") + std::string(68, ' '));
    EXPECT_EQ(l[1], "/m  {moveto} def /l  {lineto} def /s  {show  } def /st {stroke} def ");
    EXPECT_EQ(l[1].size(), 68u);
    EXPECT_EQ(l[2].substr(0, 17), "/rl {rlineto} def");
    EXPECT_EQ(l[3].substr(0, 16), "/s  {show  } def");
    // Moves the origin to the lower right of the sheet and turns the axes by 90 degrees: from here
    // on x runs up the sheet and y to the left, a landscape page.
    EXPECT_EQ(l[4].substr(0, 26), "610 20 translate 90 rotate");
    for (int i : {0, 2, 3, 4}) EXPECT_EQ(l[i].size(), 70u) << i;
}

// ---------------------------------------------------------------- polylines

TEST(Plot, LineFourPointsPerLine) {
    // line gets no abscissas: the first point lies at 1 cm and the rest follow at the given step,
    // so point 6 is at 1 + 5 * 0.5 = 3.5 cm, which is 99.2 points.
    const float y[6] = {1, 2, 3, 4, 5, 6};
    const auto l = split_lines(draw([&](PlotFile& p) { line(p, 0.5f, y, 6); }).ps);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "    28.3    28.3 m");
    // Points 2..5 at x = 1.5, 2, 2.5, 3 cm, then point 6 alone.
    EXPECT_EQ(l[1], "    42.5    56.7 l    56.7    85.0 l    70.9   113.4 l    85.0   141.7 l");
    EXPECT_EQ(l[2], "    99.2   170.1 l");
    EXPECT_EQ(l[3], "st");
}

TEST(Plot, LineSinglePointHasNoEmptyLine) {
    const float y[1] = {2};
    EXPECT_EQ(draw([&](PlotFile& p) { line(p, 0.5f, y, 1); }).ps, "    28.3    56.7 m\nst\n");
}

struct Line2Case {
    const char* what;
    std::vector<float> y;
    int ishift;
    std::vector<std::string> expected;
};

class Line2Cases : public ::testing::TestWithParam<Line2Case> {};

TEST_P(Line2Cases, ShiftAndGaps) {
    const Line2Case& c = GetParam();
    const auto l = split_lines(draw([&](PlotFile& p) {
                                line2(p, 1.0f, c.y.data(), c.ishift, static_cast<int>(c.y.size()));
                            }).ps);
    EXPECT_EQ(l, c.expected) << c.what;
}

// Stands for a sample without a value. The measured scan of the diagrams below marks its missing
// steps with the same number.
constexpr float gap = 1.0e20f;

INSTANTIATE_TEST_SUITE_P(
    Plot, Line2Cases,
    ::testing::Values(
        Line2Case{"all missing", {gap, gap, gap}, 0, {"st"}},
        Line2Case{"gap bridged", {1, gap, 3}, 0,
                  {"    28.3    28.3 m", "    85.0    85.0 l", "st"}},
        Line2Case{"first missing", {gap, 2, 3}, 0,
                  {"    56.7    56.7 m", "    85.0    85.0 l", "st"}},
        // n = 10, ishift = 3: samples 1..7 at positions 3..9.
        Line2Case{"shift 3",
                  {1, 2, 3, 4, 5, 6, 7, 8, 9, 10},
                  3,
                  {"   113.4    28.3 m", "   141.7    56.7 l", "   170.1    85.0 l",
                   "   198.4   113.4 l", "   226.8   141.7 l", "   255.1   170.1 l",
                   "   283.5   198.4 l", "st"}},
        // Negative shift: samples 3..4 at positions 0..1.
        Line2Case{"shift -2", {1, 2, 3, 4}, -2,
                  {"    28.3    85.0 m", "    56.7   113.4 l", "st"}},
        Line2Case{"shift beyond", {1, 2, 3}, 5, {"st"}}));

struct Line1Case {
    const char* what;
    std::vector<float> x;
    int pieces;
    std::vector<int> piece_start;  // 0-based index of the move point of each piece
};

class Line1Cases : public ::testing::TestWithParam<Line1Case> {};

TEST_P(Line1Cases, WrapAroundSplit) {
    const Line1Case& c = GetParam();
    const std::vector<float> y(c.x.size(), 3.0f);
    const std::string ps = draw([&](PlotFile& p) {
                               line1(p, c.x.data(), y.data(), 20.0f, static_cast<int>(c.x.size()));
                           }).ps;
    const auto l = split_lines(ps);
    EXPECT_EQ(count(ps, "st\n"), c.pieces) << c.what;
    // piece counts the moves seen so far and doubles as the index into piece_start: each move has
    // to lie at the first point of the next expected piece.
    int piece = 0;
    for (const auto& line : l) {
        if (line.size() > 2 && line.substr(line.size() - 2) == " m") {
            ASSERT_LT(piece, static_cast<int>(c.piece_start.size())) << c.what;
            char buf[32];
            std::snprintf(buf, sizeof buf, "%6.1f%6.1f m", c.x[c.piece_start[piece]] * 28.34645f,
                          3.0f * 28.34645f);
            EXPECT_EQ(line, buf) << c.what;
            ++piece;
        }
    }
    EXPECT_EQ(piece, c.pieces) << c.what;
}

// The step from 21 back to 2 is 19 cm and splits the curve, so a curve that leaves the diagram on
// one side and enters on the other gets no line across. A step of exactly 16 cm does not split.
// Nor does the step of 17 cm from 4 to 21, which leads to the last point and would open a piece of
// a single point.
INSTANTIATE_TEST_SUITE_P(
    Plot, Line1Cases,
    ::testing::Values(Line1Case{"no jump", {1, 2, 3, 4}, 1, {0}},
                      Line1Case{"wrap-around", {20, 21, 2, 3}, 2, {0, 2}},
                      Line1Case{"jump at the last point", {2, 3, 4, 21}, 1, {0}},
                      Line1Case{"jump of exactly 16 cm", {1, 17, 18}, 1, {0}}));

TEST(Plot, Line1FivePointsPerLineAndPointOneTwice) {
    const float x[7] = {1, 2, 3, 4, 5, 6, 7};
    const float y[7] = {1, 1, 1, 1, 1, 1, 1};
    const auto l = split_lines(draw([&](PlotFile& p) { line1(p, x, y, 20.0f, 7); }).ps);
    ASSERT_EQ(l.size(), 4u);
    EXPECT_EQ(l[0], "  28.3  28.3 m");
    EXPECT_EQ(l[1], "  28.3  28.3 l  56.7  28.3 l  85.0  28.3 l 113.4  28.3 l 141.7  28.3 l");
    EXPECT_EQ(l[2], " 170.1  28.3 l 198.4  28.3 l");
    EXPECT_EQ(l[3], "st");
}

TEST(Plot, Line1PiecesRepeatTheirFirstPoint) {
    const float x[4] = {20, 21, 2, 3};
    const float y[4] = {1, 2, 3, 4};
    EXPECT_EQ(draw([&](PlotFile& p) { line1(p, x, y, 20.0f, 4); }).ps,
              " 566.9  28.3 m\n 566.9  28.3 l 595.3  56.7 l\nst\n"
              "  56.7  85.0 m\n  56.7  85.0 l  85.0 113.4 l\nst\n");
}

// ---------------------------------------------------------------- axis, legend

struct AxisCase {
    // Length in cm, value at the first tick and increase per tick. The length sets the base line
    // and the place of the title, not the number of ticks.
    float alen, first, delta;
    std::vector<std::string> numbers;  // the five value strings
};

class AxisTicks : public ::testing::TestWithParam<AxisCase> {};

TEST_P(AxisTicks, TwentyOneTicksFiveNumbers) {
    const AxisCase& c = GetParam();
    const std::string ps =
        draw([&](PlotFile& p) { axis(p, 1.0f, 2.5f, "y", 1, c.alen, 0.0f, c.first, c.delta); }).ps;
    const auto l = split_lines(ps);
    ASSERT_GE(l.size(), 3u);
    char head[128];
    const float s = 28.34645f;
    std::snprintf(head, sizeof head, "%6.1f%6.1f m %6.1f%6.1f l st %6.1f%6.1f m ", 1.0f * s,
                  2.5f * s, (1.0f + c.alen) * s, 2.5f * s, (1.0f + c.alen / 2 - 0.5f) * s,
                  1.0f * s);
    EXPECT_EQ(l[0], head);
    EXPECT_EQ(l[1], "(y) s");
    EXPECT_EQ(l[2], "/Courier-Bold findfont [10 0 0 12 0 0] makefont setfont" + std::string(25, ' '));
    std::vector<std::string> ticks, numbers;
    // Starts at 3 because the title, a string like the numbers, would otherwise be collected with
    // them.
    for (std::size_t i = 3; i < l.size(); ++i) {
        if (l[i].size() > 6 && l[i].substr(l[i].size() - 6) == " l st ") ticks.push_back(l[i]);
        if (l[i].front() == '(') numbers.push_back(l[i]);
    }
    ASSERT_EQ(ticks.size(), 21u);
    EXPECT_EQ(numbers, c.numbers);
    // Ticks one centimetre apart whatever the axis length, 0.3 cm long.
    for (int i = 0; i < 21; ++i) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%6.1f%6.1f l st ", (1.0f + i) * s, 2.2f * s);
        EXPECT_EQ(ticks[i], buf) << i;
    }
    EXPECT_EQ(ps.find('*'), std::string::npos);
}

// Every fifth tick carries a number, first + 5 * k * delta: with 0 and 18 this gives 0, 90, 180,
// 270 and 360.
INSTANTIATE_TEST_SUITE_P(
    Plot, AxisTicks,
    ::testing::Values(
        AxisCase{20.0f, -10.0f, 1.0f,
                 {"( -10.00) s", "(  -5.00) s", "(   0.00) s", "(   5.00) s", "(  10.00) s"}},
        AxisCase{10.0f, 0.0f, 18.0f,
                 {"(   0.00) s", "(  90.00) s", "( 180.00) s", "( 270.00) s", "( 360.00) s"}},
        // A zero step: every tick shows the same value, no division by zero.
        AxisCase{20.0f, 5.0f, 0.0f,
                 {"(   5.00) s", "(   5.00) s", "(   5.00) s", "(   5.00) s", "(   5.00) s"}}));

TEST(Plot, AxisTitleIsEscapedAndNcharSignIgnored) {
    const auto l = split_lines(
        draw([](PlotFile& p) { axis(p, 1.0f, 2.5f, "psi (deg)", -9, 20.0f, 0.0f, 0.0f, 1.0f); }).ps);
    EXPECT_EQ(l[1], "(psi \\(deg\\)) s");
}

struct LegendCase {
    int nlisted, nfound;
    std::string first;
};

class Legend : public ::testing::TestWithParam<LegendCase> {};

TEST_P(Legend, ThreeLines) {
    const LegendCase& c = GetParam();
    // The last argument is the intensity limit. It is printed behind "Events with I(cps) >" and
    // appears in neither of the other wordings.
    const Out o = draw([&](PlotFile& p) { symbo1(p, c.nlisted, c.nfound, 10.0f); });
    std::string roman = "/Times-Roman findfont [14 0 0 14 0 0] makefont setfont";
    std::string greek = "/Symbol findfont [14 0 0 14 0 0] makefont setfont";
    roman.resize(80, ' ');
    greek.resize(80, ' ');
    std::vector<std::string> expected = {roman, " 623.6 110.6 m"};
    for (const auto& l : split_lines(c.first)) expected.push_back(l);
    for (const char* l : {" 623.6  93.5 m", "(are plotted in the) s", " 623.6  76.5 m"})
        expected.push_back(l);
    expected.push_back(greek);
    // In the Symbol font the letters y and l are drawn as psi and lambda, so the font has to
    // change before this string and back after it.
    expected.push_back("(y-l) s");
    expected.push_back(roman);
    expected.push_back("(-diagram) s");
    EXPECT_EQ(split_lines(o.ps), expected);
}

// Equality goes before zero: 0 of 0 events is "All events", while 0 of 5 is "No events".
INSTANTIATE_TEST_SUITE_P(
    Plot, Legend,
    ::testing::Values(LegendCase{5, 5, "(All events) s"}, LegendCase{0, 5, "(No events) s"},
                      LegendCase{0, 0, "(All events) s"},
                      LegendCase{3, 5, "(Events with I(cps) >) s\n 737.0 110.6 m\n(    10.00) s"}));

// ---------------------------------------------------------------- the diagram

namespace {

constexpr float deg = 1.0f / 57.295757f;

// A hand-built run: a synthetic calculated scan with peaks and a dip, an
// optional measured scan, and a few events whose curves sweep across the
// wavelength band.
struct Diagram {
    intensity_data s;
    std::ostringstream listing;
    // Looks into the stream that s.plotfile owns; valid as long as s keeps that stream.
    std::ostringstream* ps = nullptr;

    explicit Diagram(bool measured, float psia = -10.0f, float psie = 10.0f, float zsw = 10.0f) {
        // s points into this object from here on, so a Diagram has to stay where it was built.
        s.iout = &listing;
        auto file = std::make_unique<std::ostringstream>();
        ps = file.get();
        s.plotfile = std::move(file);
        // A fixed time makes the output repeatable and lets the header test look for exact date
        // and clock strings.
        s.clock = [] {
            ClockReading r;
            r.year = 2026, r.month = 12, r.day = 19, r.hour = 7, r.minute = 5, r.second = 9;
            return r;
        };
        s.title = std::string("Silicon 2 2 2 (test scan)") + std::string(55, ' ');
        s.radiation.radc = "Cu";
        s.radiation.polarisation = Polarisation::none;
        s.primary.ihp = 2, s.primary.ikp = 2, s.primary.ilp = 2;
        s.radiation.wlmin = 1.5398f, s.radiation.wlmax = 1.5452f, s.radiation.hw1 = 0.00025f, s.radiation.hw2 = 0.00025f;
        s.results.thprim = 14.221f, s.primary.fprim = 1.14f, s.primary.phprim = 45.0f;
        s.radiation.divp = 0.03f, s.radiation.divn = 0.03f, s.sample.rblk = 5.0f, s.sample.amos = 0.005f;
        s.scan.nnn = 2, s.scan.drumin = 10.0f, s.scan.drum1 = 0.1f;
        s.results.aiprc = 100.0f;
        // Needs aiprc from the line above as base of the scan, and has to come before the measured
        // scan, which takes its length and values from aint.
        set_range(psia, psie, zsw);
        if (measured) {
            s.measured.imes = true;
            s.measured.aintm.resize(s.scan.aint.size());
            s.measured.aimax = 0, s.measured.aimin = 1.0e6f;
            for (std::size_t i = 0; i < s.scan.aint.size(); ++i) {
                s.measured.aintm[i] = 0.9f * s.scan.aint[i] + 3.0f * std::sin(0.7f * static_cast<float>(i));
                s.measured.aimax = std::max(s.measured.aimax, s.measured.aintm[i]);
                s.measured.aimin = std::min(s.measured.aimin, s.measured.aintm[i]);
            }
            // Done after the loop, or the mark for a missing step would have become the maximum.
            s.measured.aintm[5] = s.measured.aintm[6] = 1.0e20f;
            s.results.iprim_obs = 95.0f, s.measured.simax = 20.0f, s.measured.simin = 4.0f;
        }
        // Events: evt(1) an angle (rad), evt(2..5) the terms of the psi
        // formula, evt(6) the dash pattern.  With e3 = 4/1.546^2 the root
        // shrinks across the band and the curves sweep by several degrees.
        const float e3 = 4.0f / (1.546f * 1.546f);
        const zelka::evt_row rows[4] = {{80.0f * deg, 0.01f, e3, 0.0f, 1.0f, 1},
                                        {-80.0f * deg, 0.01f, e3, 0.0f, 1.0f, 2},
                                        {0.0f, 1.28624f, 0.0f, 0.0f, 1.0f, 3},
                                        {-90.0f * deg + 0.1f, 1.68116f, 0.0f, 1.68116f, 1.0f, 1}};
        s.results.passes.resize(1);
        curves().assign(rows, rows + 4);
        // Six events found against four rows kept, so the legend of an unchanged Diagram is the
        // one with the intensity limit.
        s.results.passes[0].nrange = 6;
    }

    // The event rows of the first pass, the ones the strip draws.
    std::vector<zelka::evt_row>& curves() { return s.results.passes[0].curves; }
    // Only row i of the four.
    void only(std::size_t i) { curves() = {curves()[i]}; }

    // Psi range and a synthetic scan on it: base 100, two peaks, one dip.
    void set_range(float psia, float psie, float zsw) {
        s.scan.psia = psia, s.scan.psie = psie, s.scan.zsw = zsw, s.scan.zsw0 = zsw;
        // zsw is steps per degree: -10 to 10 with 10 gives 200 steps and 201 samples, both ends
        // included. Rounding keeps a product just below a whole number from losing a step.
        s.scan.nstep = static_cast<int>(std::round((psie - psia) * zsw));
        s.scan.aint.assign(s.scan.nstep + 1, 0.0f);
        s.results.acmax = 0, s.results.acmin = 1.0e9f;
        // The diagram is 20 cm wide for any psi range; measured in w, the peaks stay 12 and 17 cm
        // and the dip 5 cm from its left side.
        const float w = (psie - psia) / 20.0f;  // degrees per centimetre
        auto g = [](float x, float c, float width) {
            return std::exp(-((x - c) / width) * ((x - c) / width));
        };
        for (int i = 0; i <= s.scan.nstep; ++i) {
            const float psi = psia + static_cast<float>(i) / zsw;
            s.scan.aint[i] = s.results.aiprc + 400.0f * g(psi, psia + 12 * w, 0.2f * w) -
                        50.0f * g(psi, psia + 5 * w, 0.3f * w) +
                        150.0f * g(psi, psia + 17 * w, 0.1f * w);
            s.results.acmax = std::max(s.results.acmax, s.scan.aint[i]);
            s.results.acmin = std::min(s.results.acmin, s.scan.aint[i]);
        }
    }

    std::string render() {
        // The stream keeps everything written to it, so a second call would return both drawings.
        // Changes to s have to be made before.
        uplot(s);
        return ps->str();
    }
};

// Every line outside a string holds only finite, formatted numbers.
void expect_sound_postscript(const std::string& ps) {
    const auto l = split_lines(ps);
    ASSERT_FALSE(l.empty());
    EXPECT_EQ(l.front().substr(0, 2), "%!");
    EXPECT_EQ(l.back(), "showpage");
    for (const auto& line : l) {
        // Strings may hold any characters, such as the asterisks of a number too wide for its
        // field.
        if (!line.empty() && line.front() == '(') continue;
        EXPECT_EQ(line.find('*'), std::string::npos) << line;
        EXPECT_EQ(line.find("nan"), std::string::npos) << line;
        EXPECT_EQ(line.find("inf"), std::string::npos) << line;
    }
}

// Formats a length in cm as the plot does: in points, with one decimal, right-justified in w
// characters. pt(1.2f, 8) is "    34.0". The width has to match the primitive: 6 for number and
// line1, 8 for symbol, plot, line and line2.
std::string pt(float cm, int w) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%*.1f", w, cm * 28.34645f);
    return buf;
}

// The line after the first occurrence of `marker` (a whole line).
std::string line_after(const std::string& ps, const std::string& marker, int nth = 1) {
    const auto l = split_lines(ps);
    int seen = 0;
    // Stops one line early, as the last line has no successor. Without an nth match the result is
    // the empty string, so a comparison with a drawn line fails.
    for (std::size_t i = 0; i + 1 < l.size(); ++i)
        if (l[i] == marker && ++seen == nth) return l[i + 1];
    return "";
}

}  // namespace

TEST(Uplot, HeaderBlock) {
    Diagram d(false);
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    EXPECT_NE(ps.find("(Silicon 2 2 2 \\(test scan\\)"), std::string::npos);
    EXPECT_NE(ps.find("(19 . 12 . 26) s\n"), std::string::npos);
    EXPECT_NE(ps.find("(07 . 05 . 09) s\n"), std::string::npos);
    EXPECT_EQ(count(ps, "( 2) s\n"), 3);
    EXPECT_NE(ps.find("(Cu) s\n"), std::string::npos);
    EXPECT_NE(ps.find("(14.22) s\n"), std::string::npos);   // thprim, code 52
    EXPECT_NE(ps.find("(  45.00) s\n"), std::string::npos); // phprim, code 72
    EXPECT_NE(ps.find("(0.100) s\n"), std::string::npos);   // step width, code 53
    EXPECT_NE(ps.find("(5.000) s\n"), std::string::npos);   // rblk < 10, code 53
    EXPECT_NE(ps.find("(nnn           ) s\n" + pt(25.5f, 6) + pt(8.6f, 6) + " m\n(   2.) s\n"),
              std::string::npos);
    EXPECT_NE(ps.find("(with I \\(cps\\) >) s\n"), std::string::npos);
    EXPECT_NE(ps.find("( 0.1000) s\n"), std::string::npos);  // drum1, code 74
    // An empty listing means that no number was refused as too large.
    EXPECT_EQ(d.listing.str(), "");
    // The header is written with the origin 0.5 cm further left and moved back.
    EXPECT_EQ(count(ps, "    -14.17      0.00  translate\n"), 2);
    EXPECT_EQ(count(ps, "     14.17      0.00  translate\n"), 1);
}

// A primary with |F| above 2 gives provisional results: the plot's title
// says so, the job's title stays the run's.
TEST(Uplot, ProvisionalTitle) {
    Diagram d(false);
    const std::string title = d.s.title;
    d.s.primary.provisional = true;
    const std::string ps = d.render();
    EXPECT_NE(ps.find("(       P r o v i s i o n a l    output  of  ZELKA-xx  for  F-prim > 2  !!!      ) s\n"),
              std::string::npos);
    EXPECT_EQ(ps.find("(Silicon 2 2 2"), std::string::npos);
    EXPECT_EQ(d.s.title, title);
}

TEST(Uplot, RadiationByValueShowsMeanWavelength) {
    Diagram d(false);
    // With "dl" the wavelength is printed in place of the name: (1.5398 + 1.5452) / 2 = 1.5425.
    // Setting nnn to 0 likewise exchanges the nnn entry for a sentence.
    d.s.radiation.radc = "dl";
    d.s.scan.nnn = 0;
    const std::string ps = d.render();
    EXPECT_NE(ps.find("(1.5425) s\n"), std::string::npos);
    EXPECT_EQ(ps.find("(dl) s"), std::string::npos);
    EXPECT_NE(ps.find("(without interference term,) s\n"), std::string::npos);
    EXPECT_EQ(ps.find("(nnn"), std::string::npos);
}

TEST(Uplot, CalculatedPanelAloneIsFourteenCentimetresHigh) {
    Diagram d(false);
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    EXPECT_EQ(count(ps, "(I-calc \\(cps\\)) s"), 1);
    EXPECT_EQ(ps.find("(I-obs"), std::string::npos);
    EXPECT_EQ(ps.find("Imax-obs"), std::string::npos);
    EXPECT_EQ(ps.find("Imin-obs"), std::string::npos);
    EXPECT_NE(ps.find(pt(0.7f, 8) + pt(15.5f, 8) + " m\n   90.00 rotate\n(I-calc \\(cps\\)) s\n"),
              std::string::npos);
    // Level marks Imax at 18.8 cm and Imin at 4.8 cm.
    EXPECT_NE(ps.find(pt(0.7f, 8) + pt(18.8f, 8) + " m\n" + pt(1.0f, 8) + pt(18.8f, 8) + " l st \n" +
                      pt(-0.3f, 8) + pt(18.8f, 8) + " m\n(Imax ) s\n"),
              std::string::npos);
    EXPECT_NE(ps.find(pt(-0.3f, 8) + pt(4.8f, 8) + " m\n(Imin ) s\n"), std::string::npos);
    // The curve starts at x = 1 cm at the height of the first sample.
    const float y0 = (d.s.scan.aint[0] - d.s.results.acmin) / (d.s.results.acmax - d.s.results.acmin) * 14.0f + 4.8f;
    // The value 100.00 is the last string before the curve, so the line after it is the curve's
    // opening move.
    EXPECT_EQ(line_after(ps, "(   100.00) s"), "    28.3" + pt(y0, 8) + " m");
}

TEST(Uplot, MeasuredPanelAboveTheCalculatedOne) {
    Diagram d(true);
    d.s.results.ishift = 2;
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    EXPECT_NE(ps.find("(I-obs \\(cps\\) ) s"), std::string::npos);
    EXPECT_NE(ps.find(pt(0.7f, 8) + pt(7.5f, 8) + " m\n   90.00 rotate\n(I-calc \\(cps\\)) s\n"),
              std::string::npos);
    EXPECT_NE(ps.find("(Imax-obs \\(cps\\):) s"), std::string::npos);
    // Calculated panel 4.8..11.8, measured panel 12.8..19.8.
    for (float y : {11.8f, 4.8f, 19.8f, 12.8f})
        EXPECT_NE(ps.find(pt(0.7f, 8) + pt(y, 8) + " m\n" + pt(1.0f, 8) + pt(y, 8) + " l st \n"),
                  std::string::npos)
            << y;
    // ishift = 2: measured sample 0 lies at the position of calculated sample 2.
    const float y0 = (d.s.measured.aintm[0] - d.s.measured.aimin) * 7.0f / (d.s.measured.aimax - d.s.measured.aimin) + 12.8f;
    // The red pen is also set once before the curve's own use, hence the second occurrence. 200
    // steps on 20 cm make 0.1 cm a step, so position 2 lies at 1.2 cm.
    EXPECT_EQ(line_after(ps, " 1 0 0 setrgbcolor", 2), pt(1.2f, 8) + pt(y0, 8) + " m");
    // The missing steps 5 and 6 are bridged: sample 4 at position 6, sample 7 at 9.
    const auto l = split_lines(ps);
    std::size_t i = 0;
    while (i < l.size() && l[i] != pt(1.2f, 8) + pt(y0, 8) + " m") ++i;
    ASSERT_LT(i + 5, l.size());
    // line2 writes one point a line, so the fourth line after the move is sample 4. The next is
    // sample 7, because 5 and 6 leave no line.
    EXPECT_EQ(l[i + 4].substr(0, 8), pt(1.6f, 8));
    EXPECT_EQ(l[i + 5].substr(0, 8), pt(1.9f, 8));
    // Error bars of the tube measurement hang from the panel top.
    EXPECT_NE(ps.find(pt(19.0f, 8) + pt(19.8f, 8) + " m\n"), std::string::npos);
    EXPECT_NE(ps.find(pt(20.0f, 8) + pt(19.8f, 8) + " m\n"), std::string::npos);
}

TEST(Uplot, FixedTopClipsTheCurveButNotTheHeader) {
    Diagram d(false);
    d.s.scan.pmax = 200.0f;
    // Without peaks well above 200 there would be nothing to clip.
    ASSERT_GT(d.s.results.acmax, 300.0f);
    const float acmax = d.s.results.acmax;
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    char header[32];
    std::snprintf(header, sizeof header, "(%9.2f) s", acmax);
    EXPECT_EQ(line_after(ps, "(Imax-calc\\(cps\\):) s"), pt(25.3f, 6) + pt(6.2f, 6) + " m");
    EXPECT_NE(ps.find(std::string(header) + "\n"), std::string::npos);
    // All points of the calculated curve lie inside the panel, several at its top.
    const auto l = split_lines(ps);
    std::size_t i = 0;
    while (i < l.size() && l[i] != "(   100.00) s") ++i;
    int at_top = 0;
    for (++i; i < l.size() && l[i] != "st"; ++i) {
        // A point takes 18 characters: x in 8, y in 8 and " l". The first y starts at 8 and the
        // next at 26; the opening move has the same columns.
        for (std::size_t k = 8; k + 8 <= l[i].size(); k += 18) {
            const float y = std::stof(l[i].substr(k, 8));
            EXPECT_LE(y, 532.95f);
            EXPECT_GE(y, 136.0f);
            if (l[i].substr(k, 8) == pt(18.8f, 8)) ++at_top;
        }
    }
    // A peak cut off at the top is flat and so has several samples there; a curve scaled down to
    // fit would touch it once.
    EXPECT_GT(at_top, 1);
    EXPECT_EQ(d.s.results.acmax, acmax) << "the state keeps its limits";
}

struct WrapCase {
    Polarisation pol;
    float psia, psie;
    float drawn_at;  // psi of the event's curve
};

class UplotWrap : public ::testing::TestWithParam<WrapCase> {};

TEST_P(UplotWrap, EventAtMinusThirtyDegrees) {
    const WrapCase c = GetParam();
    Diagram d(false, c.psia, c.psie, 1.0f);
    d.s.radiation.polarisation = c.pol;
    // One event: psi- = -30 and psi+ = 150 at every wavelength.
    d.curves() = {{60.0f * deg, 0.0f, 0.0f, 0.0f, 1.0f, 1}};
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    // Degrees per cm on 20 cm of width. For 0 to 360 it is 18, and -30 drawn at 330 gives x = 330
    // / 18 + 1 = 19.3 cm; for -60 to 60 it is 6 and x = 30 / 6 + 1 = 6 cm.
    const float psicm = (c.psie - c.psia) * 0.05f;
    const float x = (c.drawn_at - c.psia) / psicm + 1.0f;
    // The curve spans the band: first point at y = 2.5, last at y = 4.5, not snapped.
    EXPECT_NE(ps.find(pt(x, 6) + pt(2.5f, 6) + " m\n" + pt(x, 6) + pt(2.5f, 6) + " l"),
              std::string::npos);
    EXPECT_NE(ps.find(pt(x, 6) + pt(4.5f, 6) + " l"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(Plot, UplotWrap,
                         ::testing::Values(WrapCase{Polarisation::plus, 0.0f, 360.0f, 330.0f},
                                           WrapCase{Polarisation::none, -60.0f, 60.0f, -30.0f},
                                           WrapCase{Polarisation::plus, -60.0f, 60.0f, -30.0f}));

TEST(Uplot, CurveEndingInsideTheBandIsSnappedToTheFrame) {
    Diagram d(false);
    // Only event 4: it exists up to 1.5425 A, vertical at psi = 5.73.
    d.only(3);
    const std::string ps = d.render();
    const auto l = split_lines(ps);
    // The last line-to of the curve before its "st" is at the right frame side.
    std::size_t i = 0;
    while (i < l.size() && l[i] != "[5 3] 0 setdash") ++i;
    // The first match is set by another part of the drawing; searching on from the next line finds
    // the one of the event, whose sixth value 1 selects this pattern.
    ++i;
    while (i < l.size() && l[i] != "[5 3] 0 setdash") ++i;  // the event's own pattern
    ++i;
    ASSERT_LT(i, l.size());
    EXPECT_EQ(l[i].substr(6, 6), pt(2.5f, 6)) << l[i];
    while (i < l.size() && l[i] != "st") ++i;
    // The last 14 characters are one point, two fields of six and " l"; the first field is x, and
    // 21 cm is the right side of the frame.
    const std::string last = l[i - 1].substr(l[i - 1].size() - 14);
    EXPECT_EQ(last.substr(0, 6), pt(21.0f, 6)) << last;
}

TEST(Uplot, Legend) {
    for (auto [nevl, nevt, text] : {std::tuple{4, 4, "(All events) s\n"},
                                    std::tuple{0, 6, "(No events) s\n"},
                                    std::tuple{4, 6, "(Events with I(cps) >) s\n"}}) {
        Diagram d(false);
        d.curves().resize(std::size_t(nevl));
        d.s.results.passes[0].nrange = nevt;
        EXPECT_NE(d.render().find(text), std::string::npos) << text;
    }
}

// A caller may lift the events-list limit: the strip draws the first 600
// curves, the legend counts every entry.
TEST(Uplot, AtMostSixHundredCurves) {
    const auto dashes = [](std::size_t n) {
        Diagram d(false);
        d.curves().assign(n, d.curves()[0]);
        // One more found than kept, so that the legend must speak of a limit however many curves
        // are drawn.
        d.s.results.passes[0].nrange = int(n) + 1;
        const std::string ps = d.render();
        EXPECT_NE(ps.find("(Events with I(cps) >) s\n"), std::string::npos) << n;
        return count(ps, " setdash\n");
    };
    // Other parts of the plot set dash patterns too. Their number does not depend on n, so the
    // plot of one curve serves as base: 599 further curves add 599 lines, for 600 rows as for 700.
    const int one = dashes(1);
    EXPECT_EQ(dashes(600), one + 599);
    EXPECT_EQ(dashes(700), one + 599);
}

struct Degenerate {
    const char* what;
    std::function<void(Diagram&)> change;
};

class UplotDegenerate : public ::testing::TestWithParam<Degenerate> {};

TEST_P(UplotDegenerate, DrawnWithoutDivisionByZero) {
    Diagram d(true);
    GetParam().change(d);
    const std::string ps = d.render();
    expect_sound_postscript(ps);
    // Every ordinate lies on the page.
    for (const auto& line : split_lines(ps)) {
        if (line.empty() || line.front() == '(' || line.front() == '/' || line.front() == '[')
            continue;
        std::istringstream in(line);
        for (std::string tok; in >> tok;) {
            char* end = nullptr;
            const double v = std::strtod(tok.c_str(), &end);
            if (end != tok.c_str() && *end == '\0') {
                // A4 is 842 points long, so no coordinate on the page reaches 1000, whereas a
                // division by almost zero would go far beyond.
                EXPECT_LT(std::fabs(v), 1000.0) << line;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Plot, UplotDegenerate,
    ::testing::Values(
        Degenerate{"flat measured scan",
                   [](Diagram& d) {
                       for (auto& v : d.s.measured.aintm) v = 120.0f;
                       d.s.measured.aimax = d.s.measured.aimin = 120.0f;
                   }},
        Degenerate{"no measured value",
                   [](Diagram& d) {
                       for (auto& v : d.s.measured.aintm) v = 1.0e20f;
                       // The limits as they stand when no sample has changed their start values:
                       // the maximum lies below the minimum.
                       d.s.measured.aimax = 0.0f, d.s.measured.aimin = 1.0e6f, d.s.results.iprim_obs = 0.0f;
                   }},
        Degenerate{"fixed top below the minimum", [](Diagram& d) { d.s.scan.pmax = 10.0f; }},
        Degenerate{"fixed top at the minimum", [](Diagram& d) { d.s.scan.pmax = d.s.results.acmin; }},
        Degenerate{"band of zero width",
                   [](Diagram& d) {
                       d.s.radiation.wlmax = d.s.radiation.wlmin;
                       d.s.radiation.hw1 = d.s.radiation.hw2 = 0.0f;
                   }},
        Degenerate{"psi range of zero width", [](Diagram& d) { d.set_range(5.0f, 5.0f, 10.0f); }},
        Degenerate{"no pass", [](Diagram& d) { d.s.results.passes.clear(); }}));

TEST(Uplot, ZeroWidthBandDrawsEventsAsUprightBars) {
    Diagram d(false);
    d.s.radiation.wlmax = d.s.radiation.wlmin;
    d.s.radiation.hw1 = d.s.radiation.hw2 = 0.0f;
    // Event 3 at constant psi = +-acos(0.5 * 1.28624 * 1.5398) = +-8 degrees.
    d.only(2);
    const std::string ps = d.render();
    const float psi = std::acos(0.5f * 1.28624f * 1.5398f) * 57.295757f;
    // The range starts at -10 and one cm is one degree, so 8 degrees lie 18 cm from the left side,
    // at x = 19 cm.
    const std::string x = pt((psi + 10.0f) + 1.0f, 6);
    EXPECT_NE(ps.find(x + pt(2.5f, 6) + " m\n"), std::string::npos);
    EXPECT_NE(ps.find(x + pt(4.5f, 6) + " l"), std::string::npos);
}

// ---------------------------------------------------------------- rendering

namespace {

// popen passes on the standard output alone, so callers that want error messages add 2>&1 to cmd.
// status is that of pclose, 0 for success, or -1 if the pipe could not be opened.
std::string run_capture(const std::string& cmd, int& status) {
    std::string out;
    FILE* f = popen(cmd.c_str(), "r");
    if (!f) {
        status = -1;
        return out;
    }
    char buf[4096];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    status = pclose(f);
    return out;
}

bool have_gs() { return std::system("gs --version >/dev/null 2>&1") == 0; }

}  // namespace

TEST(Uplot, RendersWithGhostscript) {
    if (!have_gs()) GTEST_SKIP() << "ghostscript (gs) is not installed";
    namespace fs = std::filesystem;
    const fs::path dir = text::scratch_dir("plot");
    for (bool measured : {false, true}) {
        Diagram d(measured);
        const fs::path ps = dir / (measured ? "measured.ps" : "calc.ps");
        const fs::path ppm = dir / "page.ppm";
        std::ofstream(ps) << d.render();
        int status = 0;
        const std::string err = run_capture(
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=ppmraw -r30 -sOutputFile=" +
                ppm.string() + " " + ps.string() + " 2>&1",
            status);
        EXPECT_EQ(status, 0);
        // With -q gs is silent unless it has something to report, so any text counts as an error.
        EXPECT_EQ(err, "") << "ghostscript reported: " << err;

        // The page is not blank: count dark and red pixels of the rendered page.
        std::ifstream in(ppm, std::ios::binary);
        // PPM header: magic, width, height, maximum value; "#" comments between.
        auto field = [&in] {
            std::string tok;
            while (in >> tok && tok[0] == '#') in.ignore(1 << 20, '\n');
            return tok;
        };
        const std::string magic = field();
        const int w = std::atoi(field().c_str()), h = std::atoi(field().c_str());
        const int maxval = std::atoi(field().c_str());
        // One blank or line end separates the header from the pixels. It has to be taken with get:
        // >> could skip pixel bytes that look like blanks.
        in.get();
        ASSERT_EQ(maxval, 255);
        ASSERT_EQ(magic, "P6");
        ASSERT_GT(w * h, 0);
        std::vector<unsigned char> px(static_cast<std::size_t>(w) * h * 3);
        in.read(reinterpret_cast<char*>(px.data()), static_cast<std::streamsize>(px.size()));
        ASSERT_EQ(in.gcount(), static_cast<std::streamsize>(px.size()));
        long dark = 0, red = 0;
        for (std::size_t i = 0; i < px.size(); i += 3) {
            if (px[i] < 128 && px[i + 1] < 128 && px[i + 2] < 128) ++dark;
            if (px[i] > 180 && px[i + 1] < 100 && px[i + 2] < 100) ++red;
        }
        // At 30 dots per inch an A4 page has about 248 by 351 pixels, so some 435 dark ones are
        // needed, half a percent.
        EXPECT_GT(dark, w * h / 200) << "page looks blank";
        if (measured) {
            EXPECT_GT(red, 50) << "measured curve not drawn in red";
        }

        // Everything drawn lies on an A4 page.
        const std::string bbox = run_capture(
            "gs -q -dSAFER -dBATCH -dNOPAUSE -sPAPERSIZE=a4 -sDEVICE=bbox " + ps.string() + " 2>&1",
            status);
        // With -1 as start value a line that sscanf cannot read fails the checks on the lower
        // corner.
        int llx = -1, lly = -1, urx = -1, ury = -1;
        // The bbox device writes its result to standard error, which 2>&1 has brought into the
        // text.
        const auto at = bbox.find("%%BoundingBox:");
        ASSERT_NE(at, std::string::npos) << bbox;
        std::sscanf(bbox.c_str() + at, "%%%%BoundingBox: %d %d %d %d", &llx, &lly, &urx, &ury);
        EXPECT_GE(llx, 0);
        EXPECT_GE(lly, 0);
        EXPECT_LE(urx, 595);
        EXPECT_LE(ury, 842);
        // Being on the page is not enough: a drawing shrunk into a corner would pass the four
        // checks above.
        EXPECT_GT(urx - llx, 400);
        EXPECT_GT(ury - lly, 600);
    }
    // Reached only when no assertion has ended the test, so a failed assertion leaves the files
    // for inspection.
    fs::remove_all(dir);
}
