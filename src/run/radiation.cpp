// Radiation set-up: job line 4 into the radiation constants, the
// synchrotron band width after line 5, the wavelength band, the Ewald-sphere
// test and the structure factor of the primary reflection.
#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>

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
    float alam, dll1, alam2, dll2, wt1, wt2, fatt, cmon;
};
constexpr TubeLine kTubes[] = {
    {"Cu", 1.540598f, 0.000306f, 1.544426f, 0.000413f, 1.0f, 0.5f, 12.179f, 0.89423f},
    {"Mo", 0.7093f, 0.00041f, 0.71359f, 0.00045f, 1.0f, 0.5f, 16.68f, 0.97749f},
    {"Ag", 0.55942f, 0.00048f, 0.563811f, 0.00052f, 1.0f, 0.5f, 13.95f, 0.986f},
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
    r.isyn = 0;
}

void synchrotron(Radiation& r, const std::string& line4) {
    int isyn = 0;
    float alam = 0, amono = 0, fmono = 0;
    int ihm = 0, ikm = 0, ilm = 0;
    if (fio::read_list(line4, {isyn, alam, amono, ihm, ikm, ilm, fmono}) != 0) line4_error();
    r.isyn = isyn;
    r.alam = alam;
    r.amono = amono;
    r.ihm = ihm;
    r.ikm = ikm;
    r.ilm = ilm;
    r.fmono = fmono;
    if (!(alam > 0.0f)) line4_error(" the wavelength must be positive");
    if (!(amono > 0.0f) || (ihm == 0 && ikm == 0 && ilm == 0))
        line4_error(" the monochromator needs a positive lattice constant and a reflection h k l");
    // Monochromator crystals have lattice constants of a few Angstrom,
    // multilayers periods up to some hundred; beyond 1e5 A the cube in the
    // Darwin width and the squared reciprocal spacing leave the float range.
    if (!(amono <= 1.0e5f)) line4_error(" the monochromator lattice constant must not exceed 1e5 Angstrom");

    r.gew1 = 1.0f;
    r.fatt = 1.0f;
    r.cmon = 1.0f;
    r.ai0 = (alam == 1.275f) ? 1.1e10f : 1.0e10f;
    // reciprocal spacing of the monochromator reflection (the index sum in
    // 64 bits: indices typed by mistake must not overflow it)
    const long long hkl2 = 1LL * ihm * ihm + 1LL * ikm * ikm + 1LL * ilm * ilm;
    const float q = std::sqrt(float(hkl2)) / amono;
    const float sinth = alam * q * 0.5f;
    if (!(sinth <= 1.0f))
        line4_error(" the monochromator reflection cannot reflect this wavelength");
    r.thmono = std::asin(sinth);
    // relative Darwin width 2 r_e F d^2 / a^3 (r_e in Angstrom)
    r.dwmono = (2.0f / (amono * amono * amono)) * 1000.0f * fmono * 2.817938f / (1.0e8f * (q * q));
    // The band runs from lambda (1 - dl/l / 2) to lambda (1 + dl/l / 2); at a
    // relative width of 2 its short end reaches 0 and the Ewald radius 1/lambda
    // becomes infinite.  Real bands are below 1e-2; a width of 1 or more is a
    // typing error (see the check after line 5 for the divergence).
    if (!(std::fabs(r.dwmono) < 1.0f))
        line4_error(" the Darwin width of the monochromator reflection gives a relative band width of 1 or more");
    r.polarisation = (isyn == 1) ? Polarisation::plus : Polarisation::minus;
    r.radc = "dl";
}

