// zelka-cif: writes a ZELKA job file from a CIF structure and a few options.
//
// Three stages, each usable on its own:
//   read_structure   the CIF into a structure record (cell, symmetry, sites);
//   crystal_lines    the record into the crystal part of the job (symmetry,
//                    species and atom lines);
//   write_job        the job text from that and the scan, beam and file lines.
// job_from_cif runs the three on a set of options (no argument parsing);
// run() is the command-line program around it.
#pragma once
#include <array>
#include <iosfwd>
#include <map>
#include <string>
#include <vector>

#include "cif_symmetry.hpp"

namespace zelka::cifjob {

// Exit statuses of the program.
constexpr int kOk = 0;
constexpr int kBadInput = 2;

// Unusable input or options: the message says why (without the program
// name); nothing is written.
struct Failure {
    std::string message;
};

// ------------------------------------------------------------------ options
struct Radiation {
    std::string line;  // job-file line 4
    std::string radc;  // "Cu", "Mo", "Ag" or "dl"
    int isyn = 0;
    double lambda = 0;  // wavelength used for f', f'' and the Ewald test
    std::string label;  // for the default title
};
// "Cu", "Mo", "Ag", six numbers (other wavelengths) or seven (synchrotron).
Radiation parse_radiation(const std::vector<std::string>& words);

// How the CIF is read.
struct ReadOptions {
    std::string block_name;            // data block; empty: the first with a cell and sites
    std::string setting;               // "1", "2" (origin choice), "H", "R" (axes); empty: from the file
    bool ignore_multiplicity = false;  // write the job although the CIF's multiplicities disagree
    bool nuclear = false;              // a magnetic CIF: its nuclear structure in the parent group
};

// The lines of the job besides the crystal.
struct JobLines {
    bool have_hkl = false;
    int h = 0, k = 0, l = 0;
    bool have_radiation = false;
    Radiation rad;
    double psia = -30, psie = 30, steps = 10;
    int nnn = 0;
    double drumin = 10, pmax = 0;
    double psi1 = -1, psi2 = 1;
    std::string plot, title;  // empty: derived from the CIF's name and block
    bool have_plot = false, have_title = false;
    double divp = 0.1, divn = 0.1, radius = 100, block = 10, mosaic = 0.01;
    bool have_ub = false;
    std::array<double, 9> ub{};  // orientation matrix, row by row
    std::string measured;        // measured-scan file; empty: none (needs the matrix)
};

struct Options {
    std::string cif;
    bool help = false;
    ReadOptions read;
    bool neutral = false;  // species without the charges of the type symbols
    JobLines job;
};

// The command-line arguments (after the program name) as options; throws
// Failure for an unknown or malformed option.
Options parse_options(const std::vector<std::string>& args);
// Throws Failure when the options cannot make a job (no CIF, no reflection,
// a range that zelka refuses).
void check_options(const Options& o);

// ------------------------------------------------------------------ structure record
constexpr double kSiteTolerance = 0.05;        // A: an image this close is the same site
constexpr double kAsWrittenTolerance = 0.002;  // A: the same, for a site kept as written
struct CifSite {
    std::string label;
    std::string type_symbol;  // as the CIF gives it (the label when it gives none)
    std::string element;      // chemical symbol ("O", "Fe", "D")
    int z = 0;                // atomic number
    int charge = 0;           // from the type symbol
    std::array<double, 3> x{};
    double occupancy = 1;
    bool aniso = false;
    std::array<double, 6> u{};  // U11 U22 U33 U12 U13 U23 (A^2), when aniso
    double u_iso = 0;           // A^2; 0 when the CIF gives none
    int multiplicity = 0;       // the CIF's site multiplicity; 0 when not given
    int site_order = 0;         // the CIF's site-symmetry order; 0 when not given
    std::string wyckoff;        // the CIF's Wyckoff letter; empty when not given
    bool as_written = false;    // not moved onto a special position nearby (the CIF's
                                // multiplicity says the site is not on it)
};

struct CifStructure {
    std::string name;              // data block
    std::array<double, 6> cell{};  // a, b, c (A), alpha, beta, gamma (degrees)
    std::vector<Op> group;      // the whole group in the CIF's setting (closure())
    std::vector<CifSite> sites;    // the asymmetric unit
    std::string formula;           // _chemical_formula_sum; empty when not given
    double formula_units = 0;      // _cell_formula_units_Z; 0 when not given
};

// Cell contents per element (symbol -> atoms per cell) of a structure in
// its group: site occupancy x site multiplicity, summed.
std::map<std::string, double> cell_contents(const CifStructure& st);
// Atoms per formula unit of a _chemical_formula_sum ("Al2 O3", "C6H12O6");
// empty when the text cannot be read.
std::map<std::string, double> formula_counts(const std::string& formula);

// Reads the CIF file; notes and warnings go to notes.  Throws Failure.
CifStructure read_structure(const std::string& path, const ReadOptions& ro, std::ostream& notes);

// ------------------------------------------------------------------ crystal lines
struct Species {
    std::string symbol;  // as in the species table, without padding
    int z = 0;
};

struct AtomLine {
    int species = 0;  // 1 for the first species
    double occ = 0;   // site occupancy x site multiplicity / order of the group
    std::array<double, 3> x{};
    std::array<double, 6> beta{};  // beta11 beta22 beta33 beta12 beta13 beta23
};

struct JobCrystal {
    std::string name;  // data block, for the default title
    std::array<double, 6> cell{};
    JobSymmetry symmetry;
    std::vector<Species> species;
    std::vector<AtomLine> atoms;  // the asymmetric unit, then centring copies of an explicit block
};

// Species and atom lines of a structure record.  Throws Failure.
JobCrystal crystal_lines(const CifStructure& st, bool neutral, std::ostream& notes);

// ------------------------------------------------------------------ job text
// The job file; lines.plot must be set.  Throws Failure.
std::string write_job(const JobCrystal& crystal, const JobLines& lines, std::ostream& notes);

// The three stages on checked options: the job text, or Failure with the
// reason.  Notes and warnings go to notes.
std::string job_from_cif(const Options& o, std::ostream& notes);

// Runs the program on the arguments that follow the program name: the job
// file goes to out, messages (errors, warnings, notes) to err.  Returns
// kOk, or kBadInput after a message for unusable arguments or input.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string usage();

}  // namespace zelka::cifjob
