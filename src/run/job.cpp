// The job file: read top to bottom from s.iin, every line checked, with the
// plot file created after line 2 and the two array groups allocated after
// line 7 (crystal) and after the last line (scan).
//
// Every failure stops the run through Stop with the lines of its message.
// A read-error message comes after two empty lines and names the job line;
// checks of our own (values no later phase can work with) use the same
// message followed by one line that says why.
#include <algorithm>
#include <array>
#include <cmath>
#include <memory>
#include <fstream>
#include <initializer_list>
#include <limits>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cryst/bravai.hpp"
#include "cryst/cell.hpp"
#include "cryst/species.hpp"
#include "fortran/format.hpp"
#include "fortran/input.hpp"
#include "io/output_file.hpp"
#include "io/paths.hpp"
#include "listing/listing.hpp"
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

const std::string& no_measured_file() {
    static const std::string name = fio::pad(".cal", 72);
    return name;
}

[[noreturn]] void read_error(const std::string& which, const std::string& why = {}) {
    std::vector<std::string> lines{"", "", "read-error in the " + which + " of the input-file"};
    if (!why.empty()) lines.push_back(why);
    throw Stop{std::move(lines)};
}

// Integer without leading blanks, for the explanation lines.
std::string num(long long v) { return std::to_string(v); }

// ------------------------------------------------------------------ line 2
void create_plot_file(intensity_data& s) {
    const std::string_view name = fio::rtrim(s.fplot);
    // A name with control characters (a binary line) is never a file name;
    // passing it on would create a file under a truncated name.
    const bool printable = !name.empty() && std::none_of(name.begin(), name.end(), [](char ch) {
        return static_cast<unsigned char>(ch) < 0x20 || ch == 0x7f;
    });
    // An existing file is replaced only when it is empty or a plot: a
    // measured scan named here by mistake is kept.
    io::OutputFile f;
    if (printable) f = io::open_for_replacement(io::in_directory(s.workdir, std::string(name)), io::holds_plot);
    if (f.status != io::Opened::replaced) {
        std::vector<std::string> lines{"", "", fio::X(5) + s.fplot,
                                       " there is no such file or directory, or the file is empty,",
                                       " check your input!"};
        if (f.status == io::Opened::kept) {
            lines.push_back(" The existing file is not a PostScript plot and is kept unchanged.");
        }
        throw Stop{std::move(lines)};
    }
    s.plotfile = std::move(f.stream);
}

// ------------------------------------------------------------------ line 3
void check_cell(const intensity_data& s) {
    const char* which = "third line";
    if (!(s.a > 0 && s.b > 0 && s.c > 0)) read_error(which, " The cell lengths a, b, c must be positive");
    for (float ang : {s.alpha, s.beta, s.gamma}) {
        if (!(ang > 0 && ang < 180)) read_error(which, " The cell angles must lie between 0 and 180 degrees");
    }
    if (!(cell_trig_degrees(s.alpha, s.beta, s.gamma).w2 > 1e-12)) {
        read_error(which, " The cell angles do not form a cell (volume zero or imaginary)");
    }
}

// ------------------------------------------------------------------ line 5
// The beam and crystal values enter the intensity model as lengths and
// angular widths: a negative one gives negative volumes and widths, and
// the mosaic block radius is divided by.
void check_beam_and_crystal(const intensity_data& s) {
    const char* which = "fifth line";
    if (!(s.divp >= 0 && s.divn >= 0 && s.sample.amos >= 0)) {
        read_error(which, " The divergences and the mosaic spread must not be negative");
    }
    if (!(s.sample.rk >= 0)) read_error(which, " The crystal radius must not be negative");
    if (!(s.sample.rk <= kMaxCrystalRadius * 0.0001f)) read_error(which, " The crystal radius must not exceed 1e6 micrometres");
    if (!(s.sample.rblk > 0)) read_error(which, " The mosaic block radius must be greater than 0");
}

