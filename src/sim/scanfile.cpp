// The calculated-scan file: psi and calculated intensity, one line per
// step.  Its name is that of the measured file (or, when none is named, of
// the plot file) with the extension replaced by ".cal"; a name that would
// replace the measured file, the plot file or a file that is not a
// calculated scan is changed.
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "fortran/format.hpp"
#include "io/output_file.hpp"
#include "io/paths.hpp"
#include "listing/listing.hpp"
#include "plot/plot_format.hpp"
#include "sim/phases.hpp"
#include "sim/sim.hpp"

namespace zelka {

namespace sim {

namespace {

// The buffer moved to the left: leading blanks removed, blank-padded to 72.
std::string left(const std::string& b) {
    const std::size_t p = b.find_first_not_of(' ');
    return fio::pad(p == std::string::npos ? std::string_view() : std::string_view(b).substr(p), 72);
}

std::string trimmed(const std::string& b) {
    std::string_view t = fio::rtrim(b);
    const std::size_t p = t.find_first_not_of(' ');
    return p == std::string_view::npos ? std::string() : std::string(t.substr(p));
}

// Do the two names denote the same file (after resolving the paths)?
bool same_file(const std::string& a, const std::string& b) {
    if (a.empty() || b.empty()) return false;
    namespace fs = std::filesystem;
    std::error_code e1, e2;
    if (fs::exists(a, e1) && fs::exists(b, e2)) {
        std::error_code e;
        const bool eq = fs::equivalent(a, b, e);
        if (!e) return eq;
    }
    std::error_code c1, c2;
    const fs::path pa = fs::weakly_canonical(a, c1), pb = fs::weakly_canonical(b, c2);
    if (c1 || c2) return a == b;
    return pa == pb;
}

}  // namespace

std::string scan_file_name(const std::string& fmess, const std::string& fplot) {
    const bool none = fio::pad(fmess, 72) == fio::pad(".cal", 72);
    const std::string name = left(none ? fplot : fmess);
    const int t = int(fio::rtrim(name).size());
    // The plot's extension is cut: ".ps" (3 characters), or ".pdf", ".svg",
    // ".png" (4) for the plots drawn with cairo.
    const int cut = !none || plot_format(name) != PlotFormat::postscript ? 4 : 3;
    int n = std::abs(t - cut);
    if (n > 72) n = 72;
    return fio::pad(name.substr(0, std::size_t(n)) + ".cal", 72);
}

}  // namespace sim

void write_scan_file(intensity_data& s) {
    s.fscan = sim::scan_file_name(s.measured.fmess, s.fplot);
    const bool named = fio::pad(s.measured.fmess, 72) != fio::pad(".cal", 72);
    // names as the job writes them, paths relative to the run's directory;
    // a name derived from the measured file's is beside that file, or in
    // workdir when the caller keeps every file there
    const auto path = [&](const std::string& name) {
        if (!named) return io::in_directory(s.workdir, name);
        if (s.scan_in_workdir) return io::in_directory(s.workdir, std::filesystem::path(name).filename().string());
        return io::in_directory(s.read_directory(), name);
    };
    const std::string plot = io::in_directory(s.workdir, sim::trimmed(s.fplot));
    const std::string mess = named ? io::in_directory(s.read_directory(), sim::trimmed(s.measured.fmess)) : std::string();
    const auto collides = [&](const std::string& f) {
        return sim::same_file(path(f), plot) || sim::same_file(path(f), mess);
    };
    // Never replace the measured file, the plot file, or a file that is
    // not a calculated scan: such a name gives way to name_1.cal, ...
    const std::string name = sim::trimmed(s.fscan);
    const bool clash = collides(name);
    io::OutputFile f;
    if (!clash) f = io::open_for_replacement(path(name), io::holds_calculated_scan);
    if (clash || f.status == io::Opened::kept) {
        const std::string first = s.fscan;
        const bool ext = name.size() >= 4 && name.compare(name.size() - 4, 4, ".cal") == 0;
        const std::string base = ext ? name.substr(0, name.size() - 4) : name;
        std::string alt;
        for (int k = 1; k <= 99 && alt.empty(); ++k) {
            const std::string next = sim::trimmed(fio::pad(base + "_" + std::to_string(k) + ".cal", 72));
            if (collides(next)) continue;
            f = io::open_for_replacement(path(next), io::holds_calculated_scan);
            if (f.status != io::Opened::kept) alt = next;
        }
        put(s, "");
        put(s, "");
        put(s, clash ? " The name of the calculated scan file is that of an input or plot file:"
                     : " The existing file is not a calculated scan and is kept:");
        put(s, fio::X(5) + first);
        if (alt.empty()) {
            put(s, " no calculated scan file is written.");
            return;
        }
        s.fscan = fio::pad(alt, 72);
        put(s, " the calculated scan is written to the file:");
        put(s, fio::X(5) + s.fscan);
    }
    if (f.status != io::Opened::replaced) {
        put(s, "");
        put(s, "");
        put(s, fio::X(5) + s.fscan);
        put(s, " the calculated scan file cannot be created,");
        put(s, " the run goes on without it.");
        return;
    }
    const float rz = 1.0f / s.scan.zsw;
    char line[32];
    line[30] = '\n';
    for (int i = 0; i <= s.scan.nstep && i < int(s.scan.aint.size()); ++i) {
        fio::F_into(line, s.scan.psia + float(i) * rz, 10, 3);
        fio::F_into(line + 10, s.scan.aint[i], 20, 4);
        f.stream->write(line, 31);
    }
    f.stream->flush();
    s.scanfile = std::move(f.stream);
}

}  // namespace zelka
