// Radiation set-up: line 4 of the job, the synchrotron band width, the
// wavelength band, the Ewald-sphere test and the primary structure factor.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "run/phases.hpp"
#include "support/text.hpp"

using zelka::intensity_data;
using zelka::Stop;
using zelka::Polarisation;
using zelka::Source;

namespace {

// Each test case builds its own Fixture, so nothing from one job line reaches the next. The data
// and the stream it writes to live in the same object, and s.iout points at the member out. A
// copied Fixture would therefore still write to the stream of the one it was copied from.
struct Fixture {
    intensity_data s;
    std::ostringstream out;
    Fixture() { s.iout = &out; }
    // Job line 4 read and checked, then the radiation set-up of the job
    // (with the divergence of line 5, for the synchrotron band width).
    void line4(const std::string& text, float divp = 0.0f) {
        // The text is brought to width 72 first, so the short and the empty cases reach the reader
        // as a line of the usual length.
        s.job.radiation = zelka::radiation_line(zelka::fio::pad(text, 72));
        // The divergence has to be stored before radiation_set_up, which receives it only through
        // s, while check_band_width takes it as an argument. That check comes first, so too wide a
        // band stops before anything is set up.
        s.job.divergence[0] = divp;
        zelka::check_band_width(s.job.radiation, divp);
        zelka::radiation_set_up(s);
    }
    // The stream is not cleared between calls, so this returns everything written since the
    // Fixture was made.
    std::vector<std::string> lines() const { return text::split_lines(out.str()); }
};

const std::vector<std::string> kLine4Error = {"", "", "read-error in the fourth line of the input-file"};

// Turns the outcome of a job line into lines that can be compared. An accepted line gives the
// marker "(no stop)", which check_bounds expects for its legal cases and which shows up readably
// in a failed comparison. Only Stop is caught, so any other exception fails the test itself.
std::vector<std::string> stop_lines(const std::string& text) {
    Fixture f;
    try {
        f.line4(text);
    } catch (const Stop& st) {
        return st.lines;
    }
    return {"(no stop)"};
}

}  // namespace

struct TubeCase {
    const char* code;
    float alam, dll1, alam2, dll2, fatt, cmon;
};

// The constants are compared without tolerance. Both sides are float, so a table value that
// differs in the last bit fails.
TEST(Radiation, TubeLinesTakeTheirConstantsExactly) {
    const TubeCase cases[] = {
        {"Cu", 1.540598f, 0.000306f, 1.544426f, 0.000413f, 12.179f, 0.89423f},
        {"Mo", 0.7093f, 0.00041f, 0.71359f, 0.00045f, 16.68f, 0.97749f},
        {"Ag", 0.55942f, 0.00048f, 0.563811f, 0.00052f, 13.95f, 0.986f},
    };
    for (const auto& c : cases) {
        Fixture f;
        // the rest of the line is ignored
        f.line4(std::string(c.code) + " tube, any text 1 2 3 x");
        SCOPED_TRACE(c.code);
        EXPECT_EQ(f.s.radiation.radc, c.code);
        EXPECT_EQ(f.s.radiation.alam, c.alam);
        EXPECT_EQ(f.s.radiation.dll1, c.dll1);
        EXPECT_EQ(f.s.radiation.alam2, c.alam2);
        EXPECT_EQ(f.s.radiation.dll2, c.dll2);
        EXPECT_EQ(f.s.radiation.gew1, 1.0f);
        EXPECT_EQ(f.s.radiation.gew2, 0.5f);
        EXPECT_EQ(f.s.radiation.fatt, c.fatt);
        EXPECT_EQ(f.s.radiation.cmon, c.cmon);
        EXPECT_EQ(f.s.radiation.ai0, 2.0e9f);
        // A tube is unpolarised and gives 0, where the two synchrotron settings give 1 and -1.
        EXPECT_EQ(f.s.radiation.pol(), 0.0f);
        EXPECT_EQ(f.s.radiation.source(), Source::tube);
    }
}

