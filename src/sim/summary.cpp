// Run summary: the primary base and the extremes of the calculated scan,
// the comparison with the measured scan, the calculated block and the scan
// parameters.
#include <cmath>

#include "fortran/format.hpp"
#include "listing/listing.hpp"
#include "listing/zeit.hpp"
#include "sim/phases.hpp"
#include "sim/sim.hpp"

namespace zelka {

using fio::F;
using fio::I;

namespace sim {

int shift_search(const intensity_data& s, float c) {
    const int nsh = s.scan.zsw > 5.0f ? fio::nint(s.scan.zsw) : 10;
    const int nstep = s.scan.nstep;
    const float* aint = s.scan.aint.data();
    const float* aintm = s.measured.aintm.data();
    const float cut = 0.8f * s.measured.aimax;
    float rbest = 1.0e8f;
    int best = 0;
    for (int sh = -nsh; sh <= nsh; ++sh) {
        float s1 = 0.0f, s2 = 0.0f;
        const int i0 = sh < 0 ? -sh : 0;
        const int i1 = sh > 0 ? nstep - sh : nstep;
        for (int i = i0; i <= i1; ++i) {
            if (!(aintm[i] < cut)) continue;
            s1 = s1 + std::fabs(aintm[i] - c * aint[i + sh]);
            s2 = s2 + std::fabs(aintm[i]);
        }
        // No measured value of the overlap below the cut, or all of them 0:
        // this shift has no ratio and takes no part.
        if (!(s2 > 0.0f)) continue;
        const float r = s1 / s2;
        if (r < rbest) {
            rbest = r;
            best = sh;
        }
    }
    return best;
}

MeasuredShare measured_primary(const intensity_data& s) {
    // Tube radiation: the shares the pass blocks list added back, 3 times
    // the K-alpha2 share, or 1.5 times the K-alpha1 share when K-alpha2
    // gave no pass.  This has always been the value shown; it may differ
    // from aiprm in its last bit.
    if (s.radiation.source() != Source::tube || s.results.passes.empty()) return MeasuredShare{s.measured.aiprm, s.measured.siprm};
    const pass_primary& last = s.results.passes.back().primary;
    const float back = s.results.passes.size() == 2 ? 3.0f : 1.5f;
    return MeasuredShare{last.aiprm * back, last.siprm * back};
}

void measured_comparison(intensity_data& s) {
    s.results.ishift = 0;
    s.results.dpsi = 0.0f;
    if (s.results.acmax > 0.0f) {
        s.results.ishift = shift_search(s, s.measured.aimax / s.results.acmax);
        s.results.dpsi = float(s.results.ishift) / s.scan.zsw;
        if (std::fabs(s.results.dpsi) >= 0.1f) {
            s.results.ishift = 0;
            s.results.dpsi = 0.0f;
        }
    } else {
        s.results.acmax = 1.0f;
    }
    measured_block(s);
    zeit(s);
}

void measured_block(intensity_data& s) {
    const std::string pm = "  +/-  ";
    put(s, "");
    put(s, "");
    put(s, " Deviation between calculated and measured psi    :" + F(s.results.dpsi, 8, 3));
    put(s, "");
    put(s, " Maximum measured intensity - background (cps)    :" + F(s.measured.aimax, 10, 2) + pm +
               F(s.measured.simax, 7, 2) + "    at psi =" + F(s.measured.psimax, 8, 3));
    put(s, " Maximum measured intensity - I-prim     (cps)    :" + F(s.measured.aimax - s.results.iprim_obs, 10, 2) +
               pm + F(s.measured.smaxp, 7, 2));
    put(s, "");
    put(s, " Measured I-prim                         (cps)    :" + F(s.results.iprim_obs, 10, 2) + pm +
               F(s.results.siprim_obs, 7, 2));
    put(s, "");
    put(s, " Minimum measured intensity - background (cps)    :" + F(s.measured.aimin, 10, 2) + pm +
               F(s.measured.simin, 7, 2) + "    at psi =" + F(s.measured.psimin, 8, 3));
    put(s, " I-prim - Minimum measured intensity     (cps)    :" + F(s.results.iprim_obs - s.measured.aimin, 10, 2) +
               pm + F(s.measured.sminp, 7, 2));
    put(s, "");
    put(s, " Background                              (cps)    :" + F(s.measured.bgr, 10, 2) + pm +
               F(s.measured.sbgr, 7, 2));
    put(s, "");
    put(s, "");
}

}  // namespace sim

void run_summary(intensity_data& s) {
    sim::complete_scan(s);
    const sim::MeasuredShare m = sim::measured_primary(s);
    s.results.iprim_obs = m.aiprm;
    s.results.siprim_obs = m.siprm;
    if (s.measured.imes) sim::measured_comparison(s);
    if (s.scan.zsw0 > 0.0f) {
        put(s, "");
        put(s, " Maximum calculated intensity (cps)               :" + F(s.results.acmax, 10, 2) +
                   "    at psi =" + F(s.results.psicmx, 8, 3));
        put(s, " I-prim                       (cps)               :" + F(s.results.aiprc, 10, 2));
        put(s, " Minimum calculated intensity (cps)               :" + F(s.results.acmin, 10, 2) +
                   "    at psi =" + F(s.results.psicmn, 8, 3));
        put(s, "");
    }
    put(s, " Scan calculated for");
    put(s, "");
    put(s, " psia                        :" + F(s.scan.psia, 8, 3));
    put(s, " psie                        :" + F(s.scan.psie, 8, 3));
    put(s, " number of steps per degree  :" + F(s.scan.zsw, 8, 3));
    put(s, " phase shift interval factor :" + I(s.scan.nnn, 5));
}

}  // namespace zelka
