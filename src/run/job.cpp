// The job file: read top to bottom into a Job, every line checked; the
// run's reading on top of it echoes the title, creates the plot file after
// line 2, writes the space-group report, echoes the matrix, and then sets
// the run's members from the Job and allocates the crystal and scan arrays.
//
// Every failure stops the run through Stop with the lines of its message.
// A read-error message comes after two empty lines and names the job line;
// checks of our own (values no later phase can work with) use the same
// message followed by one line that says why.
#include "run/job.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <initializer_list>
#include <iterator>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cryst/angles.hpp"
#include "cryst/bravai.hpp"
#include "cryst/cell.hpp"
#include "cryst/species.hpp"
#include "fortran/format.hpp"
#include "fortran/input.hpp"
#include "io/output_file.hpp"
#include "io/paths.hpp"
#include "listing/listing.hpp"
#include "plot/plot_format.hpp"
#include "run/phases.hpp"
#include "run/raumgr.hpp"

namespace zelka {

namespace {


// Largest job the arrays are created for.  Beyond these sizes the
// allocation is reported as failed instead of being attempted: the atom
// arrays take 4*nat entries, the species arrays 121+ reals per species,
// the scan arrays two reals per step.
constexpr long long kMaxAtoms = 100000;
constexpr long long kMaxSpecies = 10000;
constexpr long long kMaxSteps = 10000000;

// Bounds on job values that only a typing error reaches.  Each lies far
// beyond every real crystal and well below the point where the products of
// the later phases overflow a float (and the listing fills with NaN):
// (Cell lengths are bounded by the event search, which stops the run with
// a line-3 message when the cell is too large to search.)
// - crystal radius: 1e6 um (one metre); real crystals are below 1e4 um.
//   The sample volume grows as the cube of the radius; at 1e7 um the scan
//   intensities overflow.
// - |f'|, |f''|: at an absorption edge f' reaches about -30 and f'' some
//   tens of electrons (about 100 at the M edges of the actinides); 1e3.
// - |occupancy|: the occupancy carries site occupancy times site/general
//   multiplicity, at most 1 for a real structure; 1e3.  At 1e6 the
//   extinction and intensity products break down (I-prim 0, NaN further on).
// - fractional coordinates: taken modulo one cell; beyond 1e3 a typing
//   error, and the phase 2 pi h x loses its precision in single precision.
// - |F| of a given primary reflection: no |F| exceeds F(000), and F(000)
//   of a cell the event search handles in reasonable time (edges of about
//   100 A, 1e6 A**3 at some 0.5 electrons per A**3) is below 1e6 electrons;
//   by 1e9 the intensities come out 0, and by 1e18 NaN.
constexpr float kMaxCrystalRadius = 1.0e6f;    // um
constexpr float kMaxDispersion = 1.0e3f;       // electrons
constexpr float kMaxOccupancy = 1.0e3f;
constexpr float kMaxCoordinate = 1.0e3f;       // cell edges
constexpr float kMaxPrimaryF = 1.0e6f;         // electrons

// Limits of the line buffer of the symmetry block (see BlockText).
constexpr std::size_t kMaxSymmetryText = 4u << 20;
constexpr int kMaxSymmetryLines = 2 + 12 * 24 + 16;

[[noreturn]] void read_error(const std::string& which, const std::string& why = {}) {
    std::vector<std::string> lines{"", "", "read-error in the " + which + " of the input-file"};
    if (!why.empty()) lines.push_back(why);
    throw Stop{std::move(lines)};
}

// Integer without leading blanks, for the explanation lines.
std::string num(long long v) { return std::to_string(v); }

// A text line of the job without its trailing blanks.
std::string trimmed(std::string_view line) { return std::string(fio::rtrim(line)); }

[[noreturn]] void crystal_allocation_failed() {
    throw Stop{{"", "", " Dynamical array allocation failed", " Number of atoms is to large",
                " Please contact the author of ZELKA-xx!"}};
}

[[noreturn]] void scan_allocation_failed() {
    throw Stop{{"", "", " Dynamical array allocation failed", " Number of steps = (psie - psia)*zsw is to large",
                " Please reduce the number of steps in your input file!"}};
}

// ------------------------------------------------------------------ line 3
void check_cell(const std::array<float, 6>& cell) {
    const char* which = "third line";
    if (!(cell[0] > 0 && cell[1] > 0 && cell[2] > 0)) read_error(which, " The cell lengths a, b, c must be positive");
    for (int i = 3; i < 6; ++i) {
        if (!(cell[i] > 0 && cell[i] < 180)) read_error(which, " The cell angles must lie between 0 and 180 degrees");
    }
    if (!(cell_trig_degrees(cell[3], cell[4], cell[5]).w2 > 1e-12)) {
        read_error(which, " The cell angles do not form a cell (volume zero or imaginary)");
    }
}

// ------------------------------------------------------------------ line 5
// The beam and crystal values enter the intensity model as lengths and
// angular widths: a negative one gives negative volumes and widths, and
// the mosaic block radius is divided by.
void check_beam_and_crystal(const Job& job) {
    const char* which = "fifth line";
    if (!(job.divergence[0] >= 0 && job.divergence[1] >= 0 && job.mosaic >= 0)) {
        read_error(which, " The divergences and the mosaic spread must not be negative");
    }
    const float rk = job.crystal_radius * 0.0001f;  // cm, as the run keeps it
    if (!(rk >= 0)) read_error(which, " The crystal radius must not be negative");
    if (!(rk <= kMaxCrystalRadius * 0.0001f)) read_error(which, " The crystal radius must not exceed 1e6 micrometres");
    if (!(job.block_radius > 0)) read_error(which, " The mosaic block radius must be greater than 0");
}

// ------------------------------------------------------------------ line 6
void check_psi_range(const Job& job) {
    const float psia = job.psi[0], psie = job.psi[1];
    if (job.radiation.beam != Job::Beam::synchrotron) {
        if (!(psia >= -180.0f && psie <= 180.0f)) {
            throw Stop{{"", " Psi-range is out of -180. to 180."}};
        }
    } else {
        const bool full = psia >= 0.0f && psie <= 360.0f;
        const bool half = psia >= -180.0f && psie <= 180.0f;
        if (!(full || half)) {
            throw Stop{{"", " Psi-range is out of 0. to 360.", "", "                        or", "",
                        "                  -180. to 180."}};
        }
    }
    if (psie < psia) read_error("sixth line", " The end of the psi-range (psie) is smaller than its start (psia)");
    if (job.steps_per_degree == 0.0f) read_error("sixth line", " The number of steps per degree (zsw) is 0");
}


// ------------------------------------------------------------------ symmetry block
//
// The block is one free-format list: icent, ns, then 12 numbers per
// operator.  Its length depends on its own second item, and ns must be
// tested before any operator is stored.  The lines of the block are
// therefore collected (as a list-directed read would take them: blank
// lines carry nothing, every other line at least one item) and the list is
// read from the collected text, first up to ns, then completely.  Each
// attempt that runs out of text takes the next line; so the read ends on
// the same line as one read from the stream would.

using OpsReader = int (*)(std::string_view, int&, int&, float*);

template <std::size_t... I>
int read_ops_impl(std::string_view text, int& icent, int& ns, float* v, std::index_sequence<I...>) {
    return fio::read_list(text, {fio::ListItem(icent), fio::ListItem(ns), fio::ListItem(v[I])...});
}

template <std::size_t K>
int read_ops(std::string_view text, int& icent, int& ns, float* v) {
    return read_ops_impl(text, icent, ns, v, std::make_index_sequence<12 * K>{});
}

template <std::size_t... K>
constexpr std::array<OpsReader, sizeof...(K)> make_ops_readers(std::index_sequence<K...>) {
    return {&read_ops<K + 1>...};
}

constexpr auto kOpsReaders = make_ops_readers(std::make_index_sequence<24>{});

class BlockText {
public:
    explicit BlockText(std::istream& in) : in_(in) {}
    const std::string& text() const { return text_; }
    // Appends the next line that is not blank; false at end of input or
    // when the block grows beyond any sensible size.
    bool more() {
        std::string line;
        for (;;) {
            line.clear();
            int ch;
            bool any = false;
            while ((ch = in_.get()) != std::char_traits<char>::eof() && ch != '\n') {
                if (line.size() < kMaxSymmetryText) line.push_back(static_cast<char>(ch));
                any = true;
            }
            if (!any && ch == std::char_traits<char>::eof()) return false;
            if (line.find_first_not_of(" \t\r") == std::string::npos) {
                if (ch == std::char_traits<char>::eof()) return false;
                continue;
            }
            if (++lines_ > kMaxSymmetryLines || text_.size() + line.size() >= kMaxSymmetryText) return false;
            text_ += ' ';
            text_ += line;
            return true;
        }
    }

private:
    std::istream& in_;
    std::string text_;
    int lines_ = 0;
};


Job::Operators read_symmetry_block(std::istream& in) {
    const std::string which = "symmetry information lines";
    BlockText block(in);
    int icent = 0, ns = 0, ios = 0;
    for (;;) {
        icent = 0;
        ns = 0;
        ios = fio::read_list(block.text(), {icent, ns});
        if (ios == 0) break;
        if (ios > 0 || !block.more()) read_error(which);
    }
    if (ns > 24) {
        throw Stop{{" The number of symmetry lines is to large", " ( ns <= 24)"}};
    }
    if (ns < 1) read_error(which, " The number of symmetry lines (ns) must be at least 1");
    if (icent != 1 && icent != 2) {
        read_error(which, " icent must be 1 (centrosymmetric) or 2 (non-centrosymmetric)");
    }

    // A null value leaves a number 0.
    std::array<float, 12 * 24> v{};
    for (;;) {
        int icent2 = 0, ns2 = 0;
        v.fill(0.0f);
        ios = kOpsReaders[ns - 1](block.text(), icent2, ns2, v.data());
        if (ios == 0) break;
        if (ios > 0 || !block.more()) read_error(which);
    }

    // x' = rs x + ts maps the lattice onto itself only with coefficients
    // 0, +1 and -1; any other value is a typing error in the block.
    for (int k = 0; k < ns; ++k) {
        for (int j = 0; j < 3; ++j) {
            for (int m = 0; m < 3; ++m) {
                const float r = v[12 * k + 4 * j + 1 + m];
                if (r != 0.0f && r != 1.0f && r != -1.0f) {
                    read_error(which, " The coefficients of x, y, z in operator " + num(k + 1) + " must be 0, 1 or -1");
                }
            }
        }
    }

    Job::Operators block_ops;
    block_ops.centrosymmetric = icent == 1;
    block_ops.ops.resize(static_cast<std::size_t>(ns));
    for (int k = 0; k < ns; ++k) {
        Job::Operator& op = block_ops.ops[static_cast<std::size_t>(k)];
        for (int j = 0; j < 3; ++j) {
            op.t[j] = v[12 * k + 4 * j];
            for (int m = 0; m < 3; ++m) op.r[j][m] = v[12 * k + 4 * j + 1 + m];
        }
    }
    return block_ops;
}

// ------------------------------------------------------------------ species and atoms
}  // namespace

std::vector<std::string> unknown_species_message(const std::string& symbol) {
    return {" The chemical symbol: " + fio::pad(symbol, 4) + " does not correspond to an atom/ion name",
            " given in the Table 6.1.1.4 of the International Tables for Crystallography,", " Vol. C, p. 500 - 502"};
}

namespace {

Job::Species read_species_line(std::istream& in, int i) {
    std::string line;
    Job::Species sp;
    int ios = fio::read_text(in, 24, line);
    if (ios == 0) {
        sp.symbol = trimmed(line.substr(0, 4));
        if (!fio::read_fixed(line, 5, 10, 4, sp.fp) || !fio::read_fixed(line, 15, 10, 4, sp.fpp)) ios = 1;
    }
    if (ios != 0) read_error("chemical symbol lines");
    if (!(std::fabs(sp.fp) <= kMaxDispersion && std::fabs(sp.fpp) <= kMaxDispersion)) {
        read_error("chemical symbol lines", " f' and f'' of species " + num(i + 1) + " must lie between -1000 and 1000");
    }
    if (!upform(line.substr(0, 4), "dl")) throw Stop{unknown_species_message(line.substr(0, 4))};
    return sp;
}

// The temperature tensor of an atom as mean-square displacements.  With
// U_ij = beta_ij / (2 pi^2 a*_i a*_j) and the Cartesian tensor
// U_c = A N U N A^T (A the direct axes as columns, N = diag(a*, b*, c*)), the
// reciprocal lengths cancel: U_c = A beta A^T / (2 pi^2), so only the direct
// cell of line 3 is needed.  The exponent of the temperature factor along a
// scattering vector q is -2 pi^2 q^T U_c q: a negative eigenvalue of U_c
// makes the factor grow as exp(+2 pi^2 |u| q^2) instead of falling off.
// Refinements give slightly negative displacements (a B of -1 to -2 A**2 for
// light atoms), so only a smallest eigenvalue below -0.05 A**2 (B = 8 pi^2 U
// = -3.9 A**2) stops the run: that is far outside any refinement, and up to
// it the factor stays below exp(2 pi^2 0.05 (2/lambda)^2): 5 for Cu K-alpha,
// 50 for Mo K-alpha, and within the float range down to 0.21 A; a tensor
// such as beta13 = 15 in a 5 A cell (eigenvalue -22 A**2) overflows it
// already at low angles.  The test is
// "U_c + 0.05 is positive definite" by its leading principal minors.
bool displacements_sound(const std::array<float, 6>& cell, const std::array<float, 6>& b) {
    constexpr double kMinEigen = -0.05;       // A**2, see above
    constexpr double kTwoPiSq = 19.739208802178716;  // 2 pi^2
    const cell_trig<double> t = cell_trig_degrees(cell[3], cell[4], cell[5]);
    const double ca = t.ca, cb = t.cb, cg = t.cg, sg = t.sg;
    const double w = std::sqrt(std::max(0.0, t.w2));
    const double a = cell[0], bl = cell[1], c = cell[2];
    // columns: a = (a, 0, 0), b = (b cg, b sg, 0), c = (c cb, c (ca - cb cg)/sg, c w/sg)
    const double A[3][3] = {{a, bl * cg, c * cb}, {0, bl * sg, c * (ca - cb * cg) / sg}, {0, 0, c * w / sg}};
    const double B[3][3] = {{b[0], b[3], b[4]}, {b[3], b[1], b[5]}, {b[4], b[5], b[2]}};
    double AB[3][3] = {}, U[3][3] = {};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            for (int k = 0; k < 3; ++k) AB[i][j] += A[i][k] * B[k][j];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) U[i][j] += AB[i][k] * A[j][k];
            U[i][j] /= kTwoPiSq;
        }
    for (int i = 0; i < 3; ++i) U[i][i] -= kMinEigen;
    const double m1 = U[0][0];
    const double m2 = U[0][0] * U[1][1] - U[0][1] * U[1][0];
    const double m3 = U[0][0] * (U[1][1] * U[2][2] - U[1][2] * U[2][1]) - U[0][1] * (U[1][0] * U[2][2] - U[1][2] * U[2][0]) +
                      U[0][2] * (U[1][0] * U[2][1] - U[1][1] * U[2][0]);
    return m1 > 0 && m2 > 0 && m3 > 0;  // false for NaN as well
}

