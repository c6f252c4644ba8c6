// The Python module zelka: the run of the program in the calling process,
// its results as numpy arrays.  zelka.run() hands the job text to the same
// zelka() that the program runs, with the listing written into memory and
// the files the job names placed in a directory of the caller's choice;
// the interpreter lock is released while the run is in progress, so that
// runs in several Python threads go on at once.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <stdlib.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

#include "cli.hpp"
#include "fortran/format.hpp"
#include "io/paths.hpp"
#include "run/phases.hpp"
#include "run/zelka.hpp"
#include "state.hpp"

#ifdef ZELKA_HAVE_GEMMI
#include "cif_job.hpp"
#endif

namespace py = pybind11;
namespace fs = std::filesystem;
namespace fio = zelka::fio;

namespace {

const char* const kModuleDoc = R"(ZELKA in Python: multiple diffraction in psi-scans.

zelka.run(job, workdir=None) runs one job, exactly as the program `zelka`
does, and returns a zelka.Result:

  status        0 complete run, 1 stopped (the reason in stop_message)
  listing       the whole listing (str)
  stop_message  the lines the run stopped with (str), "" after a complete run
  scan          float32 array (nstep+1, 2): psi (degrees) and the calculated
                intensity (counts per second) of every step, the values of
                the .cal file unrounded; empty (0, 2) after a stop
  measured      float32 array (n, 3): psi (degrees), measured intensity and
                its standard deviation (cps) of every step with a measured
                value, when the job reads a measured scan; for tube radiation
                the intensity is after the background subtraction, as the
                program compares it; sigma = c sqrt(2 bgr + I), the counting
                standard deviation the program gives the extremes of the
                scan (c = 0.1291 for tube radiation, 1 for the beamline);
                empty (0, 3) without a measured scan or after a stop
  events        structured array, one record per printed row of the events
                tables (both passes, in the order of the listing):
                  pass          1 = line 1 (K-alpha1, synchrotron), 2 = line 2
                  h k l         secondary reflection
                  f, phi, theta its |F| (electrons), phase and Bragg angle
                                (degrees; the phase in -180..180 as printed)
                  hc kc lc      coupling reflection
                  fc, phic, thetac   its |F|, phase and Bragg angle
                  izelka, iaufhe     detour and weakening intensity, the
                                columns Izelka and Iaufhe (cps)
                  p12           polarisation factor of the detour path
                  abs_star      the column abs* (1 / absorption factor)
                  type          "i-o" or "o-i"
                  fwhm, beta, psi    degrees
  primary       structured array, one record per pass (the primary block):
                  pass, wavelength (Angstrom), theta (degrees), d (Angstrom),
                  f (electrons), phase (degrees), intensity (calculated, cps),
                  measured and sigma (the measured intensity of this line's
                  share and its standard deviation, cps; 0 without a
                  measured scan), lorentz, absorption, fwhm (degrees)
  plot          the PostScript plot file (str), "" when none was written

The reals are the single-precision (float32) values of the run; the
listing prints them rounded to its columns.  `job` is the job text (a str holding a line break) or the
path of a job file (a str or os.PathLike); relative file names in the job
(plot file, measured file, calculated scan) are taken relative to
`workdir`, by default a fresh temporary directory removed after the run.
A run that stops on bad input is a Result with status 1, not an exception;
a job that is neither text nor a readable file raises OSError or TypeError.

zelka.job_from_cif(path, hkl, radiation, **options) writes the job text for
a CIF, as the program zelka-cif does (only when the module was built with
gemmi).
)";