TEST(Radiation, MolybdenumBandLimits) {
    Fixture f;
    f.line4("Mo", 0.1f);  // the divergence has no effect for a tube
    EXPECT_EQ(f.s.radiation.dll1, 0.00041f);
    zelka::wavelength_band(f.s);
    // The band reaches from half a relative width below the shorter line to half a width above the
    // longer one: 0.7093 less 0.000145 is 0.709155, and 0.71359 plus 0.000161 is 0.713751.
    EXPECT_NEAR(f.s.radiation.wlmin, 0.7093 * (1 - 0.000205), 1e-7);
    EXPECT_NEAR(f.s.radiation.wlmax, 0.71359 * (1 + 0.000225), 1e-7);
    // The half widths are absolute, in the unit of the wavelength, while dll1 and dll2 are
    // relative.
    EXPECT_NEAR(f.s.radiation.hw1, 0.5 * 0.7093 * 0.00041, 1e-10);
    EXPECT_NEAR(f.s.radiation.hw2, 0.5 * 0.71359 * 0.00045, 1e-10);
}

// Wavelength, band width and weight of a line must move together when the lines are swapped. In
// the first case 1.6 with 0.001 and 1.0 is given first and ends up as the second line. The lower
// band limit is taken from the first line and the upper from the second, so it relies on this
// order.
TEST(Radiation, OtherWavelengthsPutTheShorterLineFirst) {
    struct Case {
        const char* text;
        float l1, d1, w1, l2, d2, w2;
    };
    const Case cases[] = {
        {"1.6, 0.001, 1.0, 1.5, 0.002, 0.3", 1.5f, 0.002f, 0.3f, 1.6f, 0.001f, 1.0f},
        {"1.5 0.002 0.3 1.6 0.001 1.0", 1.5f, 0.002f, 0.3f, 1.6f, 0.001f, 1.0f},
        {"1.5 0.002 0.3 1.5 0.001 1.0", 1.5f, 0.002f, 0.3f, 1.5f, 0.001f, 1.0f},  // equal: kept
        // a leading blank makes no tube code; repeat counts are read
        // (the repeated value is below 1, a relative band width must be)
        {" 0.5 1e-3 1 3*0.9", 0.5f, 0.001f, 1.0f, 0.9f, 0.9f, 0.9f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        f.line4(c.text);
        EXPECT_EQ(f.s.radiation.alam, c.l1);
        EXPECT_EQ(f.s.radiation.dll1, c.d1);
        EXPECT_EQ(f.s.radiation.gew1, c.w1);
        EXPECT_EQ(f.s.radiation.alam2, c.l2);
        EXPECT_EQ(f.s.radiation.dll2, c.d2);
        EXPECT_EQ(f.s.radiation.gew2, c.w2);
        EXPECT_EQ(f.s.radiation.radc, "dl");
        EXPECT_EQ(f.s.radiation.fatt, 1.0f);
        EXPECT_EQ(f.s.radiation.cmon, 1.0f);
        EXPECT_EQ(f.s.radiation.ai0, 2.0e9f);
        EXPECT_EQ(f.s.radiation.pol(), 0.0f);
        EXPECT_EQ(f.s.radiation.source(), Source::tube);
        zelka::wavelength_band(f.s);
        // These limits must agree to the last bit, so the expressions follow the float arithmetic
        // step by step. An algebraically equal form such as l1 * (1 - 0.5 * d1) may round
        // differently. The first case gives 1.4985 and 1.6008.
        EXPECT_EQ(f.s.radiation.wlmin, c.l1 - 0.5f * c.l1 * c.d1);
        EXPECT_EQ(f.s.radiation.wlmax, c.l2 + 0.5f * c.l2 * c.d2);
    }
}

TEST(Radiation, UnreadableFourthLineStops) {
    // case-sensitive codes fall through to the other wavelengths and fail there
    for (const char* text : {"cu", " Cu", "CU", "mo", "1.5 0.001 1.0 1.6 0.002",
                             "1.5 0.001 1.0 1.6 0.002 abc", "", "1 1.0 5.431 1 1", "1 1.0 5.431 1.5 1 1 10",
                             "2 x"}) {
        SCOPED_TRACE(text);
        // The whole list is compared, so a reason after the three lines would fail as well. The
        // cases cover too few numbers, text in place of a number, an empty line and an index that
        // is not whole.
        EXPECT_EQ(stop_lines(text), kLine4Error);
    }
}

TEST(Radiation, UnusableNumbersStopWithAReason) {
    // All of these can be read as numbers. The slash ends a list-directed read without an error,
    // so that case too gets a reason. In the case with wavelength 8.0, d is 5.431 / sqrt(3) =
    // 3.136, and the sine of the Bragg angle would be 8 / 6.271 = 1.28.
    for (const char* text : {"0. 0.001 1.0 1.6 0.002 1.0",      // wavelength 0
                             "1.5 0.001 1.0 -1.6 0.002 1.0",    // negative, swapped to line 1
                             "1.5 0.001 1.0 /",                 // line 2 never given
                             "1 0. 5.431 1 1 1 10.",            // synchrotron wavelength 0
                             "1 1.0 0. 1 1 1 10.",              // no monochromator lattice
                             "1 1.0 5.431 0 0 0 10.",           // no monochromator reflection
                             "2 8.0 5.431 1 1 1 10.",           // beyond the monochromator
                             "1 1.2 5.4309 416667 1 1 59.6"}) { // index typed by mistake
        SCOPED_TRACE(text);
        auto lines = stop_lines(text);
        // An accepted line comes back as the single entry "(no stop)", so the size must be settled
        // before the first three entries and the fourth are used.
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(std::vector<std::string>(lines.begin(), lines.begin() + 3), kLine4Error);
        // Only the leading blank of the reason is tested here. The exact wording is tested for the
        // cases that go through check_bounds.
        EXPECT_EQ(lines[3][0], ' ');
    }
}

// Bounds on the fourth line, each with the reason written.
struct BoundCase {
    const char* text;
    const char* why;  // "" when the line is read
};

void check_bounds(const std::vector<BoundCase>& cases) {
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto lines = stop_lines(c.text);
        // An empty reason means that the line must be accepted. Otherwise the stop must consist of
        // the three common lines and exactly this reason.
        if (*c.why == 0) {
            EXPECT_EQ(lines, std::vector<std::string>{"(no stop)"});
        } else {
            std::vector<std::string> want = kLine4Error;
            want.push_back(c.why);
            EXPECT_EQ(lines, want);
        }
    }
}

