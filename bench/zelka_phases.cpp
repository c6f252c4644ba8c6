// zelka_phases: one whole run of a job file, timed by phase.
//
//   zelka_phases JOB      runs JOB in a scratch directory (removed afterwards)
//                         and prints one row: the wall time of each phase of
//                         the passes (s.times), the structure factors
//                         computed and requested, the output files, the
//                         whole run, and the peak memory of the process
//   zelka_phases --header prints the heading of the rows
//
// The thread count is the program's (OMP_NUM_THREADS, else every core);
// `make bench` runs every bench/*.job once with one thread and once with all.
// The listing goes to the scratch directory and is not shown; a run that
// stops is reported with its exit status.
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>

#include "run/zelka.hpp"

namespace fs = std::filesystem;

namespace {

constexpr const char* kHeading =
    "wall-clock seconds per phase of the run; thr: threads of the largest pass\n"
    "job                   thr    events   search  str.factors  computed/requested  intens    list  profile"
    "  output   total  peak MiB\n";

// The scratch directory TMPDIR/zelka-phases-XXXXXX, created.
fs::path make_scratch() {
    std::string t = (fs::temp_directory_path() / "zelka-phases-XXXXXX").string();
    if (!mkdtemp(t.data())) return {};
    return t;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 2 && std::string(argv[1]) == "--header") {
        std::fputs(kHeading, stdout);
        return 0;
    }
    if (argc != 2) {
        std::fprintf(stderr, "usage: zelka_phases JOB | --header\n");
        return 2;
    }
    std::error_code e;
    const fs::path job = fs::absolute(argv[1], e);
    std::ifstream in(job);
    if (e || !in) {
        std::fprintf(stderr, "zelka_phases: cannot open the job file '%s'\n", argv[1]);
        return 2;
    }
    const fs::path dir = make_scratch();
    if (dir.empty() || chdir(dir.c_str()) != 0) {
        std::fprintf(stderr, "zelka_phases: no scratch directory\n");
        return 2;
    }
    std::ofstream listing("listing");
    auto s = std::make_unique<zelka::intensity_data>();
    s->iin = &in;
    s->iout = &listing;
    const auto t0 = std::chrono::steady_clock::now();
    const int status = zelka::zelka(*s);
    const double total = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    listing.close();
    rusage ru{};
    getrusage(RUSAGE_SELF, &ru);  // ru_maxrss in KiB

    const zelka::phase_times& t = s->times;
    const std::string counts = std::to_string(t.sf_computed) + "/" + std::to_string(t.sf_requests);
    std::printf("%-21s %3d %9zu %8.3f %12.3f %19s %7.3f %7.3f %8.3f %7.3f %7.3f %9.1f",
                fs::path(argv[1]).filename().c_str(), t.threads, t.events, t.search, t.structure_factors,
                counts.c_str(), t.intensities, t.list, t.profile, t.output, total, double(ru.ru_maxrss) / 1024.0);
    if (status != 0) std::printf("  (run stopped, exit status %d)", status);
    std::printf("\n");
    if (chdir("/") == 0) fs::remove_all(dir, e);
    return status;
}
