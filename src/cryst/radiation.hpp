// The radiation of a run and the crystal as a sample: values that the
// set-up computes once from the job and the passes only read.
#pragma once

#include <string>

namespace zelka {

// Linear polarisation of the incident beam: none for tube radiation and
// other wavelengths, +1 or -1 (degree of linear polarisation) for the
// synchrotron beam (codes 1 and 2 of the radiation line).
enum class Polarisation { none, plus, minus };

// The radiation source: a tube (also the other wavelengths of the
// radiation line: a laboratory beam with two lines, unpolarised) or the
// synchrotron beam (one line, polarised).  It chooses the measured-file
// reader, the counting statistics and the passes.
enum class Source { tube, synchrotron };

// The degree of linear polarisation: 0, +1, -1.
constexpr float degree(Polarisation p) {
    return p == Polarisation::plus ? 1.0f : (p == Polarisation::minus ? -1.0f : 0.0f);
}

// The two wavelength lines (K-alpha1 and K-alpha2 of a tube, two other
// wavelengths, or the synchrotron line), their weights, the band of the
// psi-lambda diagram, the beam's divergence and polarisation, and the
// monochromator.
struct Radiation {
    std::string radc = "  ";   // text(2): "Cu", "Mo", "Ag" or "dl" (other wavelengths, synchrotron)
    Polarisation polarisation = Polarisation::none;  // none: tube; plus, minus: synchrotron
    float alam = 0;            // wavelength of line 1 (Angstrom)
    float alam2 = 0;           // wavelength of line 2 (Angstrom; tube K-alpha2, other wavelength 2)
    float dll1 = 0, dll2 = 0;  // relative band widths of lines 1 and 2
    float gew1 = 0, gew2 = 0;  // weights of lines 1 and 2
    float wlmin = 0, wlmax = 0;// band limits of the psi-lambda diagram (Angstrom)
    float hw1 = 0, hw2 = 0;    // half band widths of lines 1 and 2 (Angstrom) in that diagram
    float relv = 0;            // classical electron radius x wavelength / cell volume (1/cm)
    float fatt = 1.0f;         // attenuator factor of the diffractometer
    float cmon = 1.0f;         // polarisation constant of the monochromator
    float ai0 = 0;             // incident intensity (counts / cm^2 / s), default per radiation
    float amono = 0;           // synchrotron: lattice constant of the cubic monochromator (Angstrom)
    int ihm = 0, ikm = 0, ilm = 0;  // synchrotron: monochromator reflection
    float fmono = 0;           // synchrotron: structure factor of that reflection (electrons)
    float thmono = 0;          // synchrotron: its Bragg angle (radians)
    float dwmono = 0;          // synchrotron: its relative Darwin width
    float divp = 0, divn = 0;  // beam divergence parallel and normal to the scattering plane (degrees)

    float pol() const { return degree(polarisation); }  // degree of linear polarisation
    Source source() const { return polarisation == Polarisation::none ? Source::tube : Source::synchrotron; }
};

// The crystal as a sample: size, mosaic structure, absorption.
struct Sample {
    float rk = 0;    // crystal radius (cm; the job gives micrometres)
    float qcs = 0;   // cross section pi rk^2 (cm^2)
    float vsam = 0;  // sample volume 4/3 pi rk^3 (cm^3)
    float rblk = 0;  // mosaic block radius (micrometres)
    float amos = 0;  // mosaic spread (degrees)
    float amu = 0;   // linear absorption coefficient (1/cm)
    float amur = 0;  // mu R
    float dens = 0;  // density (g/cm^3)
    float f000 = 0;  // F(000) without dispersion (electrons)
};

}  // namespace zelka
