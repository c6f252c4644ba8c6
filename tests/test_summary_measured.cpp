// The measured block of the run summary and the comparison that precedes it.
#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "sim/sim.hpp"
#include "support/text.hpp"

using text::split_lines;

namespace {

// Checks the text of the whole block, including its blank lines, column widths and number of
// decimals.
TEST(MeasuredSummary, BlockLayout) {
    auto s = std::make_unique<zelka::intensity_data>();
    std::ostringstream out;
    s->iout = &out;
    // All the inputs differ from one another, so a value printed in the wrong place changes the
    // text.
    s->results.dpsi = 0.05f;
    s->measured.aimax = 1234.5f;  s->measured.simax = 12.25f;  s->measured.psimax = -11.8f;
    s->results.iprim_obs = 200.0f;   s->results.siprim_obs = 3.5f;    s->measured.smaxp = 12.75f;
    s->measured.aimin = 150.25f;  s->measured.simin = 2.0f;    s->measured.psimin = 23.45f;  s->measured.sminp = 4.0f;
    s->measured.bgr = 42.0f;      s->measured.sbgr = 1.5f;
    zelka::sim::measured_block(*s);
    // Two intensities are worked out by the block: 1234.50 - 200.00 = 1034.50 and 200.00 - 150.25
    // = 49.75. Their errors, 12.75 and 4.00, are smaxp and sminp as set above.
    const std::vector<std::string> want = {
        "",
        "",
        " Deviation between calculated and measured psi    :   0.050",
        "",
        " Maximum measured intensity - background (cps)    :   1234.50  +/-    12.25    at psi = -11.800",
        " Maximum measured intensity - I-prim     (cps)    :   1034.50  +/-    12.75",
        "",
        " Measured I-prim                         (cps)    :    200.00  +/-     3.50",
        "",
        " Minimum measured intensity - background (cps)    :    150.25  +/-     2.00    at psi =  23.450",
        " I-prim - Minimum measured intensity     (cps)    :     49.75  +/-     4.00",
        "",
        " Background                              (cps)    :     42.00  +/-     1.50",
        "",
        "",
    };
    // Compares all lines at once, so a missing or extra blank line fails as well.
    EXPECT_EQ(split_lines(out.str()), want);
}

}  // namespace
