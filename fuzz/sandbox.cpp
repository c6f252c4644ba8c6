#include "sandbox.hpp"

#include <array>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "run/phases.hpp"
#include "run/zelka.hpp"
#include "state.hpp"

namespace zfuzz {

namespace {

int home_fd = -1;     // the working directory libFuzzer was started in
int scratch_fd = -1;  // this process's scratch directory
std::string scratch_path;

void remove_scratch() {
    if (scratch_path.empty()) return;
    if (DIR* d = opendir(scratch_path.c_str())) {
        while (dirent* e = readdir(d)) {
            const std::string n = e->d_name;
            if (n != "." && n != "..") unlinkat(dirfd(d), n.c_str(), 0);
        }
        closedir(d);
    }
    rmdir(scratch_path.c_str());
}

void ensure_scratch() {
    if (scratch_fd >= 0) return;
    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelka-fuzz-XXXXXX";
    std::vector<char> buf(templ.begin(), templ.end());
    buf.push_back('\0');
    if (mkdtemp(buf.data()) == nullptr) {
        std::perror("zelka fuzz: mkdtemp");
        std::abort();
    }
    scratch_path = buf.data();
    scratch_fd = open(scratch_path.c_str(), O_RDONLY | O_DIRECTORY);
    home_fd = open(".", O_RDONLY | O_DIRECTORY);
    if (scratch_fd < 0 || home_fd < 0) {
        std::perror("zelka fuzz: open directory");
        std::abort();
    }
    std::atexit(remove_scratch);
}

// Reads and deletes every file of the scratch directory.
std::vector<File> collect() {
    std::vector<File> out;
    DIR* d = fdopendir(dup(scratch_fd));
    if (d == nullptr) return out;
    rewinddir(d);
    std::vector<std::string> names;
    while (dirent* e = readdir(d)) {
        const std::string n = e->d_name;
        if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
    std::sort(names.begin(), names.end());
    for (const auto& n : names) {
        std::ifstream in(n, std::ios::binary);
        std::ostringstream t;
        t << in.rdbuf();
        out.push_back({n, t.str()});
        unlink(n.c_str());
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

[[noreturn]] void fail(const std::string& why, const Outcome& o) {
    confine_opens = false;
    std::fprintf(stderr, "\n*** zelka fuzz: %s\n--- listing ---\n%s\n--- end ---\n", why.c_str(), o.listing.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace

bool has_nonfinite_word(const std::string& text) {
    const std::string t = lower(text);
    auto word = [](unsigned char c) { return std::isalnum(c) || c == '.' || c == '_'; };
    for (const char* w : {"nan", "inf"}) {
        for (std::size_t p = t.find(w); p != std::string::npos; p = t.find(w, p + 1)) {
            std::size_t e = p + 3;
            if (t.compare(p, 8, "infinity") == 0) e = p + 8;
            const bool left = p == 0 || !word(t[p - 1]);
            const bool right = e >= t.size() || !word(t[e]);
            if (left && right) return true;
        }
    }
    return false;
}

// libFuzzer calls this before it reads its flags.  The artifacts (crash-,
// timeout-, oom-) must not land in the scratch directory, which is the
// working directory while a run is in progress and is emptied after it:
// without -artifact_prefix the flag is added for the directory libFuzzer was
// started in, and a relative prefix is made absolute.  These artifact names
// are the only names with '/' that may still be opened during a run.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char cwd[4096];
    const std::string here = getcwd(cwd, sizeof cwd) ? std::string(cwd) + "/" : std::string("/tmp/");
    const auto absolute = [&](const std::string& p) { return !p.empty() && p[0] == '/' ? p : here + p; };
    static std::vector<std::string> keep;
    static std::vector<char*> args;
    std::string prefix = here, exact;
    keep.clear();
    for (int i = 0; i < *argc; ++i) {
        const std::string a = (*argv)[i];
        if (i > 0 && a.rfind("-artifact_prefix=", 0) == 0) {
            prefix = absolute(a.substr(17));
        } else if (i > 0 && a.rfind("-exact_artifact_path=", 0) == 0) {
            exact = absolute(a.substr(21));
        } else {
            keep.push_back(a);
        }
    }
    keep.insert(keep.begin() + 1, "-artifact_prefix=" + prefix);
    if (!exact.empty()) keep.insert(keep.begin() + 1, "-exact_artifact_path=" + exact);
    args.clear();
    for (auto& k : keep) args.push_back(k.data());
    args.push_back(nullptr);
    *argc = static_cast<int>(keep.size());
    *argv = args.data();
    allowed_prefix = prefix;
    allowed_exact = exact;
    return 0;
}

Outcome run(const std::string& job, const std::vector<File>& inputs) {
    ensure_scratch();
    if (fchdir(scratch_fd) != 0) std::abort();
    for (const auto& f : inputs) {
        std::ofstream out(f.name, std::ios::binary | std::ios::trunc);
        out << f.text;
    }
    Outcome o;
    {
        std::istringstream in(job);
        std::ostringstream listing;
        auto s = std::make_unique<zelka::intensity_data>();
        s->iin = &in;
        s->iout = &listing;
        s->clock = [] { return zelka::ClockReading{2026, 12, 20, 3, 0, 0, 0}; };
        confine_opens = true;
        o.status = zelka::zelka(*s);
        confine_opens = false;
        s.reset();  // closes the files of the run
        o.listing = listing.str();
    }
    o.files = collect();
    if (fchdir(home_fd) != 0) std::abort();
    return o;
}

bool too_heavy(const std::string& job) {
    ensure_scratch();
    if (fchdir(scratch_fd) != 0) std::abort();
    std::istringstream in(job);
    std::ostringstream listing;
    auto s = std::make_unique<zelka::intensity_data>();
    s->iin = &in;
    s->iout = &listing;
    s->clock = [] { return zelka::ClockReading{2026, 12, 20, 3, 0, 0, 0}; };
    bool read = false;
    confine_opens = true;
    try {
        zelka::read_job(*s);
        read = true;
    } catch (...) {
    }
    confine_opens = false;
    s->plotfile.reset();
    collect();
    if (fchdir(home_fd) != 0) std::abort();
    if (!read) return false;  // the run stops while reading the job

    // Work of the run, in seconds of a sanitizer build (rough): the
    // search visits (2 hmax + 1)(2 kmax + 1)(2 lmax + 1) points per pass,
    // every event costs three structure factors, and every crossing above
    // the threshold adds its profile to the rest of the scan.
    double lam = s->radiation.alam;
    if (s->radiation.alam2 > 0 && s->radiation.alam2 < lam) lam = s->radiation.alam2;
    if (!(lam > 0)) return false;
    const std::array<float, 6>& cell = s->job.cell;
    const double h = std::trunc(2.0 * cell[0] / lam), k = std::trunc(2.0 * cell[1] / lam), l = std::trunc(2.0 * cell[2] / lam);
    const double points = 2.0 * (2 * h + 1) * (2 * k + 1) * (2 * l + 1);
    const double events = 2.0 * 39.48 * double(s->cell.volume() > 0 ? s->cell.volume() : cell[0] * cell[1] * cell[2]) / (lam * lam * lam);
    const double terms = double(s->model.nat()) * double(s->model.ns()) * 2.0;
    const double seconds = points * 2e-8 + events * (1e-6 + 3.0 * terms * 5e-9) +
                           double(s->scan.nstep) * std::fmin(2.0 * events, 1e5) * 5e-9;
    return !(seconds < 2.0);
}

// A PostScript file whose commands (outside string literals) hold a field
// of asterisks, a number that did not fit its format.
bool stars_in_postscript(const std::string& ps) {
    int depth = 0;
    for (std::size_t i = 0; i < ps.size(); ++i) {
        const char ch = ps[i];
        if (ch == '\\' && depth > 0) {
            ++i;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')' && depth > 0) {
            --depth;
        } else if (ch == '*' && depth == 0) {
            return true;
        }
    }
    return false;
}

void check(const std::string& input, const Outcome& o) {
    if (o.status != 0 && o.status != 1) fail("exit status " + std::to_string(o.status), o);
    for (const auto& f : o.files) {
        const bool ps = f.name.size() > 3 && f.name.compare(f.name.size() - 3, 3, ".ps") == 0;
        if (ps && f.text.rfind("%!", 0) == 0 && stars_in_postscript(f.text))
            fail("asterisks in the PostScript commands of " + f.name, o);
    }
    // Text of the input is echoed (cut to its field), so any "nan" or "inf"
    // inside it may show up as a word of the listing.
    const std::string in = lower(input);
    if (in.find("nan") != std::string::npos || in.find("inf") != std::string::npos) return;
    if (has_nonfinite_word(o.listing)) fail("nan or inf in the listing", o);
    for (const auto& f : o.files) {
        if (has_nonfinite_word(f.text)) fail("nan or inf in the file " + f.name, o);
    }
}

}  // namespace zfuzz