// ------------------------------------------------------------------ line 6
void check_psi_range(intensity_data& s) {
    if (s.radiation.isyn == 0) {
        if (!(s.psia >= -180.0f && s.psie <= 180.0f)) {
            throw Stop{{"", " Psi-range is out of -180. to 180."}};
        }
    } else {
        const bool full = s.psia >= 0.0f && s.psie <= 360.0f;
        const bool half = s.psia >= -180.0f && s.psie <= 180.0f;
        if (!(full || half)) {
            throw Stop{{"", " Psi-range is out of 0. to 360.", "", "                        or", "",
                        "                  -180. to 180."}};
        }
    }
    if (s.psie < s.psia) read_error("sixth line", " The end of the psi-range (psie) is smaller than its start (psia)");
    if (s.zsw == 0.0f) read_error("sixth line", " The number of steps per degree (zsw) is 0");
}

// ------------------------------------------------------------------ line 7
[[noreturn]] void crystal_allocation_failed(intensity_data& s) {
    s.xa.clear(); s.bt.clear(); s.afact.clear(); s.fnr.clear(); s.anz.clear(); s.nor.clear();
    s.formfa.clear(); s.fjs.clear(); s.fj2s.clear(); s.atn.clear(); s.ff.clear();
    throw Stop{{"", "", " Dynamical array allocation failed", " Number of atoms is to large",
                " Please contact the author of ZELKA-xx!"}};
}

