// Crystal set-up: cell geometry of the direct and reciprocal lattice and
// the crystal part of the listing (lattice, scattering-factor tables, F000,
// atoms, density and absorption).
#include <algorithm>
#include <array>
#include <cmath>
#include <new>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "cryst/angles.hpp"
#include "cryst/cell.hpp"
#include "cryst/fcalc1.hpp"
#include "cryst/mue.hpp"
#include "cryst/species.hpp"
#include "fortran/format.hpp"
#include "listing/listing.hpp"
#include "run/phases.hpp"

namespace zelka {

using fio::F;
using fio::I;
using fio::X;

// Turns the cell constants and primary indices of the job into geometry, builds the
// structure-factor calculator, and writes the crystal listing while filling s.sample. The three
// entry points pass their results on through the shared state s, and input they cannot work with
// ends in a Stop. crystal_report reads s.cell and, when no species lacks f'', also s.sf and s.fcw,
// so cell_geometry and crystal_model_setup have to run before it.
void cell_geometry(intensity_data& s) {
    const std::array<float, 6>& lc = s.job.cell;
    const std::optional<Cell> cell = Cell::from_constants(lc[0], lc[1], lc[2], lc[3], lc[4], lc[5]);
    if (!cell)
        throw Stop{{"", "", "read-error in the third line of the input-file",
                    " the lattice constants do not describe a cell with a volume"}};
    s.cell = *cell;

    // Products evaluated left to right as written: the last digit of dprim
    // depends on it.
    const std::array<float, 3> g = s.cell.reciprocal_metric_times(s.primary.ihp, s.primary.ikp, s.primary.ilp);
    // The metric times the indices gives half of the quadratic form; the dot product with h, k, l
    // below completes it to 1/d squared. For a cubic cell of edge 5 and reflection 2 0 0, g1 is
    // 0.08, q is 0.16, dprim is 2.5 and stlp is 0.2.
    s.primary.g1 = g[0], s.primary.g2 = g[1], s.primary.g3 = g[2];
    const float h = float(s.primary.ihp), k = float(s.primary.ikp), l = float(s.primary.ilp);
    const float q = h * s.primary.g1 + k * s.primary.g2 + l * s.primary.g3;  // squared reciprocal length
    // Indices 0 0 0 give q = 0, which would make dprim infinite. The negated comparison also stops
    // on NaN, which q <= 0 would let through.
    if (!(q > 0.0f))
        throw Stop{{"", "", "read-error in the primary reflection line of the input-file",
                    " the primary reflection 0 0 0 is not a reflection"}};
    s.primary.dprim = 1.0f / std::sqrt(q);
    // Bragg's law: sin(theta)/lambda = 1/(2d).
    s.primary.stlp = 0.5f * std::sqrt(q);
}

void crystal_model_setup(intensity_data& s) {
    try {
        s.sf = StructureFactorCalculator(s.model);
        // The work area comes from the calculator just built, so the two must be replaced together
        // and in this order.
        s.fcw = s.sf.work();
    } catch (const std::bad_alloc&) {
        // Both members are emptied before the Stop, so that no calculator is left without its
        // matching work area.
        s.sf = {};
        s.fcw = {};
        throw Stop{{"", "", " Dynamical array allocation failed", " Number of atoms is to large",
                    " Please contact the author of ZELKA-xx!"}};
    }
}

namespace {

// The species of atom j; the job reader only admits species numbers 1..nsp.
const Species& species_of(const intensity_data& s, int j) {
    // The index is zero-based: the job reader subtracts 1, so species 1 of the input is entry 0
    // and nsp() is already out of range.
    const int n = s.model.atoms[std::size_t(j)].species;
    if (n < 0 || n >= s.model.nsp())
        throw Stop{{"", "", "read-error in the atom parameter lines of the input-file",
                    " the species number of an atom is not one of the chemical-symbol lines"}};
    return s.model.species[std::size_t(n)];
}

void lattice_report(intensity_data& s) {
    put(s, "");
    put(s, "");
    put(s, " Lattice constants input by the user:");
    const Cell& c = s.cell;
    put(s, F(c.a(), 10, 4) + F(c.b(), 10, 4) + F(c.c(), 10, 4) + X(2) + F(c.alpha(), 10, 2) +
               F(c.beta(), 10, 2) + F(c.gamma(), 10, 2));
    put(s, " Volume:" + F(c.volume(), 12, 4));
    put(s, "");
    put(s, " Reciprocal lattice constants:");
    put(s, F(c.ast(), 10, 4) + F(c.bst(), 10, 4) + F(c.cst(), 10, 4) + X(2) + F(c.alpha_star(), 10, 2) +
               F(c.beta_star(), 10, 2) + F(c.gamma_star(), 10, 2));
    // The reciprocal lattice carries no factor 2 pi, so its volume is simply 1/V: 125 gives 0.008.
    put(s, " Reciprocal volume:" + F(1.0f / c.volume(), 12, 6));
}

// Prints the scattering-factor table of every species; returns true when
// some species has no f''.
bool scattering_factor_tables(intensity_data& s) {
    put(s, "");
    put(s, "");
    put(s, " Scattering factor tables: Int. Tables for Crystallography, Vol. C, 219 - 222, 500 - 503");
    bool no_f2 = false;
    for (const Species& sp : s.model.species) {
        // s = 0, 0.05, ... 5.95; from the switch-over value on the high-angle fit
        std::array<float, 120> ff;
        for (int n = 0; n < 120; ++n) ff[n] = f0(sp.f0, float(n) * 0.05f);
        // A single species with f'' exactly 0 is enough to make crystal_report keep the tabulated
        // absorption coefficient.
        if (sp.fpp == 0.0f) no_f2 = true;
        put(s, "");
        // Counts can be fractional because they are sums of occupancies; they are rounded for this
        // line only, and F000 uses the unrounded value.
        put(s, " " + fio::A(sp.symbol, 4) + ":" + I(std::lround(sp.count), 3) +
                   " atoms with atomic number" + I(sp.z, 3));
        put(s, "");
        put(s, " f':" + F(sp.fp, 8, 4) + X(5) + "f'':" + F(sp.fpp, 8, 4));
        put(s, "");
        put(s, " f : (sin(theta)/lambda = 0., 0.1, 0.2, ... 5.9)");
        put(s, "");
        for (int row = 0; row < 6; ++row) {
            std::string line;
            // Every second entry is printed, which gives steps of 0.1: row 5, column 9 takes
            // ff[118], the value at 5.9.
            for (int col = 0; col < 10; ++col) line += F(ff[2 * (10 * row + col)], 7, 3);
            put(s, line);
        }
    }
    return no_f2;
}

void atom_report(intensity_data& s) {
    constexpr float K = 0.05066059f;  // 1 / (2 pi^2)
    put(s, "");
    put(s, " Atomic position and temperature parameters:");
    const float as = s.cell.ast(), bs = s.cell.bst(), cs = s.cell.cst();
    for (int j = 0; j < s.model.nat(); ++j) {
        const Species& sp = species_of(s, j);
        const Atom& atom = s.model.atoms[std::size_t(j)];
        const auto& b = atom.beta;
        // u_ij = beta_ij / (2 pi^2 a*_i a*_j), in the order 11, 22, 33, 12, 13, 23. With beta11 =
        // 0.01 and a* = 0.1, u11 is 0.0507.
        const float u[6] = {K * b[0] / (as * as), K * b[1] / (bs * bs), K * b[2] / (cs * cs),
                            K * b[3] / (as * bs), K * b[4] / (as * cs), K * b[5] / (bs * cs)};
        put(s, "");
        put(s, " " + fio::A(sp.symbol, 4) + F(atom.occupancy, 9, 6) + X(2) + F(atom.x[0], 10, 6) +
                   F(atom.x[1], 10, 6) + F(atom.x[2], 10, 6));
        std::string beta = " beta:", uline = " u   :";
        for (int m = 0; m < 6; ++m) {
            beta += F(b[m], 10, 6);
            uline += F(u[m], 10, 6);
        }
        put(s, beta);
        put(s, uline);
    }
}

}  // namespace

void crystal_report(intensity_data& s) {
    // The crystal is taken as a sphere, and rk is already in cm: a radius of 100 um is 0.01 cm,
    // with a cross-section of 3.14e-4 cm2 and a volume of 4.19e-6 cm3.
    s.sample.qcs = kPi * s.sample.rk * s.sample.rk;
    s.sample.vsam = 4.1887903f * s.sample.rk * s.sample.rk * s.sample.rk;

    lattice_report(s);
    const bool no_f2 = scattering_factor_tables(s);

    s.sample.f000 = 0.0f;
    // Only the f0 values at zero angle are summed, without f' and f''.
    for (const Species& sp : s.model.species) s.sample.f000 += sp.count * f0(sp.f0, 0.0f);
    put(s, "");
    put(s, " F000:" + F(s.sample.f000, 8, 2));

    atom_report(s);

    // the cell contents of species 1..nsp
    std::vector<int> z;
    std::vector<float> count;
    for (const Species& sp : s.model.species) {
        if (!has_absorption_constants(sp.z))
            put(s, " The linear absorption coefficient cannot be calculated for the atomic number " + I(sp.z, 3));
        // Entry i of z and of count must describe the same species, so both grow in the same pass.
        z.push_back(sp.z);
        count.push_back(sp.count);
    }
    const mue_result mu = mue(z, count, s.radiation.alam, s.cell.volume());
    s.sample.amu = mu.amu;
    s.sample.dens = mu.dens;
    // cm -1 times cm leaves a plain number: 50 cm -1 at a radius of 0.01 cm gives 0.5.
    s.sample.amur = s.sample.amu * s.sample.rk;
    put(s, "");
    put(s, "");
    put(s, " Density                                               :" + F(s.sample.dens, 10, 3) +
               " g/cm -3");
    put(s, " Linear absorption coefficient (I.T., 1962, III, 157ff):" + F(s.sample.amu, 10, 3) +
               " cm -1");

    // This block only prints and leaves amur as it is. At a radius of 0.01 cm the limit
    // corresponds to 3150 cm -1.
    if (s.sample.amur > 31.5f) {
        put(s, "");
        put(s, "");
        put(s, " mue*radius is greater than 31.5,");
        put(s, " the absorption factor cannot be calculated");
        put(s, " the absorption factor is set to 1.");
        put(s, "");
        put(s, "");
    }

    if (!no_f2) {
        // total f'' of the cell from the imaginary part of F(000)
        s.sample.amu = 2.0f * s.radiation.relv * fcalc1(s.sf, s.fcw, 0, 0, 0, 0.0f).b;
        // amur has to follow the new amu, or the two would describe different absorption.
        s.sample.amur = s.sample.amu * s.sample.rk;
        put(s, " Linear absorption coefficient (dispersion correction) :" + F(s.sample.amu, 10, 3) +
                   " cm -1");
        put(s, "");
        put(s, "");
    }
}

}  // namespace zelka
