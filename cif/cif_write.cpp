// zelka-cif, writing stage: the job text from the crystal lines and the
// scan, beam and file lines.
#include <gemmi/fprime.hpp>
#include <gemmi/unitcell.hpp>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <sstream>

#include "cif_job.hpp"
#include "cif_text.hpp"

namespace zelka::cifjob {

namespace {
// Assembles the job text from the crystal and the scan, beam and file settings. The position of a
// line tells what it means, so the order of the output statements is the format. Checks come
// before the text is built: an unreachable reflection or an overlong title gives just a warning,
// while an unusable plot name ends the stage through fail, which throws. The text is returned as a
// string, and remarks go to the notes stream.
constexpr double kHcEv = 12398.4198;  // h c in eV Angstrom (E = hc / lambda)
}  // namespace

std::string write_job(const JobCrystal& crystal, const JobLines& o, std::ostream& notes) {
    const auto& cp = crystal.cell;
    const JobSymmetry& js = crystal.symmetry;

    // Ewald test of the primary reflection (zelka stops on it).
    const gemmi::UnitCell cell(cp[0], cp[1], cp[2], cp[3], cp[4], cp[5]);
    const double as = cell.ar, bs = cell.br, cs_ = cell.cr;
    const double gs12 = as * bs * cell.cos_gammar, gs13 = as * cs_ * cell.cos_betar, gs23 = bs * cs_ * cell.cos_alphar;
    // q is 1/d^2, so half its root times lambda is sin(theta) by Bragg's law. For a cubic cell of
    // 5.4309 A and 2 2 2, q = 12 / 29.49 = 0.407; the sine is 0.38 at 1.2 A and passes 1 above
    // about 3.14 A.
    const double q = o.h * o.h * as * as + o.k * o.k * bs * bs + o.l * o.l * cs_ * cs_ + 2 * o.h * o.k * gs12 +
                     2 * o.h * o.l * gs13 + 2 * o.k * o.l * gs23;
    if (0.5 * std::sqrt(q) * o.rad.lambda > 1) {
        warning(notes) << "the reflection " << o.h << " " << o.k << " " << o.l << " lies outside the Ewald sphere of "
                       << real(o.rad.lambda, 6) << " A; zelka will stop on it\n";
    }

    // Title and plot file.
    std::string title = o.have_title ? o.title
                                     : crystal.name + ": " + std::to_string(o.h) + " " + std::to_string(o.k) + " " +
                                           std::to_string(o.l) + ", " + o.rad.label + " (zelka-cif)";
    // The title takes one line of the job; a line break left in it would push the lines after it
    // out of place.
    for (char& ch : title)
        if (ch == '\n' || ch == '\r' || ch == '\t') ch = ' ';
    if (title.size() > 80) {
        if (o.have_title) warning(notes) << "the title is cut to 80 characters\n";
        title.resize(80);
    }
    const std::string& plot = o.plot;
    if (trim(plot).empty()) fail("--plot: the plot file needs a name");
    if (plot.size() > 72) fail("--plot: the plot file name is longer than 72 characters");
    if (plot.find_first_of("\n\r") != std::string::npos) fail("--plot: the name holds a line break");

    // The job.
    std::ostringstream job;
    job << title << "\n" << plot << "\n";
    job << real(cp[0], 6) << " " << real(cp[1], 6) << " " << real(cp[2], 6) << " " << real(cp[3], 4) << " "
        << real(cp[4], 4) << " " << real(cp[5], 4) << "\n";
    job << o.rad.line << "\n";
    job << real(o.divp, 6) << " " << real(o.divn, 6) << " " << real(o.radius, 4) << " " << real(o.block, 4) << " "
        << real(o.mosaic, 6) << "\n";
    job << real(o.psia, 4) << " " << real(o.psie, 4) << " " << real(o.steps, 4) << " " << o.nnn << " "
        << real(o.drumin, 6) << " " << real(o.pmax, 6) << "\n";
    // The two counts must agree with the species and atom lines written further down.
    job << js.nsg << " " << crystal.atoms.size() << " " << crystal.species.size() << "\n";
    // Goes with the nsg of 999 set by choose_symmetry. An operator takes one line, with the
    // translation before the rotation row for each axis; a translation of 8 is written as
    // 0.333333333.
    if (js.kind == JobSymmetry::explicit_block) {
        job << js.icent << " " << js.ops.size() << "\n";
        for (const Op& op : js.ops) {
            for (int j = 0; j < 3; ++j) {
                job << (j ? "  " : "") << real(op.tran[j] / 24.0, 9);
                for (int m = 0; m < 3; ++m) job << " " << coefficient(op, j, m);
            }
            job << "\n";
        }
    }
    for (const Species& sp : crystal.species) {
        double fp = 0, fpp = 0;
        if (o.rad.radc == "dl") {
            if (sp.z > 92) {
                warning(notes) << "no f', f'' for " << sp.symbol << " (Z > 92) at this wavelength; 0 written\n";
            } else {
                // The energy is in eV: 1.2 A gives 12398.4198 / 1.2 = 10332. f' is the return
                // value and f'' comes back through the pointer; for any radc other than "dl" both
                // are written as 0.
                fp = gemmi::cromer_liberman(sp.z, kHcEv / o.rad.lambda, &fpp);
            }
        }
        char line[64];
        std::snprintf(line, sizeof line, "%-4s%10.4f%10.4f", sp.symbol.c_str(), fp, fpp);
        job << line << "\n";
    }
    for (const AtomLine& a : crystal.atoms) {
        job << a.species << " " << real(a.occ, 10);
        for (double v : a.x) job << " " << real(v, 8);
        for (double v : a.beta) job << " " << real(v, 9);
        job << "\n";
    }
    job << o.h << " " << o.k << " " << o.l << " 0.0 0.0 " << real(o.psi1, 4) << " " << real(o.psi2, 4) << "\n";
    if (o.have_ub) {
        for (int r = 0; r < 3; ++r)
            job << real(o.ub[3 * r], 9) << " " << real(o.ub[3 * r + 1], 9) << " " << real(o.ub[3 * r + 2], 9) << "\n";
    }
    if (!o.measured.empty()) {
        job << o.measured << "\n";
        // The length test comes first because size() - 3 would wrap around for a name shorter than
        // three characters.
        const bool list = o.measured.size() >= 3 && o.measured.compare(o.measured.size() - 3, 3, "obs") == 0;
        if (o.rad.isyn == 1 && !list) {
            warning(notes) << "the beamline reader reads reference reflections (closed by 999) and a line of eight "
                              "correction constants after the measured-file line; append them to the job\n";
        }
    }
    return job.str();
}

}  // namespace zelka::cifjob
