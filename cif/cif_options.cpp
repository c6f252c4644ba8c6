// zelka-cif: the options, the three stages on them, and the command line.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <ostream>

#include "cif_job.hpp"
#include "cif_text.hpp"

namespace zelka::cifjob {

namespace {
// The file name without directory and extension.
std::string file_stem(const std::string& path) {
    // Without a slash the whole path is the name; "data/quartz.cif" gives "quartz.cif" here and
    // "quartz" at the end.
    std::string name = path.substr(path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/') + 1);
    const auto dot = name.find_last_of('.');
    // Only the last extension goes, so "a.b.cif" becomes "a.b"; a name whose only dot comes first,
    // such as ".cif", stays whole instead of becoming empty.
    if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
    return name;
}
}  // namespace

// The number of words decides the form: one is a tube name, six are two wavelengths with their
// widths and weights, seven beginning with 1 or 2 are a synchrotron line. Every other count is
// refused.
Radiation parse_radiation(const std::vector<std::string>& words) {
    Radiation r;
    if (words.empty()) fail("--radiation needs a value: Cu, Mo, Ag, six numbers or a synchrotron line");
    if (words.size() == 1) {
        std::string w = words[0];
        // The cast is needed because tolower is undefined for negative char values; lowering the
        // case lets "CU" and "cu" match as well.
        for (char& ch : w) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        static const std::map<std::string, std::pair<std::string, double>> tubes{
            {"cu", {"Cu", 1.540598}}, {"mo", {"Mo", 0.7093}}, {"ag", {"Ag", 0.55942}}};
        const auto it = tubes.find(w);
        if (it == tubes.end()) {
            fail("--radiation " + words[0] +
                 ": expected Cu, Mo, Ag, six numbers (lambda1 dl/l1 weight1 lambda2 dl/l2 weight2) or "
                 "a synchrotron line (1|2 lambda amono h k l fmono)");
        }
        // The job line is the symbol alone, in the table's spelling whatever case was typed, and
        // isyn keeps its 0.
        r.radc = r.line = it->second.first;
        r.lambda = it->second.second;
        r.label = it->second.first + " K-alpha";
        return r;
    }
    // All words are converted before their number is judged, so a word that is no number is
    // reported ahead of a wrong count.
    std::vector<double> v(words.size());
    for (std::size_t i = 0; i < words.size(); ++i)
        if (!parse_real(words[i], v[i])) fail("--radiation: \"" + words[i] + "\" is not a number");
    r.radc = "dl";
    // The code is compared as text: seven words starting with "1.0" do not count as a synchrotron
    // line and end in the last error.
    if (words.size() == 7 && (words[0] == "1" || words[0] == "2")) {
        int isyn = 0, hm = 0, km = 0, lm = 0;
        // The indices already passed as reals, but "1.5" would too, so they are parsed again as
        // integers.
        if (!parse_int(words[3], hm) || !parse_int(words[4], km) || !parse_int(words[5], lm)) {
            fail("--radiation: h k l of the monochromator reflection must be integers");
        }
        // The result needs no test, as the word is known to be "1" or "2".
        parse_int(words[0], isyn);
        // Written as a negated comparison so that a NaN is refused along with zero and negative
        // values.
        if (!(v[1] > 0) || !(v[2] > 0)) fail("--radiation: wavelength and monochromator constant must be positive");
        if (hm == 0 && km == 0 && lm == 0) fail("--radiation: the monochromator reflection 0 0 0 does not exist");
        // For a cubic crystal q is 1/d, so wavelength times q / 2 is the sine of the Bragg angle
        // and cannot exceed 1. With constant 5 and reflection 1 1 1, q is 0.346: a wavelength of 1
        // gives 0.173, a wavelength of 6 gives 1.039 and is refused.
        const double q = std::sqrt(double(hm) * hm + double(km) * km + double(lm) * lm) / v[2];
        if (v[1] * q * 0.5 > 1) fail("--radiation: the monochromator reflection cannot diffract this wavelength");
        r.isyn = isyn;
        r.lambda = v[1];
        // The line opens with the bare code 1 or 2, which is what marks it as synchrotron
        // radiation in the job.
        r.line = words[0] + " " + real(v[1], 6) + " " + real(v[2], 6) + " " + std::to_string(hm) + " " +
                 std::to_string(km) + " " + std::to_string(lm) + " " + real(v[6], 4);
        r.label = "synchrotron " + real(v[1], 6) + " A";
    } else if (words.size() == 6) {
        if (!(v[0] > 0) || !(v[3] > 0)) fail("--radiation: the wavelengths must be positive");
        // Zero is allowed here, so a line of weight 0 can switch off one of the two wavelengths.
        if (v[1] < 0 || v[4] < 0 || v[2] < 0 || v[5] < 0) {
            fail("--radiation: band widths and weights must not be negative");
        }
        // The shorter wavelength has the larger Ewald sphere, so a reflection within reach of
        // either wavelength is within reach of this one.
        r.lambda = std::min(v[0], v[3]);
        // Every number with a decimal point: the line must not begin with
        // "1 " or "2 ", which would select synchrotron radiation.
        for (std::size_t i = 0; i < 6; ++i) r.line += (i ? " " : "") + real(v[i], 6);
        r.label = real(v[0], 6) + "/" + real(v[3], 6) + " A";
    } else {
        fail("--radiation: expected Cu, Mo, Ag, six numbers (lambda1 dl/l1 weight1 lambda2 dl/l2 weight2) "
             "or seven for a synchrotron (1|2 lambda amono h k l fmono), got " +
             std::to_string(words.size()));
    }
    // Only the numeric forms come this far; the tube names have returned already.
    if (r.line.size() > 72) fail("--radiation: the radiation line is longer than 72 characters");
    return r;
}

// Walks the arguments once with an index that the helpers below share and advance, so each option
// consumes its own values. An option given twice keeps the later value, while a second CIF name is
// an error. Ranges and missing options are left to check_options.
Options parse_options(const std::vector<std::string>& args) {
    Options o;
    std::size_t i = 0;
    auto is_number = [](const std::string& s) {
        double v;
        return parse_real(s, v);
    };
    // Moves the index to the next argument and takes it whatever it begins with, which is how
    // "--psi -30 30" can pass a negative number. The loop's own increment then steps past the last
    // value taken.
    auto value = [&](const std::string& opt) -> const std::string& {
        if (i + 1 >= args.size()) fail(opt + " needs a value");
        return args[++i];
    };
    auto number = [&](const std::string& opt) {
        const std::string& t = value(opt);
        double v;
        if (!parse_real(t, v)) fail(opt + ": \"" + t + "\" is not a number");
        return v;
    };
    auto integer = [&](const std::string& opt) {
        const std::string& t = value(opt);
        int v;
        if (!parse_int(t, v)) fail(opt + ": \"" + t + "\" is not an integer");
        return v;
    };
    for (; i < args.size(); ++i) {
        // This reference stays on the option word while the index moves on, so messages about a
        // second or third value still name the option.
        const std::string& a = args[i];
        if (a == "--help" || a == "-h") {
            // Parsing goes on after this, so a malformed option elsewhere on the line still fails.
            o.help = true;
        } else if (a == "--hkl") {
            o.job.h = integer(a);
            o.job.k = integer(a);
            o.job.l = integer(a);
            o.job.have_hkl = true;
        } else if (a == "--radiation") {
            // The value may be one quoted string or separate arguments; both end up as single
            // words.
            std::vector<std::string> words = split_words(value(a));
            // Collects arguments as long as they are numbers, but stops at once after a tube name:
            // in "--radiation Cu 5" the 5 is left for the main loop. A numeric form takes in every
            // number that follows it directly, so a wrong count is found by parse_radiation.
            while (i + 1 < args.size() && is_number(args[i + 1]) && !(words.size() == 1 && !is_number(words[0]))) {
                for (const auto& w : split_words(args[++i])) words.push_back(w);
            }
            o.job.rad = parse_radiation(words);
            o.job.have_radiation = true;
        } else if (a == "--psi") {
            o.job.psia = number(a);
            o.job.psie = number(a);
        } else if (a == "--steps") {
            o.job.steps = number(a);
        } else if (a == "--nnn") {
            o.job.nnn = integer(a);
        } else if (a == "--drumin") {
            o.job.drumin = number(a);
        } else if (a == "--pmax") {
            o.job.pmax = number(a);
        } else if (a == "--average") {
            o.job.psi1 = number(a);
            o.job.psi2 = number(a);
        } else if (a == "--plot") {
            o.job.plot = value(a);
            // The flag, not the text, records that a name was given; job_from_cif supplies its
            // default only when the flag is unset.
            o.job.have_plot = true;
        } else if (a == "--title") {
            o.job.title = value(a);
            o.job.have_title = true;
        } else if (a == "--divergence") {
            // One number sets both directions; a second number directly after it replaces the
            // normal one. "--divergence 0.1 0.2" gives divp 0.1 and divn 0.2.
            o.job.divp = o.job.divn = number(a);
            if (i + 1 < args.size() && is_number(args[i + 1])) o.job.divn = number(a);
        } else if (a == "--radius") {
            o.job.radius = number(a);
        } else if (a == "--block") {
            o.job.block = number(a);
        } else if (a == "--mosaic") {
            o.job.mosaic = number(a);
        } else if (a == "--block-name") {
            o.read.block_name = value(a);
        } else if (a == "--neutral") {
            o.neutral = true;
        } else if (a == "--setting") {
            o.read.setting = value(a);
        } else if (a == "--ignore-multiplicity") {
            o.read.ignore_multiplicity = true;
        } else if (a == "--nuclear") {
            o.read.nuclear = true;
        } else if (a == "--ub") {
            // Fills the matrix in the order typed, row by row; a missing number throws, so the
            // flag is set only with all nine present.
            for (double& m : o.job.ub) m = number(a);
            o.job.have_ub = true;
        } else if (a == "--measured") {
            o.job.measured = value(a);
            // An empty name means "no measured file" in JobLines, so accepting it would drop the
            // option without a word.
            if (o.job.measured.empty()) fail("--measured: the measured file needs a name");
        } else if (a.size() > 1 && a[0] == '-') {
            // The length test lets a lone "-" through as a CIF name. A surplus negative number
            // ends here as an unknown option.
            fail("unknown option " + a + " (see --help)");
        } else if (o.cif.empty()) {
            o.cif = a;
        } else {
            fail("only one CIF can be given (\"" + o.cif + "\" and \"" + a + "\")");
        }
    }
    return o;
}

// Tests what can be judged from the options alone, before the CIF is opened, and stops at the
// first fault found.
void check_options(const Options& o) {
    if (o.cif.empty()) fail("no CIF named (see --help)");
    const JobLines& j = o.job;
    if (!j.have_hkl) fail("--hkl H K L is required: the primary reflection");
    if (j.h == 0 && j.k == 0 && j.l == 0) fail("--hkl 0 0 0 is not a reflection");
    if (!j.have_radiation) fail("--radiation is required (Cu, Mo, Ag, six numbers or a synchrotron line)");
    // Equal limits are refused too, since the scan would have no length.
    if (!(j.psia < j.psie)) fail("--psi: the start must be below the end");
    // Synchrotron scans may use either convention for the angle but not mix them: 170 to 200
    // passes, -10 to 200 does not. For the other radiations only -180 to 180 is open.
    if (j.rad.isyn == 0) {
        if (j.psia < -180 || j.psie > 180) fail("--psi: the range must lie within -180 to 180");
    } else if (!((j.psia >= 0 && j.psie <= 360) || (j.psia >= -180 && j.psie <= 180))) {
        fail("--psi: the range must lie within 0 to 360 or -180 to 180");
    }
    if (j.steps == 0) fail("--steps must not be 0");
    // The magnitude counts, because a negative number of steps is a valid choice that switches the
    // profile synthesis off. The defaults give 60 degrees times 10, or 600 steps.
    if ((j.psie - j.psia) * std::fabs(j.steps) > 1.0e6) fail("--steps: more than a million scan steps");
    if (j.divp < 0 || j.divn < 0) fail("--divergence must not be negative");
    if (!(j.radius > 0)) fail("--radius must be positive");
    if (!(j.block > 0)) fail("--block must be positive");
    if (j.mosaic < 0) fail("--mosaic must not be negative");
    const std::string& s = o.read.setting;
    // An empty setting leaves the choice to the file. Lower-case h and r are accepted like the
    // capitals, and the length test keeps out words that merely begin with a valid letter.
    if (!s.empty() && !(s.size() == 1 && std::string("12HRhr").find(s[0]) != std::string::npos)) {
        fail("--setting " + s + ": expected 1 or 2 (origin choice) or H or R (hexagonal or rhombohedral axes)");
    }
    if (j.have_ub) {
        for (int c = 0; c < 3; ++c) {
            // The matrix is stored by rows, so column 2 is made of elements 1, 4 and 7. The
            // finiteness test catches squares that overflow.
            const double n = j.ub[c] * j.ub[c] + j.ub[3 + c] * j.ub[3 + c] + j.ub[6 + c] * j.ub[6 + c];
            if (!(n > 0) || !std::isfinite(n)) fail("--ub: column " + std::to_string(c + 1) + " of the matrix is zero");
        }
    }
    if (!j.measured.empty()) {
        if (!j.have_ub) fail("--measured needs --ub: a job names its measured file after the orientation matrix");
        // A name of blanks alone passes the test for an empty string, so it is trimmed before it
        // is judged.
        if (trim(j.measured).empty()) fail("--measured: the measured file needs a name");
        if (j.measured.size() > 72) fail("--measured: the file name is longer than 72 characters");
        // The name takes up one line of the job; a break in it would push the rest onto a line
        // that is read as something else.
        if (j.measured.find_first_of("\n\r") != std::string::npos) fail("--measured: the name holds a line break");
        if (trim(j.measured) == ".cal") fail("--measured .cal: in a job this name means that no file is measured");
    }
}

// A raw literal, printed as it stands; it ends at the first closing parenthesis directly followed
// by a double quote, so the text must not contain that pair. The defaults quoted in it repeat the
// initial values in JobLines and have to be changed together with them.
std::string usage() {
    return R"(Usage: zelka-cif structure.cif --hkl H K L --radiation R [options] > job

Writes a ZELKA job file for the psi-scan of reflection H K L of the
structure in the CIF: cell, symmetry (the space-group number when the CIF's
operators are those of the program's table for that number, otherwise an
explicit operator list, number 999), chemical species, the atoms of the
asymmetric unit (occupancy = site occupancy x site multiplicity / order of
the space group; U or B converted to the betas of exp(-sum h_i h_j beta_ij)),
and the scan and beam lines from the options.

Required:
  --hkl H K L          primary reflection (integers)
  --radiation R        Cu, Mo or Ag (K-alpha doublet); or six numbers
                       "lambda1 dl/l1 weight1 lambda2 dl/l2 weight2" (other
                       wavelengths); or seven "1|2 lambda amono h k l fmono"
                       (synchrotron, polarisation +1|-1, cubic monochromator).
                       For Cu, Mo and Ag f' and f'' are written as 0 (zelka
                       takes them from its table); otherwise they are the
                       Cromer-Liberman values (gemmi) at the shorter wavelength.

Scan (job line 6):
  --psi A E            psi range in degrees                 (default -30 30)
  --steps N            steps per degree; 0 is refused, a negative number
                       switches the profile synthesis off   (default 10)
  --nnn N              phase shift interval factor          (default 0)
  --drumin D           intensity threshold                  (default 10)
  --pmax P             plot limit, 0 = automatic            (default 0)
  --average P1 P2      psi interval averaged for the primary intensity of a
                       measured scan                        (default -1 1)

Beam and crystal (job line 5):
  --divergence P [N]   divergence parallel [normal], degrees (default 0.1 0.1;
                       one number sets both)
  --radius R           crystal radius, micrometres          (default 100)
  --block R            mosaic block radius, micrometres     (default 10)
  --mosaic M           mosaic spread, degrees               (default 0.01)

Files and text:
  --plot NAME          PostScript plot file (job line 2)    (default: the CIF's
                       name with .ps, in the current directory)
  --title TEXT         job title, at most 80 characters     (default: block
                       name, reflection and radiation)
  --block-name NAME    CIF data block to use (default: the first block with a
                       cell and atom sites)

Orientation and measured scan (the optional last job lines):
  --ub M1 ... M9       orientation matrix UB, row by row
  --measured NAME      measured psi-scan file (needs --ub; at most 72
                       characters). For a beamline file (synchrotron code 1,
                       name not ending in "obs") append its reference
                       reflections and correction constants to the job.

Species:
  --neutral            ignore the charges of the CIF's type symbols: every
                       species is the neutral atom (neutral silicon is the
                       row "Siv"). Without it, "Fe3+" is the ion row "Fe3+",
                       and an ion the species table lacks ("O2-", "N3-",
                       "P5+") is written as the row of the same element with
                       the nearest charge ("O1-"), else the neutral atom, with
                       a note.

Symmetry and sites:
  --setting S          for a CIF that gives only a symbol or number: 1 or 2
                       (origin choice), H or R (hexagonal or rhombohedral
                       axes), where the file does not decide
  --ignore-multiplicity
                       write the job although the CIF's site multiplicities,
                       site-symmetry orders or Wyckoff letters disagree with
                       the operators (the operators' values are used)
  --nuclear            for a magnetic CIF: write its nuclear structure in the
                       parent space group the file gives (same cell)

  --help, -h           this text

Symmetry: the operators are taken from the CIF's operator list, else from its
Hall symbol, H-M symbol or number (a note on stderr says which). A symbol with
two settings gets the one that fits: the cell angles choose hexagonal or
rhombohedral axes; the origin choice is the one under which the file's site
multiplicities, Wyckoff letters or formula and Z agree (ICSD's "Z" and "S"
after the symbol name origin choices 2 and 1); where nothing decides, the file
is refused and --setting chooses. A group whose operators do not keep the
cell's metric is refused. Where the CIF's multiplicities disagree with the
operators for many sites (more than a quarter), the file is refused as being
in another setting (--ignore-multiplicity writes it anyway); a column that
holds site-symmetry orders (SHELXL) is recognised. A group that the table
holds only in another origin is written in the table's origin (the
coordinates are shifted, a note says by how much) when an explicit list would
need more than 24 operators. Positions within 0.05 A of a special position
are placed on it, unless the CIF's multiplicity says the site is off it.

Sites: dummy atoms (_atom_site_calc_flag dum) are left out; without a type
symbol the element comes from the label (a water oxygen labelled "Wat" is
O); a site whose element cannot be told is refused. Magnetic and modulated
structures are refused (see --nuclear). A tag that appears twice is a warning
when zelka-cif does not read it, else refused. The cell contents are compared
with _chemical_formula_sum and _cell_formula_units_Z (a warning where they
disagree).

Messages go to stderr; exit status 0 on success, 2 for bad arguments or
input (nothing is written to stdout then).
)";
}