void other_wavelengths(Radiation& r, const std::string& line4) {
    float l1 = 0, d1 = 0, w1 = 0, l2 = 0, d2 = 0, w2 = 0;
    if (fio::read_list(line4, {l1, d1, w1, l2, d2, w2}) != 0) line4_error();
    if (l1 > l2) {  // line 1 is the shorter wavelength
        std::swap(l1, l2);
        std::swap(d1, d2);
        std::swap(w1, w2);
    }
    r.alam = l1;
    r.dll1 = d1;
    r.gew1 = w1;
    r.alam2 = l2;
    r.dll2 = d2;
    r.gew2 = w2;
    if (!(l1 > 0.0f)) line4_error(" both wavelengths must be positive");
    // The band of a line runs from lambda (1 - dl/l / 2) to lambda (1 + dl/l / 2):
    // a relative width of 2 puts its short end at 0 (infinite Ewald radius),
    // a negative one turns the band inside out.  Real lines are below 1e-2
    // wide, so [0, 1) only catches typing errors.
    if (!(d1 >= 0.0f && d1 < 1.0f && d2 >= 0.0f && d2 < 1.0f))
        line4_error(" the relative band widths dl/l must lie in [0, 1)");
    r.radc = "dl";
    r.fatt = 1.0f;
    r.cmon = 1.0f;
    r.ai0 = 2.0e9f;
    r.polarisation = Polarisation::none;
    r.isyn = 0;
}

}  // namespace

void radiation_from_line4(intensity_data& s) {
    if (s.line4.size() < 72) s.line4.resize(72, ' ');
    const std::string code = s.line4.substr(0, 2);
    Radiation r;
    const TubeLine* t = std::find_if(std::begin(kTubes), std::end(kTubes), [&](const TubeLine& x) { return code == x.code; });
    if (t != std::end(kTubes))
        tube(r, *t);
    else if (code == "1 " || code == "2 ")
        synchrotron(r, s.line4);
    else
        other_wavelengths(r, s.line4);
    s.radiation = r;
}

void radiation_after_line5(intensity_data& s) {
    if (s.radiation.isyn <= 0) return;
    // divergence parallel to the scattering plane spread through the
    // monochromator, combined in quadrature with its Darwin width
    const float spread = s.divp * 0.0174533f / std::tan(s.radiation.thmono);
    s.radiation.dll1 = std::sqrt(spread * spread + s.radiation.dwmono * s.radiation.dwmono);
    // As for the other wavelengths, a relative band width of 1 or more has
    // no short end (a divergence of degrees at a glancing monochromator angle).
    if (!(s.radiation.dll1 < 1.0f)) {
        throw Stop{{"", "", "read-error in the fifth line of the input-file",
                    " the divergence through the monochromator gives a relative band width of 1 or more"}};
    }
}

void wavelength_band(intensity_data& s) {
    s.radiation.hw1 = 0.5f * s.radiation.alam * s.radiation.dll1;
    s.radiation.wlmin = s.radiation.alam - s.radiation.hw1;
    if (s.radiation.isyn == 0) {
        s.radiation.hw2 = 0.5f * s.radiation.alam2 * s.radiation.dll2;
        s.radiation.wlmax = s.radiation.alam2 + s.radiation.hw2;
    } else {
        s.radiation.wlmax = s.radiation.alam + s.radiation.hw1;
        s.radiation.hw1 = 0.0f;
        s.radiation.hw2 = 0.0f;
    }
}

void ewald_test(intensity_data& s) {
    const float x = s.stlp * s.radiation.alam;
    if (x > 1.0f)
        throw Stop{{"", "", "", " The wavelength is to large",
                    " the primary reflection is outside of the Ewald-sphere !!"}};
}

void primary_structure_factor(intensity_data& s) {
    if (s.fprim == 0.0f) {
        const sf_value f = fcalc1(s.sf, s.fcw, s.ihp, s.ikp, s.ilp, s.stlp);
        s.fprim = f.f;
        s.phrad = f.phase;
    }
    if (s.fprim < 0.001f) {
        s.phrad = 0.0f;
        s.phprim = 0.0f;
    } else {
        s.phprim = s.phrad * 57.29578f;
    }

    if (s.fprim > 2.0f) {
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
        s.provisional = true;  // the plot's title says so
    }

    // classical electron radius times wavelength per cell volume (1/cm)
    s.radiation.relv = s.radiation.alam * 2.817938f * (1.0f / s.cell.volume()) * 1000.0f;
}

}  // namespace zelka