// Text of the run as a Python str; bytes that are not UTF-8 (a title typed
// in another encoding) are replaced, not refused.
py::str text(const std::string& t) {
    PyObject* o = PyUnicode_DecodeUTF8(t.data(), static_cast<Py_ssize_t>(t.size()), "replace");
    if (o == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::str>(o);
}

[[noreturn]] void raise_os_error(int why, const std::string& path) {
    errno = why;
    PyErr_SetFromErrnoWithFilename(PyExc_OSError, path.c_str());
    throw py::error_already_set();
}

std::string read_job_file(const std::string& path) {
    std::error_code ec;
    if (fs::is_directory(path, ec)) raise_os_error(EISDIR, path);
    errno = 0;
    std::ifstream in(path, std::ios::binary);
    if (!in.is_open()) raise_os_error(errno != 0 ? errno : ENOENT, path);
    std::ostringstream t;
    t << in.rdbuf();
    if (in.bad()) raise_os_error(EIO, path);
    return t.str();
}

// The job text from job: text (a str or bytes with a line break) or a path.
std::string job_text(const py::handle& job) {
    if (py::isinstance<py::str>(job) || py::isinstance<py::bytes>(job)) {
        std::string t = job.cast<std::string>();
        if (t.find('\n') != std::string::npos || t.find('\r') != std::string::npos) return t;
        return read_job_file(t);
    }
    const py::module_ os = py::module_::import("os");
    if (py::isinstance(job, os.attr("PathLike"))) {
        const py::object p = os.attr("fspath")(job);
        if (py::isinstance<py::bytes>(p)) return read_job_file(p.cast<std::string>());
        return read_job_file(py::str(p).cast<std::string>());
    }
    throw py::type_error("zelka.run: job must be the job text (str) or the path of a job file, not " +
                         std::string(py::str(py::type::of(job).attr("__name__"))));
}

// A fresh directory under the system's temporary directory, removed with
// everything in it when the run is over.
class TempDir {
public:
    TempDir() {
        std::string pattern = (fs::temp_directory_path() / "zelka-run-XXXXXX").string();
        if (::mkdtemp(pattern.data()) == nullptr) raise_os_error(errno, pattern);
        path_ = pattern;
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

fs::path work_directory(const py::handle& workdir) {
    const py::object p = py::module_::import("os").attr("fspath")(workdir);
    const std::string name = py::isinstance<py::bytes>(p) ? p.cast<std::string>() : py::str(p).cast<std::string>();
    std::error_code ec;
    if (!fs::exists(name, ec)) raise_os_error(ENOENT, name);
    if (!fs::is_directory(name, ec)) raise_os_error(ENOTDIR, name);
    return fs::absolute(name);
}

std::string read_file(const std::string& path) {
    std::error_code ec;
    if (!fs::is_regular_file(path, ec)) return {};
    std::ifstream in(path, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

// A structured array of n records with the given fields, each field filled
// from its column.
py::array records(std::size_t n, const std::vector<std::pair<const char*, py::array>>& columns) {
    const py::module_ np = py::module_::import("numpy");
    py::list fields;
    for (const auto& [name, column] : columns) fields.append(py::make_tuple(name, column.dtype()));
    py::array out = np.attr("zeros")(n, np.attr("dtype")(fields));
    for (const auto& [name, column] : columns) out[py::str(name)] = column;
    return out;
}

template <class T, class Row, class Get>
py::array column(const std::vector<Row>& rows, Get get) {
    py::array_t<T> a(static_cast<py::ssize_t>(rows.size()));
    auto m = a.template mutable_unchecked<1>();
    for (std::size_t i = 0; i < rows.size(); ++i) m(static_cast<py::ssize_t>(i)) = static_cast<T>(get(rows[i]));
    return a;
}

py::array events_array(const std::vector<zelka::PassResult>& passes) {
    using E = zelka::listed_event;
    std::vector<E> ev;  // the rows of every pass, in the order of the listing
    for (const zelka::PassResult& p : passes) ev.insert(ev.end(), p.events.begin(), p.events.end());
    py::list types;
    for (const E& e : ev) types.append(e.cross == 1 ? "i-o" : "o-i");
    const py::array type = py::module_::import("numpy").attr("array")(types, "U3");
    return records(ev.size(), {
        {"pass", column<int>(ev, [](const E& e) { return e.pass; })},
        {"h", column<int>(ev, [](const E& e) { return e.h; })},
        {"k", column<int>(ev, [](const E& e) { return e.k; })},
        {"l", column<int>(ev, [](const E& e) { return e.l; })},
        {"f", column<float>(ev, [](const E& e) { return e.f; })},
        {"phi", column<float>(ev, [](const E& e) { return e.phi; })},
        {"theta", column<float>(ev, [](const E& e) { return e.theta; })},
        {"hc", column<int>(ev, [](const E& e) { return e.hc; })},
        {"kc", column<int>(ev, [](const E& e) { return e.kc; })},
        {"lc", column<int>(ev, [](const E& e) { return e.lc; })},
        {"fc", column<float>(ev, [](const E& e) { return e.fc; })},
        {"phic", column<float>(ev, [](const E& e) { return e.phic; })},
        {"thetac", column<float>(ev, [](const E& e) { return e.thetac; })},
        {"izelka", column<float>(ev, [](const E& e) { return e.izelka; })},
        {"iaufhe", column<float>(ev, [](const E& e) { return e.iaufhe; })},
        {"p12", column<float>(ev, [](const E& e) { return e.p12; })},
        {"abs_star", column<float>(ev, [](const E& e) { return e.abs_star; })},
        {"type", type},
        {"fwhm", column<float>(ev, [](const E& e) { return e.fwhm; })},
        {"beta", column<float>(ev, [](const E& e) { return e.beta; })},
        {"psi", column<float>(ev, [](const E& e) { return e.psi; })},
    });
}

py::array primary_array(const std::vector<zelka::PassResult>& passes) {
    using P = zelka::pass_primary;
    std::vector<P> pp;
    for (const zelka::PassResult& p : passes) pp.push_back(p.primary);
    return records(pp.size(), {
        {"pass", column<int>(pp, [](const P& p) { return p.pass; })},
        {"wavelength", column<float>(pp, [](const P& p) { return p.alamp; })},
        {"theta", column<float>(pp, [](const P& p) { return p.thpd; })},
        {"d", column<float>(pp, [](const P& p) { return p.dprim; })},
        {"f", column<float>(pp, [](const P& p) { return p.fprim; })},
        {"phase", column<float>(pp, [](const P& p) { return p.phase; })},
        {"intensity", column<float>(pp, [](const P& p) { return p.aip; })},
        {"measured", column<float>(pp, [](const P& p) { return p.aiprm; })},
        {"sigma", column<float>(pp, [](const P& p) { return p.siprm; })},
        {"lorentz", column<float>(pp, [](const P& p) { return p.alorp; })},
        {"absorption", column<float>(pp, [](const P& p) { return p.absp; })},
        {"fwhm", column<float>(pp, [](const P& p) { return p.fwhmp; })},
    });
}

// psi of step i on the scan grid, formed as the calculated-scan file forms it.
inline float step_psi(const zelka::intensity_data& s, float rz, int i) { return s.psia + float(i) * rz; }

py::array scan_array(const zelka::intensity_data& s, bool complete) {
    const int n = complete ? std::min(s.nstep + 1, int(s.aint.size())) : 0;
    py::array_t<float> a({py::ssize_t(n), py::ssize_t(2)});
    auto m = a.mutable_unchecked<2>();
    const float rz = n > 0 ? 1.0f / s.zsw : 0.0f;
    for (int i = 0; i < n; ++i) {
        m(i, 0) = step_psi(s, rz, i);
        m(i, 1) = s.aint[std::size_t(i)];
    }
    return a;
}

py::array measured_array(const zelka::intensity_data& s, bool complete) {
    std::vector<int> steps;
    if (complete && s.imes)
        for (int i = 0; i <= s.nstep && i < int(s.aintm.size()); ++i)
            if (s.aintm[std::size_t(i)] < zelka::kNoMeasurement) steps.push_back(i);
    py::array_t<float> a({py::ssize_t(steps.size()), py::ssize_t(3)});
    auto m = a.mutable_unchecked<2>();
    const float rz = steps.empty() ? 0.0f : 1.0f / s.zsw;
    for (std::size_t r = 0; r < steps.size(); ++r) {
        const float v = s.aintm[std::size_t(steps[r])];
        m(py::ssize_t(r), 0) = step_psi(s, rz, steps[r]);
        m(py::ssize_t(r), 1) = v;
        m(py::ssize_t(r), 2) = zelka::counting_sigma(s, v);
    }
    return a;
}

struct Result {
    int status = 0;
    py::str listing, stop_message, plot;
    py::array scan, measured, events, primary;

    std::string repr() const {
        return "<zelka.Result status=" + std::to_string(status) + ", " + std::to_string(scan.shape(0)) +
               " steps, " + std::to_string(events.shape(0)) + " events, " + std::to_string(primary.shape(0)) +
               " passes>";
    }
};

std::string stop_text(const std::vector<std::string>& lines) {
    std::size_t first = 0, last = lines.size();
    while (first < last && fio::rtrim(lines[first]).empty()) ++first;
    while (last > first && fio::rtrim(lines[last - 1]).empty()) --last;
    std::string t;
    for (std::size_t i = first; i < last; ++i) t += std::string(fio::rtrim(lines[i])) + (i + 1 < last ? "\n" : "");
    return t;
}

Result run(const py::handle& job, const py::object& workdir) {
    const std::string job_lines = job_text(job);
    std::unique_ptr<TempDir> temp;
    fs::path dir;
    if (workdir.is_none()) {
        temp = std::make_unique<TempDir>();
        dir = temp->path();
    } else {
        dir = work_directory(workdir);
    }

    auto s = std::make_unique<zelka::intensity_data>();
    std::istringstream in(job_lines);
    std::ostringstream listing;
    s->iin = &in;
    s->iout = &listing;
    s->workdir = dir;
    s->keep_scans = true;
    int status = 1;
    std::string plot;
    {
        py::gil_scoped_release unlocked;
        status = zelka::zelka(*s);
        const bool plotted = s->plotfile != nullptr;
        s->plotfile.reset();  // closed, as at the end of the program
        s->scanfile.reset();
        s->mesfile.reset();
        if (plotted) plot = read_file(zelka::io::in_directory(dir, std::string(fio::rtrim(s->fplot))));
    }

    Result r;
    r.status = status;
    r.listing = text(listing.str());
    r.stop_message = text(stop_text(s->stop_lines));
    r.plot = text(plot);
    const bool complete = status == 0;
    r.scan = scan_array(*s, complete);
    r.measured = measured_array(*s, complete);
    r.events = events_array(s->passes);
    r.primary = primary_array(s->passes);
    {
        py::gil_scoped_release unlocked;
        s.reset();
        temp.reset();
    }
    return r;
}

#ifdef ZELKA_HAVE_GEMMI
namespace cj = zelka::cifjob;

std::string path_text(const py::handle& path) {
    const py::object p = py::module_::import("os").attr("fspath")(path);
    return py::isinstance<py::bytes>(p) ? p.cast<std::string>() : py::str(p).cast<std::string>();
}

// A real number of an option; like zelka-cif, neither nan nor inf.
double real_of(const std::string& name, const py::handle& v) {
    const double x = v.cast<double>();
    if (!std::isfinite(x)) throw py::value_error("zelka.job_from_cif: " + name + " must be a finite number");
    return x;
}

// The n numbers of an option given as a sequence.
std::vector<py::handle> items_of(const std::string& name, const py::handle& v, std::size_t n) {
    std::vector<py::handle> items;
    if (py::isinstance<py::sequence>(v) && !py::isinstance<py::str>(v))
        for (const py::handle& x : v.cast<py::sequence>()) items.push_back(x);
    if (items.size() != n)
        throw py::type_error("zelka.job_from_cif: " + name + " takes " + std::to_string(n) + " numbers");
    return items;
}

// The keywords of job_from_cif: zelka-cif's long options, '-' written '_'.
using Setter = void (*)(cj::Options&, const py::handle&);
const std::vector<std::pair<const char*, Setter>>& option_setters() {
    static const std::vector<std::pair<const char*, Setter>> setters = {
        {"psi", [](cj::Options& o, const py::handle& v) {
             const auto x = items_of("psi", v, 2);
             o.job.psia = real_of("psi", x[0]);
             o.job.psie = real_of("psi", x[1]);
         }},
        {"steps", [](cj::Options& o, const py::handle& v) { o.job.steps = real_of("steps", v); }},
        {"nnn", [](cj::Options& o, const py::handle& v) { o.job.nnn = v.cast<int>(); }},
        {"drumin", [](cj::Options& o, const py::handle& v) { o.job.drumin = real_of("drumin", v); }},
        {"pmax", [](cj::Options& o, const py::handle& v) { o.job.pmax = real_of("pmax", v); }},
        {"average", [](cj::Options& o, const py::handle& v) {
             const auto x = items_of("average", v, 2);
             o.job.psi1 = real_of("average", x[0]);
             o.job.psi2 = real_of("average", x[1]);
         }},
        {"plot", [](cj::Options& o, const py::handle& v) {
             o.job.plot = path_text(v);
             o.job.have_plot = true;
         }},
        {"title", [](cj::Options& o, const py::handle& v) {
             o.job.title = v.cast<std::string>();
             o.job.have_title = true;
         }},
        {"divergence", [](cj::Options& o, const py::handle& v) {
             if (py::isinstance<py::sequence>(v)) {
                 const auto x = items_of("divergence", v, 2);
                 o.job.divp = real_of("divergence", x[0]);
                 o.job.divn = real_of("divergence", x[1]);
             } else {
                 o.job.divp = o.job.divn = real_of("divergence", v);
             }
         }},
        {"radius", [](cj::Options& o, const py::handle& v) { o.job.radius = real_of("radius", v); }},
        {"block", [](cj::Options& o, const py::handle& v) { o.job.block = real_of("block", v); }},
        {"mosaic", [](cj::Options& o, const py::handle& v) { o.job.mosaic = real_of("mosaic", v); }},
        {"block_name", [](cj::Options& o, const py::handle& v) { o.read.block_name = v.cast<std::string>(); }},
        {"setting", [](cj::Options& o, const py::handle& v) { o.read.setting = py::str(v).cast<std::string>(); }},
        {"neutral", [](cj::Options& o, const py::handle& v) { o.neutral = v.cast<bool>(); }},
        {"ignore_multiplicity",
         [](cj::Options& o, const py::handle& v) { o.read.ignore_multiplicity = v.cast<bool>(); }},
        {"nuclear", [](cj::Options& o, const py::handle& v) { o.read.nuclear = v.cast<bool>(); }},
        {"ub", [](cj::Options& o, const py::handle& v) {
             const auto x = items_of("ub", v, 9);
             for (std::size_t i = 0; i < 9; ++i) o.job.ub[i] = real_of("ub", x[i]);
             o.job.have_ub = true;
         }},
        {"measured", [](cj::Options& o, const py::handle& v) { o.job.measured = path_text(v); }},
    };
    return setters;
}

py::str job_from_cif(const py::handle& path, const py::handle& hkl, const py::handle& radiation,
                     const py::kwargs& options) {
    cj::Options o;
    o.cif = path_text(path);
    std::error_code ec;
    if (fs::is_directory(o.cif, ec)) raise_os_error(EISDIR, o.cif);
    if (!fs::exists(o.cif, ec)) raise_os_error(ENOENT, o.cif);
    const auto h = items_of("hkl", hkl, 3);
    o.job.h = h[0].cast<int>();
    o.job.k = h[1].cast<int>();
    o.job.l = h[2].cast<int>();
    o.job.have_hkl = true;
    // radiation: "Cu", the words of a line, or its numbers
    std::vector<std::string> words;
    if (py::isinstance<py::str>(radiation)) {
        std::istringstream in(radiation.cast<std::string>());
        for (std::string w; in >> w;) words.push_back(w);
    } else if (py::isinstance<py::sequence>(radiation)) {
        for (const py::handle& w : radiation.cast<py::sequence>()) words.push_back(py::str(w).cast<std::string>());
    } else {
        throw py::type_error("zelka.job_from_cif: radiation is 'Cu', 'Mo', 'Ag' or a sequence of six or seven numbers");
    }
    for (const auto& [key, value] : options) {
        const std::string name = py::str(key).cast<std::string>();
        Setter set = nullptr;
        for (const auto& [n, f] : option_setters())
            if (name == n) set = f;
        if (set == nullptr) throw py::type_error("zelka.job_from_cif: unknown option '" + name + "'");
        if (!value.is_none()) set(o, value);
    }
    std::ostringstream notes;
    std::string job;
    std::string failure;
    {
        py::gil_scoped_release unlocked;
        try {
            o.job.rad = cj::parse_radiation(words);
            o.job.have_radiation = true;
            job = cj::job_from_cif(o, notes);
        } catch (const cj::Failure& f) {
            failure = f.message;
        } catch (const std::exception& e) {
            failure = e.what();
        }
    }
    if (!failure.empty()) throw py::value_error(failure);
    // notes and warnings, as zelka-cif writes them on stderr
    if (!notes.str().empty()) py::module_::import("sys").attr("stderr").attr("write")(text(notes.str()));
    return text(job);
}
#endif

}  // namespace

PYBIND11_MODULE(_core, m) {
    // numpy and pybind11's table of its C API, looked up once now, with the
    // interpreter lock held by the import: done lazily by the first result,
    // the look-up would run in whichever thread finishes a run first, and a
    // second thread reaching it while the first waits for the lock inside
    // numpy's import would hold the lock and wait for the first for ever.
    // The empty result arrays take every dtype the results use.
    (void)events_array({});
    (void)primary_array({});
    (void)py::array_t<float>(0);
    m.doc() = kModuleDoc;
    m.attr("__version__") = zelka::cli::version();

    py::class_<Result>(m, "Result", "The outcome of zelka.run(); see help(zelka) for the fields.")
        .def_readonly("status", &Result::status, "0 complete run, 1 stopped")
        .def_readonly("listing", &Result::listing, "the whole listing")
        .def_readonly("stop_message", &Result::stop_message, "the lines the run stopped with; \"\" after a complete run")
        .def_readonly("scan", &Result::scan, "psi (degrees) and calculated intensity (cps) per step")
        .def_readonly("measured", &Result::measured, "psi, measured intensity and its standard deviation")
        .def_readonly("events", &Result::events, "every printed row of the events tables")
        .def_readonly("primary", &Result::primary, "the primary block of every pass")
        .def_readonly("plot", &Result::plot, "the PostScript plot")
        .def("__repr__", &Result::repr);

    m.def("run", &run, py::arg("job"), py::arg("workdir") = py::none(),
          "run(job, workdir=None) -> Result\n\n"
          "Runs one job: `job` is the job text or the path of a job file; the files the\n"
          "job names are taken relative to `workdir` (default: a temporary directory\n"
          "removed after the run).  The interpreter lock is released during the run.");

#ifdef ZELKA_HAVE_GEMMI
    m.def("job_from_cif", &job_from_cif, py::arg("path"), py::arg("hkl"), py::arg("radiation"),
          "job_from_cif(path, hkl, radiation, **options) -> str\n\n"
          "The job text for the structure in the CIF `path`, through the code of\n"
          "zelka-cif: hkl = (h, k, l); radiation = 'Cu', 'Mo', 'Ag', or the six numbers\n"
          "of two other wavelengths, or the seven of a synchrotron line (a sequence or\n"
          "one str).  Keywords, zelka-cif's long options with '_' for '-' (see\n"
          "zelka-cif --help): psi=(a, e), steps, nnn, drumin, pmax, average=(p1, p2),\n"
          "divergence=p or (p, n), radius, block, mosaic, plot, title, block_name,\n"
          "setting, neutral=True, ignore_multiplicity=True, nuclear=True,\n"
          "ub=(m1, ..., m9), measured.  A CIF that is not there raises OSError;\n"
          "unusable input raises ValueError with zelka-cif's message (which names the\n"
          "command-line option); its notes and warnings go to sys.stderr.");
#else
    m.def(
        "job_from_cif",
        [](const py::args&, const py::kwargs&) -> py::str {
            throw std::runtime_error(
                "zelka.job_from_cif is not available: the module was built without gemmi "
                "(install the Debian packages gemmi-dev and tao-pegtl-dev and build again)");
        },
        "Not available: the module was built without gemmi.");
#endif
}