TEST(Radiation, MonochromatorLatticeConstantIsBounded) {
    // The limit itself is legal: 100000 is accepted and 100001 is not, for either synchrotron
    // code.
    check_bounds({
        {"1 1.2 3.1e30 1 1 1 54.6", " the monochromator lattice constant must not exceed 1e5 Angstrom"},
        {"2 1.2 100001. 1 1 1 54.6", " the monochromator lattice constant must not exceed 1e5 Angstrom"},
        {"1 1.2 100000. 1 1 1 54.6", ""},
        {"1 1.2 40. 0 0 1 10.", ""},  // a multilayer period
    });
}

TEST(Radiation, RelativeBandWidthsBelowOne) {
    const char* other = " the relative band widths dl/l must lie in [0, 1)";
    // The range is half open: 0 and 0.999 pass, 1 does not, and the bound holds for both lines. A
    // width of 2 at 1.5 would put the lower limit at 1.5 - 0.5 * 1.5 * 2 = 0. For the
    // monochromator, a structure factor of 1e6 gives a relative Darwin width of about 3.46.
    check_bounds({
        {"1.5 2. 1. 1.6 0.001 0.5", other},     // short end of the band at 0
        {"1.6 0.001 0.5 1.5 2. 1.", other},     // the same, lines swapped
        {"1.5 0.001 1. 1.6 1. 0.5", other},
        {"1.5 0.001 1. 1.6 -0.001 0.5", other},
        {"1.5 0.999 1. 1.6 0. 0.5", ""},
        {"1 1.2 5.4309 1 1 1 1e6", " the Darwin width of the monochromator reflection gives a relative band width of 1 or more"},
        {"1 1.2 5.4309 1 1 1 1e4", ""},  // relative Darwin width 0.035
    });
}

TEST(Radiation, SynchrotronBandWidthFromTheDivergenceBelowOne) {
    // Si 111 at 1.2 A: theta 11.03 degrees, spread 0.0895 per degree of divergence
    const struct {
        float divp;
        // With 0.0895 per degree, a divergence of 10 gives 0.895 and passes, while 11.5 gives 1.03
        // and stops.
        bool stops;
    } cases[] = {{10.0f, false}, {11.5f, true}, {1e30f, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.divp);
        Fixture f;
        try {
            f.line4("1 1.2 5.4309 1 1 1 59.", c.divp);
            // Reached only when line4 returns, so a missing stop fails here and an unexpected one
            // fails in the handler below.
            EXPECT_FALSE(c.stops);
            EXPECT_LT(f.s.radiation.dll1, 1.0f);
        } catch (const Stop& st) {
            EXPECT_TRUE(c.stops);
            // The stop names the fifth line, not the fourth, because the divergence that makes the
            // band too wide is given there.
            EXPECT_EQ(st.lines, (std::vector<std::string>{
                                    "", "", "read-error in the fifth line of the input-file",
                                    " the divergence through the monochromator gives a relative band width of 1 or more"}));
        }
    }
}

