// zelka(): the whole run for one primary reflection, one call per phase in
// the order of the run.  Any phase stops the run by throwing Stop; its
// message lines are written here, the dynamic arrays are released on every
// way out, and the result is the exit status of the program (0 complete,
// 1 stopped).
#include "run/zelka.hpp"

#include "cryst/chuk.hpp"
#include "fortran/format.hpp"
#include "listing/listing.hpp"
#include "listing/zeit.hpp"
#include "run/phases.hpp"
#include "sim/phases.hpp"

#include <chrono>
#include <exception>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace zelka {

namespace {
template <class V>
void release(V& v) {
    V().swap(v);  // gives the storage back, unlike clear()
}

// Both array groups: the crystal group of job line 7 and the scan group of
// the end of the job file.  Either may not exist yet.
void release_arrays(intensity_data& s) {
    release(s.model.atoms); release(s.model.species); release(s.model.ops);
    s.sf = {};
    s.fcw = {};
    if (!s.keep_scans) {
        release(s.scan.aint);
        release(s.measured.aintm);
    }
}

// Writes the lines of a stop to the listing and keeps them for the caller.
void stop_with(intensity_data& s, std::vector<std::string> lines) {
    for (const auto& line : lines) put(s, line);
    s.stop_lines = std::move(lines);
}
}  // namespace

void setup_run(intensity_data& s) {
    // 1. reset
    s.primary.fprim = 0; s.izeit = false; s.results.nprof = 0; s.results.thprim = 0; s.primary.provisional = false;
    s.results.passes.clear(); s.stop_lines.clear();
    s.measured.fmess = fio::pad(".cal", 72);
    chuk1(s.ytab);                                     // 2. extinction table
    put(s, "                              ****  ZELKA-99  ****");  // 3. banner
    put(s, "                      ZELKA project contributors");
    put(s, "");
    zeit(s);                                           // 4. start date and time
    read_job(s);                                       // 5.-6. job file, arrays
    crystal_model_setup(s);
    wavelength_band(s);                                // 7.
    cell_geometry(s);                                  // 8.
    ewald_test(s);
    primary_structure_factor(s);                       // 9.
    crystal_report(s);                                 // 10.
    scale_factor(s);                                   // 11.
}

int zelka(intensity_data& s) {
    int status = 0;
    try {
        setup_run(s);
        simulate(s);                                       // 12. passes
        run_summary(s);
        const auto t_output = std::chrono::steady_clock::now();
        write_scan_file(s);
        plot_or_message(s);                                // 13.
        s.times.output = std::chrono::duration<double>(std::chrono::steady_clock::now() - t_output).count();
        zeit(s);                                           // 14. final time report
    } catch (const Stop& stop) {
        stop_with(s, stop.lines);
        status = 1;
    } catch (const std::bad_alloc&) {
        // storage that a phase needed is not available: an orderly stop
        stop_with(s, {"", "", " Dynamical array allocation failed"});
        status = 1;
    } catch (const std::exception& e) {
        stop_with(s, {"", "", std::string(" The run stopped: ") + e.what()});
        status = 1;
    }
    release_arrays(s);
    s.iout->flush();
    return status;
}

}  // namespace zelka