Job::Atom read_atom(std::istream& in, const Job& job, int j) {
    const std::string which = "atom parameter lines";
    const int nsp = static_cast<int>(job.species.size());
    float fnr = 0;
    Job::Atom atom;
    auto& x = atom.xyz;
    auto& b = atom.beta;
    const int ios = fio::read_list(in, {fnr, atom.occupancy, x[0], x[1], x[2], b[0], b[1], b[2], b[3], b[4], b[5]});
    if (ios != 0) read_error(which);
    // The integer part of the species number indexes the species;
    // outside 1..nsp there is no species to take it from.
    if (!(fnr >= 1.0f && fnr < static_cast<float>(nsp) + 1.0f)) {
        read_error(which, " The species number of atom " + num(j + 1) + " is not between 1 and " + num(nsp));
    }
    atom.species = static_cast<int>(fnr) - 1;
    atom.counted = fnr == static_cast<float>(atom.species + 1);
    if (!(std::fabs(atom.occupancy) <= kMaxOccupancy)) {
        read_error(which, " The occupancy of atom " + num(j + 1) + " must lie between -1000 and 1000");
    }
    if (!(std::fabs(x[0]) <= kMaxCoordinate && std::fabs(x[1]) <= kMaxCoordinate && std::fabs(x[2]) <= kMaxCoordinate)) {
        read_error(which, " The coordinates of atom " + num(j + 1) + " must lie between -1000 and 1000");
    }
    if (!displacements_sound(job.cell, b)) {
        read_error(which, " The temperature parameters of atom " + num(j + 1) +
                              " give a mean-square displacement below -0.05 A**2 (not positive definite)");
    }
    return atom;
}

