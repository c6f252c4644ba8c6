// intensity_data: the one calculation state of a ZELKA run.
//
// One instance per run, created by the entry (or by a test), passed by
// reference to every routine.  Member names are those used throughout the
// program's documentation.  Arrays that the documentation numbers from 1 are
// stored 0-based here: species n lives at index n-1, atom j at j-1, operator
// k at k-1.  The scan arrays aint/aintm are indexed by step i = 0..nstep.
//
// Sections are grouped by the phase that owns (writes) the members; a phase
// may add members of its own to its section.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <string>
#include <vector>

namespace zelka {

// Orderly stop of the run: the message lines to write into the listing
// (an empty string is an empty listing line).  Thrown by any phase, caught
// once in zelka(), which writes the lines and returns the failure status.
struct Stop {
    std::vector<std::string> lines;
};

// Local calendar date/time as the time report needs it.
struct ClockReading {
    int year = 0, month = 0, day = 0;  // calendar date
    int hour = 0, minute = 0, second = 0;
    int millisecond = 0;               // 0..999 within the second
};

struct intensity_data {
    // ---------------------------------------------------------------- control and channels
    std::istream* iin = nullptr;   // job file (standard input)
    std::ostream* iout = nullptr;  // listing (standard output)
    int ios = 0;                   // outcome of the latest job-file read or open
    int ierr = 0;                  // fatal-error flag (species look-up, structure factors)
    int izeit = 0;                 // 0 before the first time report, 1 after
    int isyn = 0;                  // 0 tube, 1/2 synchrotron polarisation +1/-1
    int imes = 0;                  // 1 = a measured file is named
    std::string title = std::string(80, ' ');  // text(80)
    std::string radc = "  ";                   // text(2): "Cu", "Mo", "Ag" or "dl"
    std::string ext = "   ";                   // text(3)

    // The clock of the time report; tests inject a fixed one.  When empty
    // the local system clock is used.
    std::function<ClockReading()> clock;

    // Files of the run, opened once and kept open to the end of the run.
    std::unique_ptr<std::ostream> plotfile;  // PostScript plot (created after job line 2)
    std::unique_ptr<std::istream> mesfile;   // measured scan (read only)
    std::unique_ptr<std::ostream> scanfile;  // calculated scan

    // ---------------------------------------------------------------- time report (zeit)
    int zeit_day0 = 0;     // day0: day of the month at the first report
    int zeit_s0 = 0;       // s0: second of the day at the first report
    float zeit_t0 = 0;     // t0: clock (seconds since midnight, ms resolution) at the first report
    // (zeit may add members here)

    // ---------------------------------------------------------------- job file
    std::string fplot = std::string(72, ' ');  // plot file name, text(72)
    std::string fmess = std::string(72, ' ');  // measured file name, text(72)
    std::string fscan = std::string(72, ' ');  // calculated scan file name, text(72)
    float a = 0, b = 0, c = 0;                 // cell lengths (Angstrom)
    float alpha = 0, beta = 0, gamma = 0;      // cell angles (degrees)
    std::string line4 = std::string(72, ' ');  // radiation line as read, text(72)
    int nsg = 0;                               // space-group number
    std::string sgsym = std::string(30, ' ');  // space-group symbol, text(30)
    int ilatt = 1;                             // lattice points per cell (1, 2, 4)
    float psi1 = 0, psi2 = 0;                  // psi interval of the primary intensity
    int ip1 = 0, ip2 = 0;                      // step indices of that interval
    float phrad = 0;                           // phase of the primary reflection (radians)
    int iub = 0;                               // 1 = orientation matrix read
    std::array<float, 9> ub{};                 // orientation matrix m1..m9, row by row
    int nstep = 0;                             // number of scan steps (grid 0..nstep)
    // (the job reader may add members here)

    // ---------------------------------------------------------------- radiation
    float alam = 0;            // wavelength of line 1 (Angstrom)
    float alam2 = 0;           // wavelength of line 2 (tube K-alpha2, other wavelength 2)
    float dll1 = 0, dll2 = 0;  // relative band widths of lines 1 and 2
    float gew1 = 0, gew2 = 0;  // weights of lines 1 and 2
    float wlmin = 0, wlmax = 0;
    float hw1 = 0, hw2 = 0;
    float relv = 0;
    float fatt = 1.0f;
    float cmon = 1.0f;
    float ai0 = 0;             // incident intensity (counts / cm^2 / s), default per radiation
    float pol = 0;             // degree of linear polarisation: 0 tube, +1/-1 synchrotron
    float amono = 0;           // synchrotron: lattice constant of the cubic monochromator
    int ihm = 0, ikm = 0, ilm = 0;  // synchrotron: monochromator reflection
    float fmono = 0;           // synchrotron: structure factor of that reflection
    float thmono = 0;          // synchrotron: its Bragg angle (radians)
    float dwmono = 0;          // synchrotron: its relative Darwin width
    // (the radiation set-up may add members here)