// Checks the options before any file is read, then passes the result of each stage to the next. A
// Failure from any stage goes straight through to the caller.
std::string job_from_cif(const Options& given, std::ostream& notes) {
    check_options(given);
    // A copy, because the default plot name is filled in below while the caller's options stay
    // constant.
    Options o = given;
    // The directory is dropped with the extension: "data/quartz.cif" plots to "quartz.ps" in the
    // current directory. This has to happen before write_job, which requires a plot name.
    if (!o.job.have_plot) o.job.plot = file_stem(o.cif) + ".ps";
    const CifStructure st = read_structure(o.cif, o.read, notes);
    const JobCrystal crystal = crystal_lines(st, o.neutral, notes);
    return write_job(crystal, o.job, notes);
}

int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err) {
    try {
        const Options o = parse_options(args);
        // Help is answered before check_options runs, so it needs neither a CIF nor a reflection.
        if (o.help) {
            out << usage();
            return kOk;
        }
        // The job is complete as a string before the first character goes to out, so a failure in
        // any stage leaves the output empty. Notes and warnings have reached err by then.
        const std::string job = job_from_cif(o, err);
        out << job;
        out.flush();
        return kOk;
    } catch (const Failure& f) {
        // Failure does not derive from std::exception, so it needs this handler of its own.
        err << "zelka-cif: " << f.message << "\n";
        // A call without arguments fails for want of a CIF and also shows the help, here on err
        // because it accompanies an error.
        if (args.empty()) err << usage();
    } catch (const std::exception& e) {
        err << "zelka-cif: " << e.what() << "\n";
    }
    // Reached only through one of the handlers, as both successful paths return inside the try
    // block.
    return kBadInput;
}

}  // namespace zelka::cifjob