// ------------------------------------------------------------------ primary reflection
void read_primary(std::istream& in, Job& job) {
    const std::string which = "primary reflection line";
    auto& p = job.primary;
    const int ios = fio::read_list(in, {p[0], p[1], p[2], job.primary_f, job.primary_phase, job.psi_average[0], job.psi_average[1]});
    if (ios != 0) read_error(which);
    if (!(std::fabs(job.primary_f) <= kMaxPrimaryF)) read_error(which, " |F| of the primary reflection must not exceed 1e6");
}

// ------------------------------------------------------------------ orientation matrix
// Reciprocal constants a*, b*, c*, alpha*, beta*, gamma* of the matrix:
// the reciprocal axes are its columns.
std::array<float, 6> ub_reciprocal_constants(const std::array<float, 9>& m) {
    const std::array<float, 3> A{m[0], m[3], m[6]}, B{m[1], m[4], m[7]}, C{m[2], m[5], m[8]};
    auto dot = [](const std::array<float, 3>& p, const std::array<float, 3>& q) {
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    const float as = std::sqrt(dot(A, A)), bs = std::sqrt(dot(B, B)), cs = std::sqrt(dot(C, C));
    auto angle = [](float cosine) {
        return std::acos(std::clamp(cosine, -1.0f, 1.0f)) * kRadDeg;
    };
    return {as, bs, cs, angle(dot(B, C) / (bs * cs)), angle(dot(A, C) / (as * cs)), angle(dot(A, B) / (as * bs))};
}

// Returns false when the job file ends before the matrix.
bool read_ub_matrix(std::istream& in, Job& job) {
    const std::string which = "ub-matrix lines";
    // Marks the numbers the read has not set, so that a matrix cut short by
    // the end of the file is told from a file that ends before it.
    constexpr float unset = std::numeric_limits<float>::lowest();
    std::array<float, 9> m;
    m.fill(unset);
    const int ios = fio::read_list(in, {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]});
    const bool touched = std::any_of(m.begin(), m.end(), [](float x) { return x != unset; });
    if (ios < 0 && !touched) return false;
    if (ios < 0) read_error(which, " The UB-matrix needs nine numbers; the file ends before");
    if (ios > 0) read_error(which);
    for (float& x : m) {
        if (x == unset) x = 0.0f;  // a null value leaves it 0
    }
    const std::array<float, 6> r = ub_reciprocal_constants(m);
    if (!(r[0] > 0 && r[1] > 0 && r[2] > 0) || !std::isfinite(r[0] * r[1] * r[2])) {
        read_error(which, " A column of the UB-matrix is zero or too large");
    }
    job.ub = m;
    return true;
}

