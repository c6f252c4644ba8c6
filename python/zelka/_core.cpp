// The extension zelka._core: the run of the program in the calling process,
// its results as numpy arrays.  run() hands the job text to the same zelka()
// that the program runs, with the listing written into memory and the files
// the job names placed in a directory of the caller's choice; the
// interpreter lock is released while the run is in progress, so that runs
// in several Python threads go on at once.  zelka.run() (runs.py) checks
// the arguments and makes the Result.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli.hpp"
#include "fortran/format.hpp"
#include "io/paths.hpp"
#include "plot/plot_format.hpp"
#include "run/job.hpp"
#include "run/phases.hpp"
#include "run/zelka.hpp"
#include "state.hpp"
#include "threads.hpp"

#ifdef ZELKA_HAVE_GEMMI
#include "cif_job.hpp"
#endif

namespace py = pybind11;
namespace fs = std::filesystem;
namespace fio = zelka::fio;

namespace {

const char* const kModuleDoc = R"(The compiled part of zelka: the runs.

zelka.run(job, workdir=None, *, threads=None, check=False, max_listed=600,
scan_threshold=None, profile_cut=0) runs one job, exactly as the program `zelka` does, and
returns a zelka.Result (its fields below).  zelka.job_from_cif(source, hkl,
radiation, **options) makes the job for a CIF (only when the module was
built with gemmi).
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

// A fresh directory under the system's temporary directory, removed with
// everything in it when the run is over.
class TempDir {
public:
    TempDir() {
        std::string pattern = (base() / "zelka-run-XXXXXX").string();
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
    // TMPDIR when it is set, else the memory file system /dev/shm where
    // there is one (creating and removing files there costs microseconds,
    // on a disk's journal milliseconds), else the system's temporary
    // directory.
    static fs::path base() {
        const char* tmpdir = std::getenv("TMPDIR");
        std::error_code ec;
        if ((tmpdir == nullptr || *tmpdir == 0) && fs::is_directory("/dev/shm", ec) &&
            ::access("/dev/shm", W_OK | X_OK) == 0)
            return "/dev/shm";
        return fs::temp_directory_path();
    }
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

std::string path_text(const py::handle& path) {
    const py::object p = py::module_::import("os").attr("fspath")(path);
    return py::isinstance<py::bytes>(p) ? p.cast<std::string>() : py::str(p).cast<std::string>();
}

std::string read_file(const std::string& path) {
    std::string t;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return t;
    std::error_code ec;
    const auto size = fs::file_size(path, ec);
    t.resize(ec ? 0 : std::size_t(size));  // read at once into its place
    t.resize(std::fread(t.data(), 1, t.size(), f));
    char buffer[1 << 12];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) t.append(buffer, n);
    std::fclose(f);
    return t;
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
inline float step_psi(const zelka::intensity_data& s, float rz, int i) { return s.scan.psia + float(i) * rz; }

py::array scan_array(const zelka::intensity_data& s, bool complete) {
    const int n = complete ? std::min(s.scan.nstep + 1, int(s.scan.aint.size())) : 0;
    py::array_t<float> a({py::ssize_t(n), py::ssize_t(2)});
    auto m = a.mutable_unchecked<2>();
    const float rz = n > 0 ? 1.0f / s.scan.zsw : 0.0f;
    for (int i = 0; i < n; ++i) {
        m(i, 0) = step_psi(s, rz, i);
        m(i, 1) = s.scan.aint[std::size_t(i)];
    }
    return a;
}

py::array measured_array(const zelka::intensity_data& s, bool complete) {
    std::vector<int> steps;
    if (complete && s.measured.imes)
        for (int i = 0; i <= s.scan.nstep && i < int(s.measured.aintm.size()); ++i)
            if (s.measured.aintm[std::size_t(i)] < zelka::kNoMeasurement) steps.push_back(i);
    py::array_t<float> a({py::ssize_t(steps.size()), py::ssize_t(3)});
    auto m = a.mutable_unchecked<2>();
    const float rz = steps.empty() ? 0.0f : 1.0f / s.scan.zsw;
    for (std::size_t r = 0; r < steps.size(); ++r) {
        const float v = s.measured.aintm[std::size_t(steps[r])];
        m(py::ssize_t(r), 0) = step_psi(s, rz, steps[r]);
        m(py::ssize_t(r), 1) = v;
        m(py::ssize_t(r), 2) = zelka::counting_sigma(s, v);
    }
    return a;
}

std::string stop_text(const std::vector<std::string>& lines) {
    std::size_t first = 0, last = lines.size();
    while (first < last && fio::rtrim(lines[first]).empty()) ++first;
    while (last > first && fio::rtrim(lines[last - 1]).empty()) --last;
    std::string t;
    for (std::size_t i = first; i < last; ++i) t += std::string(fio::rtrim(lines[i])) + (i + 1 < last ? "\n" : "");
    return t;
}

// ---- Ctrl-C ---------------------------------------------------------------
// SIGINT reaches Python's handler, which only marks it for the main thread;
// a run with the interpreter lock released would not see it before its end.
// A handler of our own, put in front of the interpreter's, sets a flag that
// the passes of every run in progress check, then calls the interpreter's.
std::atomic<bool> g_interrupted{false};
std::atomic<int> g_runs{0};  // runs in progress in this process
struct sigaction g_previous;
std::mutex g_signal_mutex;

extern "C" void on_sigint(int sig, siginfo_t* info, void* context) {
    g_interrupted.store(true, std::memory_order_relaxed);
    if (g_previous.sa_flags & SA_SIGINFO) {
        if (g_previous.sa_sigaction != nullptr) g_previous.sa_sigaction(sig, info, context);
    } else if (g_previous.sa_handler != SIG_DFL && g_previous.sa_handler != SIG_IGN &&
               g_previous.sa_handler != nullptr) {
        g_previous.sa_handler(sig);
    }
}

// Puts on_sigint in front of the handler installed now (the interpreter
// installs its own again whenever signal.signal() is called).
void hook_sigint() {
    std::lock_guard<std::mutex> lock(g_signal_mutex);
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0) return;
    if ((current.sa_flags & SA_SIGINFO) && current.sa_sigaction == on_sigint) return;
    if (!(current.sa_flags & SA_SIGINFO) && (current.sa_handler == SIG_DFL || current.sa_handler == SIG_IGN))
        return;
    struct sigaction mine = current;
    mine.sa_flags |= SA_SIGINFO;
    mine.sa_sigaction = on_sigint;
    g_previous = current;
    sigaction(SIGINT, &mine, nullptr);
}

// ---- fork ------------------------------------------------------------------
// A process forked from a thread that ran OpenMP teams inherits libgomp's
// record of that thread's team, whose threads do not exist in the child: a
// parallel region started there would wait for them for ever.  In a forked
// child every run is therefore made on a fresh thread of its own.
std::atomic<bool> g_forked{false};
extern "C" void after_fork_in_child() {
    g_forked.store(true);
    g_runs.store(0);  // the runs of other threads of the parent are not in the child
}

template <class F>
void on_clean_thread(F&& f) {
    if (!g_forked.load()) {
        f();
        return;
    }
    std::exception_ptr failure;
    std::thread t([&] {
        try {
            f();
        } catch (...) {
            failure = std::current_exception();
        }
    });
    t.join();
    if (failure) std::rethrow_exception(failure);
}

py::tuple floats(const float* v, std::size_t n) {
    py::tuple t(n);
    for (std::size_t i = 0; i < n; ++i) t[i] = py::float_(v[i]);
    return t;
}

// One run of the job text; the fields of zelka.Result as a dict (the
// Python side makes the Result and raises what the caller asked for).
py::dict run(const std::string& job_lines, const py::object& workdir, const py::object& readdir,
             bool scan_in_workdir, int threads, int max_listed, double scan_threshold, double profile_cut,
             bool interruptible) {
    if (threads < 0) throw py::value_error("zelka.run: threads must be positive");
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
    if (!readdir.is_none()) s->readdir = fs::absolute(path_text(readdir));
    s->scan_in_workdir = scan_in_workdir;
    s->keep_scans = true;
    s->options.threads = threads;
    s->options.max_listed = max_listed;
    s->options.scan_threshold = float(scan_threshold);
    s->options.profile_cut = float(profile_cut);
    if (interruptible) {
        hook_sigint();
        s->options.cancel = &g_interrupted;
    }
    // a Ctrl-C before any run of this process was meant for something else
    if (g_runs.fetch_add(1) == 0 && interruptible) g_interrupted.store(false);
    // a run of a pool that starts while the others are being cancelled
    // stops before its set-up (the caller raises KeyboardInterrupt on it)
    if (interruptible && g_interrupted.load()) {
        g_runs.fetch_sub(1);
        if (PyErr_CheckSignals() != 0) throw py::error_already_set();
        py::dict r;
        r["cancelled"] = true;
        return r;
    }
    int status = 1;
    double seconds = 0;
    std::string plot;
    {
        py::gil_scoped_release unlocked;
        on_clean_thread([&] {
            const auto start = std::chrono::steady_clock::now();
            status = zelka::zelka(*s);
            seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
            const bool plotted = s->plotfile != nullptr;
            s->plotfile.reset();  // closed, as at the end of the program
            s->scanfile.reset();
            s->mesfile.reset();
            if (plotted) plot = read_file(zelka::io::in_directory(dir, std::string(fio::rtrim(s->fplot))));
        });
    }
    g_runs.fetch_sub(1);
    const bool cancelled = interruptible && status == 1 && g_interrupted.load();
    // in the main thread the interpreter's handler raises KeyboardInterrupt now
    if (cancelled && PyErr_CheckSignals() != 0) throw py::error_already_set();

    py::dict r;
    r["status"] = status;
    r["cancelled"] = cancelled;
    r["listing"] = text(listing.str());
    r["stop_message"] = text(stop_text(s->stop_lines));
    // a PDF or PNG plot as its bytes (as text they would be replaced)
    const zelka::PlotFormat format = zelka::plot_format(s->fplot);
    if (format == zelka::PlotFormat::pdf || format == zelka::PlotFormat::png) r["plot"] = py::bytes(plot);
    else r["plot"] = text(plot);
    const bool complete = status == 0;
    r["scan"] = scan_array(*s, complete);
    r["measured"] = measured_array(*s, complete);
    r["events"] = events_array(s->results.passes);
    r["primary"] = primary_array(s->results.passes);
    r["psi_reference"] = floats(s->results.uref.data(), 3);
    r["psid"] = s->results.psid;
    r["extremes"] = complete ? py::object(py::make_tuple(s->results.acmax, s->results.psicmx, s->results.acmin, s->results.psicmn)) : py::none();
    const bool compared = complete && s->measured.imes == 1;
    r["dpsi"] = compared ? py::object(py::float_(s->results.dpsi)) : py::none();
    r["scale"] = compared && s->results.acmax > 0.0f ? py::object(py::float_(s->measured.aimax / s->results.acmax)) : py::none();
    r["threads"] = zelka::run_threads(threads);
    r["scan_threshold"] = s->scan.drum1;
    r["profile_bound"] = double(s->options.profile_cut) * double(s->results.nprof);
    r["crossings"] = s->results.nprof;
    r["seconds"] = seconds;
    {
        py::gil_scoped_release unlocked;
        s.reset();
        temp.reset();
    }
    return r;
}

// ---- the job as a value -----------------------------------------------------
// zelka.Job (job.py) holds the fields of the C++ Job under the same names;
// these two functions carry them across as a dict.

template <class T, std::size_t N>
py::tuple tuple_of(const std::array<T, N>& a) {
    py::tuple t(N);
    for (std::size_t i = 0; i < N; ++i) t[i] = a[i];
    return t;
}

template <class T, std::size_t N>
std::array<T, N> array_of(const py::handle& v) {
    const py::sequence q = py::reinterpret_borrow<py::sequence>(v);
    if (q.size() != N) throw py::value_error("job field takes " + std::to_string(N) + " numbers");
    std::array<T, N> a{};
    for (std::size_t i = 0; i < N; ++i) a[i] = q[i].cast<T>();
    return a;
}

const char* beam_name(zelka::Job::Beam b) {
    using B = zelka::Job::Beam;
    switch (b) {
        case B::Cu: return "Cu";
        case B::Mo: return "Mo";
        case B::Ag: return "Ag";
        case B::synchrotron: return "synchrotron";
        case B::wavelengths: return "wavelengths";
    }
    return "Cu";
}

py::dict job_fields(const zelka::Job& j) {
    using B = zelka::Job::Beam;
    py::dict d;
    d["title"] = text(j.title);
    d["plot"] = text(j.plot);
    d["cell"] = tuple_of(j.cell);
    const auto& rad = j.radiation;
    d["radiation"] = beam_name(rad.beam);
    const bool syn = rad.beam == B::synchrotron;
    d["wavelength"] = syn ? py::object(py::float_(rad.wavelength)) : py::none();
    d["polarisation"] = syn ? py::object(py::int_(rad.polarisation)) : py::none();
    const auto& m = rad.monochromator;
    d["monochromator"] = syn ? py::object(py::make_tuple(m.a, m.h, m.k, m.l, m.f)) : py::none();
    d["wavelengths"] = rad.beam == B::wavelengths ? py::object(tuple_of(rad.wavelengths)) : py::none();
    d["divergence"] = tuple_of(j.divergence);
    d["crystal_radius"] = j.crystal_radius;
    d["block_radius"] = j.block_radius;
    d["mosaic"] = j.mosaic;
    d["psi"] = tuple_of(j.psi);
    d["steps_per_degree"] = j.steps_per_degree;
    d["nnn"] = j.nnn;
    d["drumin"] = j.drumin;
    d["pmax"] = j.pmax;
    d["space_group"] = j.space_group;
    if (j.operators) {
        py::list ops;
        for (const auto& o : j.operators->ops)
            ops.append(py::make_tuple(tuple_of(o.t), py::make_tuple(tuple_of(o.r[0]), tuple_of(o.r[1]), tuple_of(o.r[2]))));
        d["operators"] = py::make_tuple(j.operators->centrosymmetric, py::tuple(ops));
    } else {
        d["operators"] = py::none();
    }
    py::list species, atoms;
    for (const auto& sp : j.species) species.append(py::make_tuple(text(sp.symbol), sp.fp, sp.fpp));
    for (const auto& a : j.atoms)
        atoms.append(py::make_tuple(a.species, a.occupancy, tuple_of(a.xyz), tuple_of(a.beta), a.counted));
    d["species"] = py::tuple(species);
    d["atoms"] = py::tuple(atoms);
    d["primary"] = tuple_of(j.primary);
    d["primary_f"] = j.primary_f;
    d["primary_phase"] = j.primary_phase;
    d["psi_average"] = tuple_of(j.psi_average);
    d["ub"] = j.ub ? py::object(tuple_of(*j.ub)) : py::none();
    d["measured"] = j.measured ? py::object(text(*j.measured)) : py::none();
    d["rest"] = text(j.rest);
    return d;
}

zelka::Job job_of(const py::dict& d) {
    using B = zelka::Job::Beam;
    zelka::Job j;
    j.title = d["title"].cast<std::string>();
    j.plot = d["plot"].cast<std::string>();
    j.cell = array_of<float, 6>(d["cell"]);
    const std::string beam = d["radiation"].cast<std::string>();
    auto& rad = j.radiation;
    if (beam == "Cu") rad.beam = B::Cu;
    else if (beam == "Mo") rad.beam = B::Mo;
    else if (beam == "Ag") rad.beam = B::Ag;
    else if (beam == "synchrotron") rad.beam = B::synchrotron;
    else if (beam == "wavelengths") rad.beam = B::wavelengths;
    else throw py::value_error("radiation is 'Cu', 'Mo', 'Ag', 'synchrotron' or 'wavelengths'");
    if (rad.beam == B::synchrotron) {
        rad.wavelength = d["wavelength"].cast<float>();
        rad.polarisation = d["polarisation"].cast<int>();
        const py::sequence m = d["monochromator"].cast<py::sequence>();
        if (m.size() != 5) throw py::value_error("monochromator takes 5 numbers (a, h, k, l, F)");
        rad.monochromator = {m[0].cast<float>(), m[1].cast<int>(), m[2].cast<int>(), m[3].cast<int>(), m[4].cast<float>()};
    }
    if (rad.beam == B::wavelengths) rad.wavelengths = array_of<float, 6>(d["wavelengths"]);
    j.divergence = array_of<float, 2>(d["divergence"]);
    j.crystal_radius = d["crystal_radius"].cast<float>();
    j.block_radius = d["block_radius"].cast<float>();
    j.mosaic = d["mosaic"].cast<float>();
    j.psi = array_of<float, 2>(d["psi"]);
    j.steps_per_degree = d["steps_per_degree"].cast<float>();
    j.nnn = d["nnn"].cast<int>();
    j.drumin = d["drumin"].cast<float>();
    j.pmax = d["pmax"].cast<float>();
    j.space_group = d["space_group"].cast<int>();
    if (!d["operators"].is_none()) {
        const py::sequence o = d["operators"].cast<py::sequence>();
        zelka::Job::Operators ops;
        ops.centrosymmetric = o[0].cast<bool>();
        for (const py::handle& op : o[1].cast<py::sequence>()) {
            const py::sequence x = op.cast<py::sequence>();
            zelka::Job::Operator k;
            k.t = array_of<float, 3>(x[0]);
            const py::sequence r = x[1].cast<py::sequence>();
            for (std::size_t i = 0; i < 3; ++i) k.r[i] = array_of<float, 3>(r[i]);
            ops.ops.push_back(k);
        }
        j.operators = std::move(ops);
    }
    for (const py::handle& sp : d["species"].cast<py::sequence>()) {
        const py::sequence x = sp.cast<py::sequence>();
        j.species.push_back({x[0].cast<std::string>(), x[1].cast<float>(), x[2].cast<float>()});
    }
    for (const py::handle& at : d["atoms"].cast<py::sequence>()) {
        const py::sequence x = at.cast<py::sequence>();
        zelka::Job::Atom a;
        a.species = x[0].cast<int>();
        a.occupancy = x[1].cast<float>();
        a.xyz = array_of<float, 3>(x[2]);
        a.beta = array_of<float, 6>(x[3]);
        a.counted = x[4].cast<bool>();
        j.atoms.push_back(a);
    }
    j.primary = array_of<int, 3>(d["primary"]);
    j.primary_f = d["primary_f"].cast<float>();
    j.primary_phase = d["primary_phase"].cast<float>();
    j.psi_average = array_of<float, 2>(d["psi_average"]);
    if (!d["ub"].is_none()) j.ub = array_of<float, 9>(d["ub"]);
    if (!d["measured"].is_none()) j.measured = d["measured"].cast<std::string>();
    j.rest = d["rest"].cast<std::string>();
    return j;
}

// The fields of the job text; a text the program would stop on raises
// ValueError with the program's message.
py::dict parse_job_text(const std::string& t) {
    zelka::Job j;
    std::vector<std::string> stop;
    {
        py::gil_scoped_release unlocked;
        try {
            j = zelka::parse_job(t);
        } catch (const zelka::Stop& s) {
            stop = s.lines;
            if (stop.empty()) stop.push_back(" the job text cannot be read");
        }
    }
    if (!stop.empty()) throw py::value_error(stop_text(stop));
    return job_fields(j);
}

#ifdef ZELKA_HAVE_GEMMI
namespace cj = zelka::cifjob;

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

py::tuple job_from_cif(const py::handle& path, const py::handle& hkl, const py::handle& radiation,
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
    // the job text and the notes and warnings zelka-cif writes on stderr
    return py::make_tuple(text(job), text(notes.str()));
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

    pthread_atfork(nullptr, nullptr, after_fork_in_child);
    m.def("run", &run, py::arg("job_text"), py::arg("workdir"), py::arg("readdir"), py::arg("scan_in_workdir"),
          py::arg("threads"), py::arg("max_listed"), py::arg("scan_threshold"), py::arg("profile_cut"),
          py::arg("interruptible"),
          "The run behind zelka.run(): the fields of its Result as a dict.");
    m.def("parse_job", &parse_job_text, py::arg("text"), "the fields of a job text (ValueError: the program's stop)");
    m.def("job_text", [](const py::dict& d) { return text(zelka::to_text(job_of(d))); }, py::arg("fields"),
          "the job text of the fields (ValueError: a job no file can hold)");
    m.def("max_threads", &zelka::max_threads, "threads of a run on all cores (OMP_NUM_THREADS, else the cores)");
    m.def("runs_in_progress", [] { return g_runs.load(); }, "runs of this process now in progress");

#ifdef ZELKA_HAVE_GEMMI
    m.def("job_from_cif", &job_from_cif, py::arg("path"), py::arg("hkl"), py::arg("radiation"),
          "job_from_cif(path, hkl, radiation, **options) -> (job text, notes)\n\n"
          "The job text for the structure in the CIF file `path`, through the code of\n"
          "zelka-cif; the keywords are its long options with '_' for '-'.  The arguments\n"
          "are checked by zelka.job_from_cif.");
    m.attr("have_gemmi") = true;
#else
    m.attr("have_gemmi") = false;
#endif
}