TEST(Radiation, SynchrotronConstants) {
    struct Case {
        const char* text;
        Polarisation polarisation;
        float alam, pol, ai0;
    };
    // The first number selects the sign of the polarisation. The higher intensity goes with 1.275
    // itself: 1.2750001 is the next float above it and already gets 1.0e10, as does 0.9.
    const Case cases[] = {
        {"1 1.275 5.4309 1 1 1 59.", Polarisation::plus, 1.275f, 1.0f, 1.1e10f},
        {"1 1.2750001 5.4309 1 1 1 59.", Polarisation::plus, 1.2750001f, 1.0f, 1.0e10f},
        {"2 1.275 5.4309 1 1 1 59.", Polarisation::minus, 1.275f, -1.0f, 1.1e10f},
        {"2 0.9 5.4309 1 1 1 59. rest ignored", Polarisation::minus, 0.9f, -1.0f, 1.0e10f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        Fixture f;
        f.line4(c.text);
        EXPECT_EQ(f.s.radiation.polarisation, c.polarisation);
        EXPECT_EQ(f.s.radiation.alam, c.alam);
        EXPECT_EQ(f.s.radiation.pol(), c.pol);
        EXPECT_EQ(f.s.radiation.ai0, c.ai0);
        EXPECT_EQ(f.s.radiation.radc, "dl");
        EXPECT_EQ(f.s.radiation.gew1, 1.0f);
        EXPECT_EQ(f.s.radiation.fatt, 1.0f);
        EXPECT_EQ(f.s.radiation.cmon, 1.0f);
        EXPECT_EQ(f.s.radiation.amono, 5.4309f);
        EXPECT_EQ(f.s.radiation.ihm + f.s.radiation.ikm + f.s.radiation.ilm, 3);
        EXPECT_EQ(f.s.radiation.fmono, 59.0f);
        // Si 111 monochromator: d = a / sqrt(3)
        const double d = 5.4309 / std::sqrt(3.0);
        // The angle is in radians: at 1.275 the sine is 0.2033 and the angle 0.2047.
        EXPECT_NEAR(f.s.radiation.thmono, std::asin(c.alam / (2 * d)), 2e-6);
        // relative Darwin width 2 r_e F d^2 / a^3
        const double dw = 2 * 2.817938e-5 * 59.0 * d * d / std::pow(5.4309, 3);
        // The width is only about 2.04e-4, so the ratio is compared. An absolute tolerance of 1e-5
        // would let an error of several per cent through.
        EXPECT_NEAR(f.s.radiation.dwmono / dw, 1.0, 1e-5);

        // band width after line 5: divergence through the monochromator and Darwin width
        f.line4(c.text, 0.01f);
        // The same Fixture has now taken the line a second time, with a divergence of 0.01
        // degrees. The two contributions add in quadrature: at 1.275 a spread of 8.41e-4 and the
        // Darwin width of 2.04e-4 give 8.65e-4.
        const double spread = 0.01 * 0.0174533 / std::tan(std::asin(c.alam / (2 * d)));
        EXPECT_NEAR(f.s.radiation.dll1 / std::hypot(spread, dw), 1.0, 1e-5);

        zelka::wavelength_band(f.s);
        // With a synchrotron there is one wavelength, so both half widths are 0 and both band
        // limits are taken from alam and dll1.
        EXPECT_EQ(f.s.radiation.hw1, 0.0f);
        EXPECT_EQ(f.s.radiation.hw2, 0.0f);
        EXPECT_EQ(f.s.radiation.wlmin, c.alam - 0.5f * c.alam * f.s.radiation.dll1);
        EXPECT_EQ(f.s.radiation.wlmax, c.alam + 0.5f * c.alam * f.s.radiation.dll1);
    }
}

TEST(Radiation, EwaldTestPassesOnEquality) {
    struct Case {
        float stlp, alam;
        bool passes;
    };
    // The reflection is reachable while stlp * alam does not exceed 1. The first three pairs are
    // powers of two, so their product is exactly 1 without rounding. With 1.540598, 0.3 gives 0.46
    // and 0.7 gives 1.08.
    const Case cases[] = {
        {1.0f, 1.0f, true},
        {0.5f, 2.0f, true},                       // exactly 1
        {0.25f, 4.0f, true},
        {std::nextafter(0.5f, 1.0f), 2.0f, false}, // one step beyond
        {0.3f, 1.540598f, true},
        {0.7f, 1.540598f, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stlp);
        intensity_data s;
        s.primary.stlp = c.stlp;
        s.radiation.alam = c.alam;
        if (c.passes) {
            EXPECT_NO_THROW(zelka::ewald_test(s));
        } else {
            try {
                zelka::ewald_test(s);
                // Reached only when ewald_test returns. Without it a missing stop would pass
                // unnoticed.
                ADD_FAILURE() << "no stop";
            } catch (const Stop& st) {
                EXPECT_EQ(st.lines, (std::vector<std::string>{
                                        "", "", "", " The wavelength is to large",
                                        " the primary reflection is outside of the Ewald-sphere !!"}));
            }
        }
    }
}

TEST(Radiation, PrimaryGivenInTheJobAndTheWarningBox) {
    const std::string title = zelka::fio::pad("My crystal", 80);
    struct Case {
        float fprim, phprim, phrad;
        bool box;
        float phprim_after;
    };
    // Below 0.001 the phase is reset but the structure factor keeps its given value. The box needs
    // a value strictly above 2, hence the case one float step beyond it.
    const Case cases[] = {
        {0.0005f, 45.0f, 45.0f * 0.0174533f, false, 0.0f},  // below 0.001: phase 0
        {2.0f, 30.0f, 30.0f * 0.0174533f, false, 30.0f},   // exactly 2: no box
        {std::nextafter(2.0f, 3.0f), 30.0f, 30.0f * 0.0174533f, true, 30.0f},
        {12.5f, -90.0f, -90.0f * 0.0174533f, true, -90.0f},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fprim);
        Fixture f;
        f.s.title = title;
        f.s.radiation.alam = 1.540598f;
        f.s.cell = *zelka::Cell::from_constants(5.4309f, 5.4309f, 5.4309f, 90, 90, 90);
        f.s.primary.fprim = c.fprim;
        f.s.primary.phprim = c.phprim;
        // The phase is stored both in degrees and in radians, and the two must agree on entry.
        f.s.primary.phrad = c.phrad;
        zelka::primary_structure_factor(f.s);
        EXPECT_TRUE(f.s.fcw.sumc.empty());  // no structure factor was computed
        EXPECT_EQ(f.s.primary.fprim, c.fprim);
        EXPECT_NEAR(f.s.primary.phprim, c.phprim_after, 1e-4);
        if (c.fprim < 0.001f) {
            EXPECT_EQ(f.s.primary.phrad, 0.0f);
        }
        const auto lines = f.lines();
        EXPECT_EQ(f.s.title, title);  // the plot shows the provisional title, the job's stays
        EXPECT_EQ(f.s.primary.provisional, c.box);
        if (!c.box) {
            EXPECT_TRUE(lines.empty());
        } else {
            // Two blank lines, eleven lines of 76 characters and two blank lines make 15. The size
            // is asserted first because the lines are then indexed.
            ASSERT_EQ(lines.size(), 15u);
            EXPECT_EQ(lines[0], "");
            EXPECT_EQ(lines[1], "");
            EXPECT_EQ(lines[13], "");
            EXPECT_EQ(lines[14], "");
            for (int i = 2; i < 13; ++i) EXPECT_EQ(lines[i].size(), 76u) << i;
            EXPECT_EQ(lines[2], std::string(76, '*'));
            EXPECT_EQ(lines[3], std::string(76, '*'));
            EXPECT_EQ(lines[5], "**    The structure factor of the primary reflection is larger than 2!    **");
            EXPECT_EQ(lines[8], "**    Calculation without interference term, (nnn = 0) is recommended!    **");
            EXPECT_EQ(lines[12], std::string(76, '*'));
        }
        // r_e * lambda / V in 1/cm
        EXPECT_NEAR(f.s.radiation.relv, 1000 * 2.817938 * 1.540598 / f.s.cell.volume(), 1e-5);
    }
}