// The measured-file line; ".cal" names no file, and no line is no file.
void read_measured_file_name(std::istream& in, Job& job) {
    std::string line;
    if (fio::read_text(in, 72, line) == 0 && line != fio::pad(".cal", 72)) job.measured = trimmed(line);
}

class NoEcho final : public JobEcho {
public:
    void reached(JobPoint, const Job&) override {}
};

}  // namespace

bool Job::Radiation::operator==(const Radiation& o) const {
    if (beam != o.beam) return false;
    switch (beam) {
        case Beam::synchrotron:
            return polarisation == o.polarisation && wavelength == o.wavelength && monochromator == o.monochromator;
        case Beam::wavelengths: return wavelengths == o.wavelengths;
        default: return true;
    }
}

Job read_job(std::istream& in, JobEcho& echo) {
    Job job;
    std::string line;

    // line 1: title
    if (fio::read_text(in, 80, line) != 0) read_error("first line");
    job.title = trimmed(line);
    echo.reached(JobPoint::title, job);

    // line 2: plot file
    if (fio::read_text(in, 72, line) != 0) read_error("second line");
    job.plot = trimmed(line);
    echo.reached(JobPoint::plot, job);

    // line 3: cell
    auto& c = job.cell;
    if (fio::read_list(in, {c[0], c[1], c[2], c[3], c[4], c[5]}) != 0) read_error("third line");
    check_cell(job.cell);

    // line 4: radiation
    if (fio::read_text(in, 72, line) != 0) read_error("fourth line");
    job.radiation = radiation_line(line);

    // line 5: beam and crystal
    if (fio::read_list(in, {job.divergence[0], job.divergence[1], job.crystal_radius, job.block_radius, job.mosaic}) != 0)
        read_error("fifth line");
    check_beam_and_crystal(job);
    check_band_width(job.radiation, job.divergence[0]);

    // line 6: scan range, thresholds
    if (fio::read_list(in, {job.psi[0], job.psi[1], job.steps_per_degree, job.nnn, job.drumin, job.pmax}) != 0)
        read_error("sixth line");
    check_psi_range(job);

    // line 7: space group, atoms, species
    int nat = 0, nsp = 0;
    if (fio::read_list(in, {job.space_group, nat, nsp}) != 0) read_error("seventh line");
    if (job.space_group < 1) read_error("seventh line", " The space-group number must be at least 1");
    if (nat < 1 || nsp < 1) read_error("seventh line", " The numbers of atoms and of species must be at least 1");
    if (nat > kMaxAtoms || nsp > kMaxSpecies) crystal_allocation_failed();

    try {
        if (job.space_group > 230) job.operators = read_symmetry_block(in);
        echo.reached(JobPoint::symmetry, job);

        job.species.reserve(static_cast<std::size_t>(nsp));
        for (int i = 0; i < nsp; ++i) job.species.push_back(read_species_line(in, i));
        job.atoms.reserve(static_cast<std::size_t>(nat));
        for (int j = 0; j < nat; ++j) job.atoms.push_back(read_atom(in, job, j));
    } catch (const std::bad_alloc&) {
        crystal_allocation_failed();
    }
    read_primary(in, job);

    // optional orientation matrix and measured file
    if (read_ub_matrix(in, job)) {
        echo.reached(JobPoint::ub, job);
        read_measured_file_name(in, job);
    }

    const float steps = (job.psi[1] - job.psi[0]) * std::fabs(job.steps_per_degree);
    if (!(steps >= 0.0f && steps <= static_cast<float>(kMaxSteps))) scan_allocation_failed();

    job.rest.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return job;
}