    // ---------------------------------------------------------------- crystal and symmetry
    int ns = 0;                                    // symmetry operators, 1..24
    int icent = 0;                                 // 1 centrosymmetric, 2 not
    float ts[24][3] = {};                          // ts[k][j]: shift of new coordinate j, operator k
    float rs[24][3][3] = {};                       // rs[k][j][m]: coefficient of old coord m in new coord j
    int nat = 0;                                   // number of atoms
    int nsp = 0;                                   // number of species
    std::vector<std::array<float, 3>> xa;          // fractional coordinates (room for 4*nat)
    std::vector<std::array<float, 6>> bt;          // beta11 beta22 beta33 beta12 beta13 beta23
    std::vector<float> afact;                      // occupancy
    std::vector<float> fnr;                        // species number as written
    std::vector<float> anz;                        // atoms per cell of each species
    std::vector<int> nor;                          // atomic number of each species
    std::vector<std::array<float, 14>> formfa;     // scattering-factor coefficients
    std::vector<float> fjs;                        // f'
    std::vector<float> fj2s;                       // f''
    std::vector<std::string> atn;                  // chemical symbols, text(4)
    std::vector<std::array<float, 121>> ff;        // scattering-factor table of the listing
    float bsum = 0;                                // imaginary part of the last structure factor
    float rk = 0;                                  // crystal radius (cm)
    float qcs = 0;                                 // cross section pi*rk^2 (cm^2)
    float amur = 0;                                // mu*R
    float divp = 0, divn = 0;                      // beam divergence (degrees)
    float rblk = 0;                                // mosaic block radius (micrometres)
    float amos = 0;                                // mosaic spread (degrees)
    // Work storage of the structure-factor routine (fcalc1), kept between
    // calls so that a call allocates nothing.  It is rebuilt whenever the
    // atom list or the species count differ from the copy it was built from.
    struct fcalc1_work {
        int nat = -1, nsp = -1;                    // sizes the storage was built for
        std::vector<std::array<float, 6>> bt;      // copy of bt it was built from
        std::vector<float> fnr;                    // copy of fnr it was built from
        std::vector<int> sp;                       // species index of each atom, -1 = none
        std::vector<int> grp;                      // group of atoms with equal bt
        std::vector<std::array<float, 6>> beta;    // bt of each group
        std::vector<float> tq;                     // temperature factor per group
        std::vector<float> sumc, sums, ff;         // per-atom sums, per-species f
    } fcw;
    // cell geometry (crystal set-up)
    float alr = 0, ber = 0, gar = 0;           // cell angles in radians
    float vol = 0;                             // cell volume V (Angstrom^3)
    float ast = 0, bst = 0, cst = 0;           // a*, b*, c* (1/Angstrom)
    float cosals = 0, cosbes = 0, cosgas = 0;  // cos alpha*, cos beta*, cos gamma*
    float alst = 0, best = 0, gast = 0;        // alpha*, beta*, gamma* (degrees)
    float g1 = 0, g2 = 0, g3 = 0;              // primary reciprocal vector in the direct basis
    float dprim = 0;                           // d-spacing of the primary (Angstrom)
    float stlp = 0;                            // sin(theta)/lambda of the primary
    float amu = 0;                             // linear absorption coefficient (1/cm)
    float dens = 0;                            // density (g/cm^3)
    float f000 = 0;                            // F(000) without dispersion
    float vsam = 0;                            // sample volume 4/3 pi rk^3 (cm^3)
    // (the crystal set-up may add members here)

    // ---------------------------------------------------------------- primary reflection
    int ihp = 0, ikp = 0, ilp = 0;
    float fprim = 0;   // |F| of the primary; 0 in the job = calculate it
    float phprim = 0;  // phase of the primary (degrees)

    // ---------------------------------------------------------------- scan
    float psia = 0, psie = 0;
    float zsw = 0;     // steps per degree, absolute value
    float zsw0 = 0;    // steps per degree as written
    int nnn = 0;       // phase shift interval factor
    float drumin = 0;  // listing threshold
    float drum1 = 0;   // 0.01 * drumin
    float pmax = 0;    // fixed top of the plot's intensity axis
    std::vector<float> aint;   // calculated scan, 0..nstep
    std::vector<float> aintm;  // measured scan, 0..nstep, 1.0e20 = no measurement

    // ---------------------------------------------------------------- measured scan
    int nref = 0;
    float ri0 = 0;
    float bgr = 0;
    float aimax = 0, aimin = 0;
    float aiprm = 0;
    float siprm = 0;
    float simax = 0, simin = 0;
    float psimax = 0, psimin = 0;  // psi of aimax / aimin (degrees)
    float sbgr = 0;                // standard deviation of bgr
    float smaxp = 0, sminp = 0;    // standard deviations of aimax - aiprm and aiprm - aimin
    // (the measured-scan evaluation and the readers may add members here)

    // ---------------------------------------------------------------- simulation and summary
    float psid = 0;                       // psi offset from the orientation matrix (degrees)
    std::array<float, 3> uref{};          // psi reference direction
    float evt[600][6] = {};               // event-curve table for the plot
    int nevl = 0, nevt = 0;
    int ishift = 0;
    float aiprc = 0, acmax = 0, acmin = 0;
    float thprim = 0;
    int nprof = 0;
    float psicmx = 0, psicmn = 0;         // psi of the largest / smallest calculated intensity
    float dpsi = 0;                       // deviation measured - calculated psi (degrees)
    int npass = 0;                        // pass blocks listed (a skipped K-alpha2 pass is not counted)
    // (the simulation may add members here)

    // ---------------------------------------------------------------- extinction table
    float ytab[301][19] = {};  // x = 0..30 in steps of 0.1, theta columns; filled by chuk1
};

}  // namespace zelka