// Without reference reflections the default I0 of the radiation is reported
// with the sample volume, in millimetre units.
TEST(Radiation, IncidentIntensityEstimate) {
    struct Case {
        const char* line4;
        float rk;
        const char* i0;
        const char* volume;
        const char* radius;
    };
    // The set-up values are in centimetre units: 2.0e9 per square centimetre is 0.2E+08 per square
    // millimetre, and a radius of 0.01 is 0.1 mm with a volume of 4.189e-6 * 1000 = 0.4189E-02.
    // The last case shows that a very small volume keeps its digits while the radius is down to
    // one.
    const Case cases[] = {
        {"Cu", 0.01f, "0.2000E+08", "0.4189E-02", "    0.1000"},
        {"1 1.275 5.4309 1 1 1 59.", 0.005f, "0.1100E+09", "0.5236E-03", "    0.0500"},
        {"2 1.0 5.4309 1 1 1 59.", 0.025f, "0.1000E+09", "0.6545E-01", "    0.2500"},
        {"0.9 0.001 1 1.1 0.001 0.5", 0.00004f, "0.2000E+08", "0.2681E-09", "    0.0004"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line4);
        Fixture f;
        // A fixed reading keeps the time of day out of the run.
        f.s.clock = [] { return zelka::ClockReading{2026, 1, 2, 3, 4, 5, 6}; };
        f.line4(c.line4);
        f.s.sample.rk = c.rk;
        // The volume of a sphere, with 4.1887903 for 4 pi / 3. It is set here because no sample
        // line is read.
        f.s.sample.vsam = 4.1887903f * c.rk * c.rk * c.rk;
        f.s.measured.nref = 0;
        zelka::scale_factor(f.s);
        const auto lines = f.lines();
        // More lines may follow; only the first three are compared.
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], " Scale factor estimated from the incident intensity I0:");
        EXPECT_EQ(lines[1], std::string(" I0 (counts * mm-2 * sec-1)        :") + c.i0);
        EXPECT_EQ(lines[2], std::string(" Volume of the sample (mm-3)       :") + c.volume +
                                "      (Radius of the sample (mm):" + c.radius + " )");
    }
}