Job parse_job(std::string_view text) {
    std::istringstream in{std::string(text)};
    NoEcho none;
    return read_job(in, none);
}

// ------------------------------------------------------------------ job text

namespace {

[[noreturn]] void unwritable(const std::string& why) { throw std::invalid_argument("job text: " + why); }

// A real in the shortest form that reads back to the same float.
std::string real_text(float v) {
    if (!std::isfinite(v)) unwritable("a number is not finite");
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// A real in ten columns with a decimal point (a field without one has
// implied decimals), right-aligned.
std::string fixed_field(float v, const std::string& what) {
    std::string t = real_text(v);
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    if (r.ec == std::errc() && r.ptr - buf <= 11) t.assign(buf, r.ptr);  // -0.0005 rather than -5e-04
    const std::size_t mant = t.find_first_of("eE");
    if (t.find('.') == std::string::npos) t.insert(mant == std::string::npos ? t.size() : mant, ".");
    if (t.size() > 10 && (t.rfind("0.", 0) == 0 || t.rfind("-0.", 0) == 0)) t.erase(t.find('0'), 1);
    if (t.size() > 10) unwritable(what + " " + real_text(v) + " does not fit its ten columns");
    return fio::pad("", 10 - t.size()) + t;
}

// A text field of at most n characters on a line of its own.  A field
// that ends with a carriage return gets a blank after it, so that the
// line end is not read as one of a CRLF file.
std::string text_line(const std::string& field, std::size_t n, const std::string& what) {
    if (field.size() > n) unwritable(what + " has more than " + std::to_string(n) + " characters");
    if (field.find('\n') != std::string::npos) unwritable(what + " holds a line break");
    return (!field.empty() && field.back() == '\r') ? field + " \n" : field + "\n";
}

std::string list_line(std::initializer_list<std::string> items) {
    std::string line;
    for (const std::string& item : items) {
        if (!line.empty()) line += ' ';
        line += item;
    }
    return line + "\n";
}

std::string reals(const float* v, std::size_t n) {
    std::string line;
    for (std::size_t i = 0; i < n; ++i) line += (i ? " " : "") + real_text(v[i]);
    return line;
}

std::string radiation_text(const Job::Radiation& r) {
    std::string line;
    switch (r.beam) {
        case Job::Beam::Cu: return "Cu\n";
        case Job::Beam::Mo: return "Mo\n";
        case Job::Beam::Ag: return "Ag\n";
        case Job::Beam::synchrotron: {
            if (r.polarisation != 1 && r.polarisation != -1) unwritable("the polarisation is not +1 or -1");
            const Job::Monochromator& m = r.monochromator;
            line = list_line({r.polarisation > 0 ? "1" : "2", real_text(r.wavelength), real_text(m.a), std::to_string(m.h),
                              std::to_string(m.k), std::to_string(m.l), real_text(m.f)});
            break;
        }
        case Job::Beam::wavelengths:
            line = reals(r.wavelengths.data(), 6) + "\n";
            // a first number "1" or "2" would read as a synchrotron code
            if (line.rfind("1 ", 0) == 0 || line.rfind("2 ", 0) == 0) line.insert(0, " ");
            break;
    }
    if (line.size() > 73) unwritable("the radiation line has more than 72 characters");
    return line;
}

}  // namespace

std::string to_text(const Job& job) {
    std::string t;
    t += text_line(job.title, 80, "the title");
    t += text_line(job.plot, 72, "the plot file name");
    t += reals(job.cell.data(), 6) + "\n";
    t += radiation_text(job.radiation);
    t += list_line({real_text(job.divergence[0]), real_text(job.divergence[1]), real_text(job.crystal_radius),
                    real_text(job.block_radius), real_text(job.mosaic)});
    t += list_line({real_text(job.psi[0]), real_text(job.psi[1]), real_text(job.steps_per_degree), std::to_string(job.nnn),
                    real_text(job.drumin), real_text(job.pmax)});
    t += list_line({std::to_string(job.space_group), std::to_string(job.atoms.size()), std::to_string(job.species.size())});
    if (job.operators.has_value() != (job.space_group > 230))
        unwritable("operators are given exactly for a space-group number above 230");
    if (job.operators) {
        t += list_line({job.operators->centrosymmetric ? "1" : "2", std::to_string(job.operators->ops.size())});
        for (const Job::Operator& op : job.operators->ops) {
            std::string line;
            for (int j = 0; j < 3; ++j) {
                line += (j ? "   " : "") + real_text(op.t[j]);
                for (int m = 0; m < 3; ++m) line += " " + real_text(op.r[j][m]);
            }
            t += line + "\n";
        }
    }
    for (const Job::Species& sp : job.species) {
        if (sp.symbol.size() > 4 || sp.symbol.find('\n') != std::string::npos)
            unwritable("the species symbol '" + sp.symbol + "' has more than 4 characters");
        t += fio::pad(sp.symbol, 4) + fixed_field(sp.fp, "f' of " + sp.symbol) + fixed_field(sp.fpp, "f'' of " + sp.symbol) + "\n";
    }
    for (const Job::Atom& a : job.atoms) {
        std::string number = std::to_string(a.species + 1);
        if (!a.counted) number += ".5";
        t += list_line({number, real_text(a.occupancy), reals(a.xyz.data(), 3), reals(a.beta.data(), 6)});
    }
    t += list_line({std::to_string(job.primary[0]), std::to_string(job.primary[1]), std::to_string(job.primary[2]),
                    real_text(job.primary_f), real_text(job.primary_phase), real_text(job.psi_average[0]),
                    real_text(job.psi_average[1])});
    if (job.ub) {
        for (int r = 0; r < 3; ++r) t += reals(job.ub->data() + 3 * r, 3) + "\n";
    } else if (job.measured || !job.rest.empty()) {
        unwritable("a measured file or the lines after it need the UB-matrix before them");
    }
    if (job.measured) {
        t += text_line(*job.measured, 72, "the measured file name");
    } else if (!job.rest.empty()) {
        t += ".cal\n";
    }
    t += job.rest;
    return t;
}

// ------------------------------------------------------------------ the run's reading

namespace {

// ------------------------------------------------------------------ line 2
void create_plot_file(intensity_data& s) {
    const std::string_view name = fio::rtrim(s.fplot);
    // A name with control characters (a binary line) is never a file name;
    // passing it on would create a file under a truncated name.
    const bool printable = !name.empty() && std::none_of(name.begin(), name.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
    });
    // The extension chooses the format; one this build cannot draw stops
    // here, before a file is made.
    const PlotFormat format = plot_format(name);
    const std::string_view kind = format_name(format);
    if (printable && !format_available(format)) {
        throw Stop{{"", "", fio::X(5) + s.fplot,
                    " " + std::string(kind) + " plots need cairo (Debian libcairo2-dev): this zelka is built without it;",
                    " name a PostScript plot (for example plot.ps), check your input!"}};
    }
    // An existing file is replaced only when it is empty or a plot of that
    // format: a measured scan or a picture named here by mistake is kept.
    io::OutputFile f;
    if (printable) f = io::open_for_replacement(io::in_directory(s.workdir, std::string(name)), replaceable_plot(format));
    if (f.status != io::Opened::replaced) {
        std::vector<std::string> lines{"", "", fio::X(5) + s.fplot,
                                       " there is no such file or directory, or the file is empty,",
                                       " check your input!"};
        if (f.status == io::Opened::kept) {
            lines.push_back(format == PlotFormat::postscript
                                ? " The existing file is not a PostScript plot and is kept unchanged."
                                : " The existing file is not a " + std::string(kind) +
                                      " plot written by ZELKA and is kept unchanged.");
        }
        throw Stop{std::move(lines)};
    }
    s.plotfile = std::move(f.stream);
}

int lattice_multiplicity(char centring) {
    switch (centring) {
        case 'A': case 'B': case 'C': case 'I': return 2;
        case 'F': return 4;
        default: return 1;
    }
}

// The symmetry of the job: the space-group report of the table row, or the
// operator block and its echo.
void symmetry(intensity_data& s, const Job& job) {
    crystal_model& m = s.model;
    m.nsg = job.space_group;
    if (!job.operators) {
        raumgr(s, m.nsg, m.sgsym);
        m.sgsym = fio::pad(m.sgsym, 30);
    } else {
        m.sgsym = fio::pad("P", 30);
        m.icent = job.operators->centrosymmetric ? Centrosymmetry::centric : Centrosymmetry::acentric;
        const std::vector<Job::Operator>& ops = job.operators->ops;
        m.ops.assign(ops.size(), {});
        for (std::size_t k = 0; k < ops.size(); ++k) {
            for (int j = 0; j < 3; ++j) {
                m.ops[k].t[j] = ops[k].t[j];
                // the job reader admits the coefficients 0, +1 and -1 only
                for (int c = 0; c < 3; ++c) m.ops[k].r[j][c] = static_cast<int>(ops[k].r[j][c]);
            }
        }
        // the block as the job writes it (a coefficient -0 is listed so)
        put(s, fio::I(m.ns(), 4) + " symmetry lines:");
        for (const Job::Operator& op : ops) {
            std::string line;
            for (int j = 0; j < 3; ++j) {
                line += fio::X(3) + fio::F(op.t[j], 6, 3);
                for (int c = 0; c < 3; ++c) line += fio::F(op.r[j][c], 4, 0);
            }
            put(s, line);
        }
    }
    m.ilatt = lattice_multiplicity(m.sgsym[0]);
}

void echo_ub(intensity_data& s, const std::array<float, 9>& m) {
    const std::array<float, 6> r = ub_reciprocal_constants(m);
    put(s, "");
    put(s, " UB-matrix:");
    for (int i = 0; i < 3; ++i) {
        put(s, fio::F(m[3 * i], 12, 6) + fio::F(m[3 * i + 1], 12, 6) + fio::F(m[3 * i + 2], 12, 6));
    }
    put(s, "");
    put(s, " Reciprocal lattice constants calculated from the UB-matrix");
    put(s, fio::F(r[0], 10, 4) + fio::F(r[1], 10, 4) + fio::F(r[2], 10, 4) + "  " + fio::F(r[3], 10, 2) +
               fio::F(r[4], 10, 2) + fio::F(r[5], 10, 2));
}

class RunEcho final : public JobEcho {
public:
    explicit RunEcho(intensity_data& s) : s_(s) {}
    void reached(JobPoint point, const Job& job) override {
        switch (point) {
            case JobPoint::title:
                s_.title = fio::pad(job.title, 80);
                put(s_, "");
                put(s_, "");
                put(s_, " " + s_.title);
                put(s_, "");
                break;
            case JobPoint::plot:
                s_.fplot = fio::pad(job.plot, 72);
                create_plot_file(s_);
                break;
            case JobPoint::symmetry: symmetry(s_, job); break;
            case JobPoint::ub: echo_ub(s_, *job.ub); break;
        }
    }

private:
    intensity_data& s_;
};

// The species with their look-up, the atoms with the cell contents per
// species, and the centring copies (room for them taken at once).
void crystal_set_up(intensity_data& s) {
    const Job& job = s.job;
    crystal_model& m = s.model;
    try {
        m.species.assign(job.species.size(), {});
        m.atoms.reserve(4 * job.atoms.size());
        m.atoms.assign(job.atoms.size(), {});
    } catch (const std::bad_alloc&) {
        crystal_allocation_failed();
    } catch (const std::length_error&) {
        crystal_allocation_failed();
    }
    for (std::size_t i = 0; i < job.species.size(); ++i) {
        const Job::Species& line = job.species[i];
        Species& sp = m.species[i];
        sp.symbol = fio::pad(line.symbol, 4);
        sp.fp = line.fp;
        sp.fpp = line.fpp;
        const std::optional<species_lookup> look = upform(sp.symbol, s.radiation.radc);
        if (!look) throw Stop{unknown_species_message(sp.symbol)};
        sp.z = look->z;
        sp.f0 = look->coef;
        if (look->tabulated) {
            sp.fp = look->fp;
            sp.fpp = look->fpp;
        }
    }
    const float share = static_cast<float>(m.ilatt) / static_cast<float>(icent_code(m.icent));
    for (std::size_t j = 0; j < job.atoms.size(); ++j) {
        const Job::Atom& a = job.atoms[j];
        Atom& atom = m.atoms[j];
        atom.species = a.species;
        atom.occupancy = a.occupancy;
        atom.x = a.xyz;
        atom.beta = a.beta;
        // a species number with a fraction counts in no species
        if (a.counted)
            m.species[std::size_t(a.species)].count += share * 2.0f * static_cast<float>(m.ns()) * atom.occupancy;
    }
    bravai(m, m.sgsym);
}

void allocate_scan_arrays(intensity_data& s) {
    s.scan.nstep = fio::nint((s.scan.psie - s.scan.psia) * s.scan.zsw);
    try {
        s.scan.aint.assign(static_cast<std::size_t>(s.scan.nstep) + 1, 0.0f);
        s.measured.aintm.assign(static_cast<std::size_t>(s.scan.nstep) + 1, kNoMeasurement);
    } catch (const std::bad_alloc&) {
        s.scan.aint.clear();
        s.measured.aintm.clear();
        scan_allocation_failed();
    }
}

// The run's members of the job's values (title, plot and symmetry were set
// while it was read).
void job_set_up(intensity_data& s) {
    const Job& job = s.job;
    s.sample.rk = job.crystal_radius * 0.0001f;
    s.sample.rblk = job.block_radius;
    s.sample.amos = job.mosaic;
    radiation_set_up(s);
    s.scan.psia = job.psi[0];
    s.scan.psie = job.psi[1];
    s.scan.zsw0 = job.steps_per_degree;
    s.scan.zsw = std::fabs(job.steps_per_degree);
    s.scan.nnn = job.nnn;
    s.scan.drumin = job.drumin;
    s.scan.drum1 = 0.01f * s.scan.drumin;
    s.scan.pmax = job.pmax;

    crystal_set_up(s);

    s.primary.ihp = job.primary[0], s.primary.ikp = job.primary[1], s.primary.ilp = job.primary[2];
    s.primary.fprim = job.primary_f;
    s.primary.phprim = job.primary_phase;
    s.primary.psi1 = job.psi_average[0];
    s.primary.psi2 = job.psi_average[1];
    s.primary.ip1 = fio::nint((s.primary.psi1 - s.scan.psia) * s.scan.zsw);
    s.primary.ip2 = fio::nint((s.primary.psi2 - s.scan.psia) * s.scan.zsw);
    s.primary.phrad = s.primary.phprim * kDegRad;

    s.scan.iub = job.ub.has_value();
    if (job.ub) s.scan.ub = *job.ub;
    s.measured.imes = job.measured.has_value();
    s.measured.fmess = fio::pad(job.measured ? *job.measured : std::string(".cal"), 72);

    allocate_scan_arrays(s);
}

}  // namespace

void read_job(intensity_data& s) {
    RunEcho echo(s);
    s.job = read_job(*s.iin, echo);
    job_set_up(s);
    s.job_rest.str(s.job.rest);
    s.job_rest.clear();
    s.iin = &s.job_rest;
}

}  // namespace zelka
