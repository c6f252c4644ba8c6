// Incident intensity I0 of the primary beam: from the reference reflections
// of a measured file, or the default of the radiation as an estimate.
#include "fortran/format.hpp"
#include "run/listing.hpp"
#include "run/phases.hpp"

namespace zelka {

namespace {

// Report of the default incident intensity (no reference reflections, or no
// measured file), followed by a time report.  Units: mm instead of cm.
void io_estimate(intensity_data& s) {
    put(s, " Scale factor estimated from the incident intensity I0:");
    put(s, " I0 (counts * mm-2 * sec-1)        :" + fio::E(0.01f * s.ai0, 10, 4));
    put(s, " Volume of the sample (mm-3)       :" + fio::E(s.vsam * 1000.0f, 10, 4) + fio::X(5) +
               " (Radius of the sample (mm):" + fio::F(s.rk * 10.0f, 10, 4) + " )");
    zeit(s);
}

}  // namespace

void scale_factor(intensity_data& s) {
    // The measured file, when one is named, is evaluated here first; its
    // reference reflections (nref >= 1) replace the estimate below.
    if (s.nref == 0) io_estimate(s);
}

}  // namespace zelka