// fprim = 0 in the job: the structure factor of the primary reflection is
// computed.  One atom at the origin in P1 with f0 = 3 (constant), f' = 0 and
// f'' = 4 gives F = 3 + 4i: |F| = 5, phase 53.13 degrees, and the box; a
// pair that cancels gives F = 0 and phase 0.
TEST(Radiation, PrimaryComputedFromTheStructure) {
    struct Case {
        int natoms;
        float fprim, phprim;
        bool box;
    };
    for (const Case& c : {Case{1, 5.0f, 53.130102f, true}, Case{2, 0.0f, 0.0f, false}}) {
        SCOPED_TRACE(c.natoms);
        Fixture f;
        auto& s = f.s;
        s.radiation.alam = 1.540598f;
        s.cell = *zelka::Cell::from_constants(5, 5, 5, 90, 90, 90);  // V = 125
        s.primary.ihp = 1, s.primary.ikp = 0, s.primary.ilp = 0;
        // Matches reflection 1 0 0 in a cubic cell of 5: 1 / (2 * 5) = 0.1.
        s.primary.stlp = 0.1f;
        zelka::crystal_model& m = s.model;
        m.icent = zelka::Centrosymmetry::acentric;
        m.ops.assign(1, {});
        m.ops[0].r[0][0] = m.ops[0].r[1][1] = m.ops[0].r[2][2] = 1;
        m.species.assign(1, {});
        m.species[0].f0 = {0, 0, 0, 0, 0, 0, 0, 0, 3.0f, 0, 0, 0, 0, 2.0f};
        m.species[0].fpp = 4.0f;
        m.atoms.assign(std::size_t(c.natoms), {});
        for (zelka::Atom& a : m.atoms) a.occupancy = 1.0f;
        // Half a cell along x shifts the phase of reflection 1 0 0 by 180 degrees, so the second
        // atom adds -(3 + 4i) and the sum is 0.
        if (c.natoms > 1) m.atoms[1].x = {0.5f, 0, 0};
        // Has to follow the filling of operations, species and atoms, and precede the structure
        // factor that is computed from them.
        zelka::crystal_model_setup(s);
        s.primary.fprim = 0.0f;
        // Neither expected phase is 99, so a phase left untouched fails, also for the pair where
        // the result is 0.
        s.primary.phprim = 99.0f;
        zelka::primary_structure_factor(s);
        EXPECT_NEAR(s.primary.fprim, c.fprim, 1e-5);
        EXPECT_NEAR(s.primary.phprim, c.phprim, 1e-4);
        EXPECT_NEAR(s.primary.phrad, c.phprim / 57.29578f, 1e-6);
        // 5 is above 2 and brings the box of 15 lines; 0 writes nothing.
        EXPECT_EQ(f.lines().size(), c.box ? 15u : 0u);
    }
}