void allocate_crystal_arrays(intensity_data& s) {
    if (s.nat > kMaxAtoms || s.nsp > kMaxSpecies) crystal_allocation_failed(s);
    const std::size_t room = 4 * static_cast<std::size_t>(s.nat);
    const std::size_t nsp = static_cast<std::size_t>(s.nsp);
    try {
        s.xa.assign(room, {});
        s.bt.assign(room, {});
        s.afact.assign(room, 0.0f);
        s.fnr.assign(room, 0.0f);
        s.atn.assign(nsp, std::string(4, ' '));
        s.formfa.assign(nsp, {});
        s.fjs.assign(nsp, 0.0f);
        s.fj2s.assign(nsp, 0.0f);
        s.anz.assign(nsp, 0.0f);
        s.nor.assign(nsp, 0);
        s.ff.assign(nsp, {});
    } catch (const std::bad_alloc&) {
        crystal_allocation_failed(s);
    } catch (const std::length_error&) {
        crystal_allocation_failed(s);
    }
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

void read_symmetry_block(intensity_data& s) {
    const std::string which = "symmetry information lines";
    BlockText block(*s.iin);
    int icent = 0, ns = 0, ios = 0;
    for (;;) {
        icent = s.icent;
        ns = s.ns;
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

    std::array<float, 12 * 24> v{};
    for (;;) {
        icent = s.icent;
        int ns2 = s.ns;
        for (int k = 0; k < ns; ++k) {
            for (int j = 0; j < 3; ++j) {
                v[12 * k + 4 * j] = s.ts[k][j];
                for (int m = 0; m < 3; ++m) v[12 * k + 4 * j + 1 + m] = s.rs[k][j][m];
            }
        }
        ios = kOpsReaders[ns - 1](block.text(), icent, ns2, v.data());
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

    s.icent = icent;
    s.ns = ns;
    for (int k = 0; k < ns; ++k) {
        for (int j = 0; j < 3; ++j) {
            s.ts[k][j] = v[12 * k + 4 * j];
            for (int m = 0; m < 3; ++m) s.rs[k][j][m] = v[12 * k + 4 * j + 1 + m];
        }
    }

    put(s, fio::I(s.ns, 4) + " symmetry lines:");
    for (int k = 0; k < s.ns; ++k) {
        std::string line;
        for (int j = 0; j < 3; ++j) {
            line += fio::X(3) + fio::F(s.ts[k][j], 6, 3);
            for (int m = 0; m < 3; ++m) line += fio::F(s.rs[k][j][m], 4, 0);
        }
        put(s, line);
    }
}

int lattice_multiplicity(char centring) {
    switch (centring) {
        case 'A': case 'B': case 'C': case 'I': return 2;
        case 'F': return 4;
        default: return 1;
    }
}

// ------------------------------------------------------------------ species and atoms
void read_species(intensity_data& s) {
    std::string line;
    for (int i = 0; i < s.nsp; ++i) {
        int ios = fio::read_text(*s.iin, 24, line);
        if (ios == 0) {
            s.atn[i] = line.substr(0, 4);
            if (!fio::read_fixed(line, 5, 10, 4, s.fjs[i]) || !fio::read_fixed(line, 15, 10, 4, s.fj2s[i])) {
                ios = 1;
            }
        }
        if (ios != 0) read_error("chemical symbol lines");
        if (!(std::fabs(s.fjs[i]) <= kMaxDispersion && std::fabs(s.fj2s[i]) <= kMaxDispersion)) {
            read_error("chemical symbol lines", " f' and f'' of species " + num(i + 1) + " must lie between -1000 and 1000");
        }
        s.anz[i] = 0;
        const species_lookup sp = upform(s.atn[i], s.radiation.radc);
        s.nor[i] = sp.z;
        s.formfa[i] = sp.coef;
        if (sp.tabulated) {
            s.fjs[i] = sp.fp;
            s.fj2s[i] = sp.fpp;
        }
    }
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
bool displacements_sound(const intensity_data& s, const std::array<float, 6>& b) {
    constexpr double kMinEigen = -0.05;       // A**2, see above
    constexpr double kTwoPiSq = 19.739208802178716;  // 2 pi^2
    const cell_trig<double> t = cell_trig_degrees(s.alpha, s.beta, s.gamma);
    const double ca = t.ca, cb = t.cb, cg = t.cg, sg = t.sg;
    const double w = std::sqrt(std::max(0.0, t.w2));
    // columns: a = (a, 0, 0), b = (b cg, b sg, 0), c = (c cb, c (ca - cb cg)/sg, c w/sg)
    const double A[3][3] = {{s.a, s.b * cg, s.c * cb}, {0, s.b * sg, s.c * (ca - cb * cg) / sg}, {0, 0, s.c * w / sg}};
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

void read_atoms(intensity_data& s) {
    const std::string which = "atom parameter lines";
    const float share = static_cast<float>(s.ilatt) / static_cast<float>(s.icent);
    for (int j = 0; j < s.nat; ++j) {
        auto& x = s.xa[j];
        auto& b = s.bt[j];
        const int ios = fio::read_list(*s.iin, {s.fnr[j], s.afact[j], x[0], x[1], x[2], b[0], b[1], b[2], b[3], b[4], b[5]});
        if (ios != 0) read_error(which);
        // The integer part of the species number indexes the species;
        // outside 1..nsp there is no species to take it from.
        if (!(s.fnr[j] >= 1.0f && s.fnr[j] < static_cast<float>(s.nsp) + 1.0f)) {
            read_error(which, " The species number of atom " + num(j + 1) + " is not between 1 and " + num(s.nsp));
        }
        if (!(std::fabs(s.afact[j]) <= kMaxOccupancy)) {
            read_error(which, " The occupancy of atom " + num(j + 1) + " must lie between -1000 and 1000");
        }
        if (!(std::fabs(x[0]) <= kMaxCoordinate && std::fabs(x[1]) <= kMaxCoordinate && std::fabs(x[2]) <= kMaxCoordinate)) {
            read_error(which, " The coordinates of atom " + num(j + 1) + " must lie between -1000 and 1000");
        }
        if (!displacements_sound(s, b)) {
            read_error(which, " The temperature parameters of atom " + num(j + 1) +
                                  " give a mean-square displacement below -0.05 A**2 (not positive definite)");
        }
        for (int sp = 1; sp <= s.nsp; ++sp) {
            if (s.fnr[j] == static_cast<float>(sp)) {
                s.anz[sp - 1] += share * 2.0f * static_cast<float>(s.ns) * s.afact[j];
            }
        }
    }
}

// ------------------------------------------------------------------ primary reflection
void read_primary(intensity_data& s) {
    const std::string which = "primary reflection line";
    const int ios = fio::read_list(*s.iin, {s.ihp, s.ikp, s.ilp, s.fprim, s.phprim, s.psi1, s.psi2});
    if (ios != 0) read_error(which);
    if (!(std::fabs(s.fprim) <= kMaxPrimaryF)) read_error(which, " |F| of the primary reflection must not exceed 1e6");
    s.ip1 = fio::nint((s.psi1 - s.psia) * s.zsw);
    s.ip2 = fio::nint((s.psi2 - s.psia) * s.zsw);
    s.phrad = s.phprim * 0.0174533f;
}

// ------------------------------------------------------------------ orientation matrix
// Returns false when the job file ends before the matrix.
bool read_ub_matrix(intensity_data& s) {
    const std::string which = "ub-matrix lines";
    // Marks the numbers the read has not set, so that a matrix cut short by
    // the end of the file is told from a file that ends before it.
    constexpr float unset = std::numeric_limits<float>::lowest();
    std::array<float, 9> m;
    m.fill(unset);
    const int ios = fio::read_list(*s.iin, {m[0], m[1], m[2], m[3], m[4], m[5], m[6], m[7], m[8]});
    const bool touched = std::any_of(m.begin(), m.end(), [](float x) { return x != unset; });
    if (ios < 0 && !touched) return false;
    if (ios < 0) read_error(which, " The UB-matrix needs nine numbers; the file ends before");
    if (ios > 0) read_error(which);
    for (int i = 0; i < 9; ++i) {
        if (m[i] == unset) m[i] = s.ub[i];  // a null value leaves it as it was
    }

    // reciprocal axes are the columns of the matrix
    const std::array<float, 3> A{m[0], m[3], m[6]}, B{m[1], m[4], m[7]}, C{m[2], m[5], m[8]};
    auto dot = [](const std::array<float, 3>& p, const std::array<float, 3>& q) {
        return p[0] * q[0] + p[1] * q[1] + p[2] * q[2];
    };
    const float as = std::sqrt(dot(A, A)), bs = std::sqrt(dot(B, B)), cs = std::sqrt(dot(C, C));
    if (!(as > 0 && bs > 0 && cs > 0) || !std::isfinite(as * bs * cs)) {
        read_error(which, " A column of the UB-matrix is zero or too large");
    }
    auto angle = [](float cosine) {
        return std::acos(std::clamp(cosine, -1.0f, 1.0f)) * 57.29578f;
    };
    const float als = angle(dot(B, C) / (bs * cs));
    const float bes = angle(dot(A, C) / (as * cs));
    const float gas = angle(dot(A, B) / (as * bs));

    s.ub = m;
    s.iub = true;
    put(s, "");
    put(s, " UB-matrix:");
    for (int r = 0; r < 3; ++r) {
        put(s, fio::F(m[3 * r], 12, 6) + fio::F(m[3 * r + 1], 12, 6) + fio::F(m[3 * r + 2], 12, 6));
    }
    put(s, "");
    put(s, " Reciprocal lattice constants calculated from the UB-matrix");
    put(s, fio::F(as, 10, 4) + fio::F(bs, 10, 4) + fio::F(cs, 10, 4) + "  " + fio::F(als, 10, 2) +
               fio::F(bes, 10, 2) + fio::F(gas, 10, 2));
    return true;
}

void read_measured_file_name(intensity_data& s) {
    std::string line;
    if (fio::read_text(*s.iin, 72, line) == 0) {
        s.fmess = line;
        s.imes = s.fmess != no_measured_file();
    }
}

// ------------------------------------------------------------------ scan arrays
[[noreturn]] void scan_allocation_failed(intensity_data& s) {
    s.aint.clear();
    s.aintm.clear();
    throw Stop{{"", "", " Dynamical array allocation failed", " Number of steps = (psie - psia)*zsw is to large",
                " Please reduce the number of steps in your input file!"}};
}

void allocate_scan_arrays(intensity_data& s) {
    const float steps = (s.psie - s.psia) * s.zsw;
    if (!(steps >= 0.0f && steps <= static_cast<float>(kMaxSteps))) scan_allocation_failed(s);
    s.nstep = fio::nint(steps);
    try {
        s.aint.assign(static_cast<std::size_t>(s.nstep) + 1, 0.0f);
        s.aintm.assign(static_cast<std::size_t>(s.nstep) + 1, kNoMeasurement);
    } catch (const std::bad_alloc&) {
        scan_allocation_failed(s);
    }
}

}  // namespace

void read_job(intensity_data& s) {
    std::istream& in = *s.iin;
    std::string line;
    int ios = 0;

    // line 1: title, echoed
    ios = fio::read_text(in, 80, line);
    if (ios != 0) read_error("first line");
    s.title = line;
    put(s, "");
    put(s, "");
    put(s, " " + s.title);
    put(s, "");

    // line 2: plot file, created at once
    ios = fio::read_text(in, 72, line);
    if (ios != 0) read_error("second line");
    s.fplot = line;
    create_plot_file(s);

    // line 3: cell
    ios = fio::read_list(in, {s.a, s.b, s.c, s.alpha, s.beta, s.gamma});
    if (ios != 0) read_error("third line");
    check_cell(s);

    // line 4: radiation; the radiation set-up stops the run itself when
    // the numbers of the line cannot be read or used
    ios = fio::read_text(in, 72, line);
    if (ios != 0) read_error("fourth line");
    s.line4 = line;
    radiation_from_line4(s);

    // line 5: beam and crystal
    ios = fio::read_list(in, {s.divp, s.divn, s.sample.rk, s.sample.rblk, s.sample.amos});
    if (ios != 0) read_error("fifth line");
    s.sample.rk = s.sample.rk * 0.0001f;
    check_beam_and_crystal(s);
    radiation_after_line5(s);

    // line 6: scan range, thresholds
    ios = fio::read_list(in, {s.psia, s.psie, s.zsw, s.nnn, s.drumin, s.pmax});
    if (ios != 0) read_error("sixth line");
    s.zsw0 = s.zsw;
    s.zsw = std::fabs(s.zsw);
    s.drum1 = 0.01f * s.drumin;
    check_psi_range(s);

    // line 7: space group, atoms, species; the crystal arrays
    ios = fio::read_list(in, {s.nsg, s.nat, s.nsp});
    if (ios != 0) read_error("seventh line");
    if (s.nsg < 1) read_error("seventh line", " The space-group number must be at least 1");
    if (s.nat < 1 || s.nsp < 1) read_error("seventh line", " The numbers of atoms and of species must be at least 1");
    allocate_crystal_arrays(s);

    // symmetry
    if (s.nsg <= 230) {
        raumgr(s, s.nsg, s.sgsym);
        s.sgsym = fio::pad(s.sgsym, 30);
    } else {
        s.sgsym = fio::pad("P", 30);
        read_symmetry_block(s);
    }
    s.ilatt = lattice_multiplicity(s.sgsym[0]);

    read_species(s);
    read_atoms(s);
    bravai(s, s.sgsym);
    read_primary(s);

    // optional orientation matrix and measured file
    s.fmess = no_measured_file();
    s.imes = false;
    if (read_ub_matrix(s)) read_measured_file_name(s);

    allocate_scan_arrays(s);
}

}  // namespace zelka
