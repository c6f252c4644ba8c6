// Radiation set-up: job line 4 read and checked, the radiation constants
// of the job with the synchrotron band width, the wavelength band, the Ewald-sphere
// test and the structure factor of the primary reflection.
#include <algorithm>
#include <array>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>

#include "cryst/angles.hpp"
#include "cryst/fcalc1.hpp"
#include "fortran/input.hpp"
#include "listing/listing.hpp"
#include "run/phases.hpp"

namespace zelka {

namespace {

// K-alpha doublets of the three tube anodes: K-alpha1, its relative width,
// K-alpha2, its relative width, the two weights, the attenuator factor of
// the diffractometer and the monochromator polarisation constant.
struct TubeLine {
    const char* code;
    Job::Beam beam;
    float alam, dll1, alam2, dll2, wt1, wt2, fatt, cmon;
};
constexpr TubeLine kTubes[] = {
    {"Cu", Job::Beam::Cu, 1.540598f, 0.000306f, 1.544426f, 0.000413f, 1.0f, 0.5f, 12.179f, 0.89423f},
    {"Mo", Job::Beam::Mo, 0.7093f, 0.00041f, 0.71359f, 0.00045f, 1.0f, 0.5f, 16.68f, 0.97749f},
    {"Ag", Job::Beam::Ag, 0.55942f, 0.00048f, 0.563811f, 0.00052f, 1.0f, 0.5f, 13.95f, 0.986f},
};

const char* const kLine4Error = "read-error in the fourth line of the input-file";

[[noreturn]] void line4_error() { throw Stop{{"", "", kLine4Error}}; }

// The numbers could be read but cannot be used: the fourth-line message
// and one line that says why.
[[noreturn]] void line4_error(const char* why) { throw Stop{{"", "", kLine4Error, why}}; }

void tube(Radiation& r, const TubeLine& t) {
    r.alam = t.alam;
    r.dll1 = t.dll1;
    r.alam2 = t.alam2;
    r.dll2 = t.dll2;
    r.gew1 = t.wt1;
    r.gew2 = t.wt2;
    r.fatt = t.fatt;
    r.cmon = t.cmon;
    r.radc = t.code;
    r.ai0 = 2.0e9f;
    r.polarisation = Polarisation::none;
}

// Bragg angle and relative Darwin width of the monochromator reflection.
struct MonochromatorAngles {
    float sinth = 0;   // sin theta
    float thmono = 0;  // theta (radians)
    float dwmono = 0;  // relative Darwin width
};

MonochromatorAngles monochromator_angles(const Job::Radiation& line) {
    const Job::Monochromator& m = line.monochromator;
    // reciprocal spacing of the monochromator reflection (the index sum in
    // 64 bits: indices typed by mistake must not overflow it)
    const long long hkl2 = 1LL * m.h * m.h + 1LL * m.k * m.k + 1LL * m.l * m.l;
    const float q = std::sqrt(float(hkl2)) / m.a;
    MonochromatorAngles a;
    a.sinth = line.wavelength * q * 0.5f;
    a.thmono = std::asin(a.sinth);
    // relative Darwin width 2 r_e F d^2 / a^3 (r_e in Angstrom)
    a.dwmono = (2.0f / (m.a * m.a * m.a)) * 1000.0f * m.f * 2.817938f / (1.0e8f * (q * q));
    return a;
}

// Divergence parallel to the scattering plane spread through the
// monochromator, combined in quadrature with its Darwin width.
float synchrotron_band_width(const MonochromatorAngles& a, float divp) {
    const float spread = divp * kDegRad / std::tan(a.thmono);
    return std::sqrt(spread * spread + a.dwmono * a.dwmono);
}

void synchrotron(Radiation& r, const Job::Radiation& line, float divp) {
    const MonochromatorAngles a = monochromator_angles(line);
    r.alam = line.wavelength;
    r.amono = line.monochromator.a;
    r.ihm = line.monochromator.h;
    r.ikm = line.monochromator.k;
    r.ilm = line.monochromator.l;
    r.fmono = line.monochromator.f;
    r.gew1 = 1.0f;
    r.fatt = 1.0f;
    r.cmon = 1.0f;
    r.ai0 = (r.alam == 1.275f) ? 1.1e10f : 1.0e10f;
    r.thmono = a.thmono;
    r.dwmono = a.dwmono;
    r.dll1 = synchrotron_band_width(a, divp);
    r.polarisation = line.polarisation > 0 ? Polarisation::plus : Polarisation::minus;
    r.radc = "dl";
}

// Line 1 is the shorter wavelength: lambda, dl/l and weight of each line.
std::array<float, 6> ordered_wavelengths(const Job::Radiation& line) {
    std::array<float, 6> w = line.wavelengths;
    if (w[0] > w[3]) std::swap_ranges(w.begin(), w.begin() + 3, w.begin() + 3);
    return w;
}

void other_wavelengths(Radiation& r, const Job::Radiation& line) {
    const std::array<float, 6> w = ordered_wavelengths(line);
    r.alam = w[0];
    r.dll1 = w[1];
    r.gew1 = w[2];
    r.alam2 = w[3];
    r.dll2 = w[4];
    r.gew2 = w[5];
    r.radc = "dl";
    r.fatt = 1.0f;
    r.cmon = 1.0f;
    r.ai0 = 2.0e9f;
    r.polarisation = Polarisation::none;
}

}  // namespace

Job::Radiation radiation_line(std::string_view line) {
    Job::Radiation r;
    const std::string_view code = line.substr(0, std::min<std::size_t>(line.size(), 2));
    for (const TubeLine& t : kTubes) {
        if (code == t.code) {
            r.beam = t.beam;
            return r;
        }
    }
    if (code == "1 " || code == "2 ") {
        r.beam = Job::Beam::synchrotron;
        int isyn = 0;
        Job::Monochromator& m = r.monochromator;
        if (fio::read_list(line, {isyn, r.wavelength, m.a, m.h, m.k, m.l, m.f}) != 0) line4_error();
        r.polarisation = isyn == 1 ? 1 : -1;
        if (!(r.wavelength > 0.0f)) line4_error(" the wavelength must be positive");
        if (!(m.a > 0.0f) || (m.h == 0 && m.k == 0 && m.l == 0))
            line4_error(" the monochromator needs a positive lattice constant and a reflection h k l");
        // Monochromator crystals have lattice constants of a few Angstrom,
        // multilayers periods up to some hundred; beyond 1e5 A the cube in the
        // Darwin width and the squared reciprocal spacing leave the float range.
        if (!(m.a <= 1.0e5f)) line4_error(" the monochromator lattice constant must not exceed 1e5 Angstrom");
        const MonochromatorAngles a = monochromator_angles(r);
        if (!(a.sinth <= 1.0f)) line4_error(" the monochromator reflection cannot reflect this wavelength");
        // The band runs from lambda (1 - dl/l / 2) to lambda (1 + dl/l / 2); at a
        // relative width of 2 its short end reaches 0 and the Ewald radius 1/lambda
        // becomes infinite.  Real bands are below 1e-2; a width of 1 or more is a
        // typing error (see the check after line 5 for the divergence).
        if (!(std::fabs(a.dwmono) < 1.0f))
            line4_error(" the Darwin width of the monochromator reflection gives a relative band width of 1 or more");
        return r;
    }
    r.beam = Job::Beam::wavelengths;
    std::array<float, 6>& w = r.wavelengths;
    if (fio::read_list(line, {w[0], w[1], w[2], w[3], w[4], w[5]}) != 0) line4_error();
    const std::array<float, 6> o = ordered_wavelengths(r);
    if (!(o[0] > 0.0f)) line4_error(" both wavelengths must be positive");
    // The band of a line runs from lambda (1 - dl/l / 2) to lambda (1 + dl/l / 2):
    // a relative width of 2 puts its short end at 0 (infinite Ewald radius),
    // a negative one turns the band inside out.  Real lines are below 1e-2
    // wide, so [0, 1) only catches typing errors.
    if (!(o[1] >= 0.0f && o[1] < 1.0f && o[4] >= 0.0f && o[4] < 1.0f))
        line4_error(" the relative band widths dl/l must lie in [0, 1)");
    return r;
}

void check_band_width(const Job::Radiation& r, float divp) {
    if (r.beam != Job::Beam::synchrotron) return;
    // As for the other wavelengths, a relative band width of 1 or more has
    // no short end (a divergence of degrees at a glancing monochromator angle).
    if (!(synchrotron_band_width(monochromator_angles(r), divp) < 1.0f)) {
        throw Stop{{"", "", "read-error in the fifth line of the input-file",
                    " the divergence through the monochromator gives a relative band width of 1 or more"}};
    }
}

void radiation_set_up(intensity_data& s) {
    const Job::Radiation& line = s.job.radiation;
    Radiation r;
    switch (line.beam) {
        case Job::Beam::Cu: tube(r, kTubes[0]); break;
        case Job::Beam::Mo: tube(r, kTubes[1]); break;
        case Job::Beam::Ag: tube(r, kTubes[2]); break;
        case Job::Beam::synchrotron: synchrotron(r, line, s.job.divergence[0]); break;
        case Job::Beam::wavelengths: other_wavelengths(r, line); break;
    }
    r.divp = s.job.divergence[0];
    r.divn = s.job.divergence[1];
    s.radiation = r;
}

void wavelength_band(intensity_data& s) {
    s.radiation.hw1 = 0.5f * s.radiation.alam * s.radiation.dll1;
    s.radiation.wlmin = s.radiation.alam - s.radiation.hw1;
    if (s.radiation.source() == Source::tube) {
        s.radiation.hw2 = 0.5f * s.radiation.alam2 * s.radiation.dll2;
        s.radiation.wlmax = s.radiation.alam2 + s.radiation.hw2;
    } else {
        s.radiation.wlmax = s.radiation.alam + s.radiation.hw1;
        s.radiation.hw1 = 0.0f;
        s.radiation.hw2 = 0.0f;
    }
}

void ewald_test(intensity_data& s) {
    const float x = s.primary.stlp * s.radiation.alam;
    if (x > 1.0f)
        throw Stop{{"", "", "", " The wavelength is to large",
                    " the primary reflection is outside of the Ewald-sphere !!"}};
}

void primary_structure_factor(intensity_data& s) {
    if (s.primary.fprim == 0.0f) {
        const sf_value f = fcalc1(s.sf, s.fcw, s.primary.ihp, s.primary.ikp, s.primary.ilp, s.primary.stlp);
        s.primary.fprim = f.f;
        s.primary.phrad = f.phase;
    }
    if (s.primary.fprim < 0.001f) {
        s.primary.phrad = 0.0f;
        s.primary.phprim = 0.0f;
    } else {
        s.primary.phprim = s.primary.phrad * kRadDeg;
    }

    if (s.primary.fprim > 2.0f) {
        static const char* const box[] = {
            "****************************************************************************",
            "****************************************************************************",
            "**                                                                        **",
            "**    The structure factor of the primary reflection is larger than 2!    **",
            "**    This part of ZELKA-xx is in work!                                   **",
            "**    Only provisional results are obtained!                              **",
            "**    Calculation without interference term, (nnn = 0) is recommended!    **",
            "**                                                                        **",
            "**                                                                        **",
            "****************************************************************************",
            "****************************************************************************",
        };
        put(s, "");
        put(s, "");
        for (const char* line : box) put(s, line);
        put(s, "");
        put(s, "");
        s.primary.provisional = true;  // the plot's title says so
    }

    // classical electron radius times wavelength per cell volume (1/cm)
    s.radiation.relv = s.radiation.alam * 2.817938f * (1.0f / s.cell.volume()) * 1000.0f;
}

}  // namespace zelka
