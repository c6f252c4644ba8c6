// End of the simulation output: the count of the events that shaped the
// calculated scan and the psi-scan diagram, or the message that no diagram
// is drawn.
#include "fortran/format.hpp"
#include "plot/uplot.hpp"
#include "listing/listing.hpp"
#include "sim/phases.hpp"

namespace zelka {

void plot_or_message(intensity_data& s) {
    put(s, "");
    put(s, "");
    if (s.results.nprof > 0 && s.results.acmax > s.results.acmin) {
        put(s, " Number of multiple diffraction events in the 360 degree psi-scan");
        put(s, std::string(s.radiation.source() == Source::tube ? " (K-alpha1 + K-alpha2) with intensity > " : " with intensity > ") +
                   fio::E(s.scan.drum1, 10, 2) + " : " + fio::I(s.results.nprof, 10));
        uplot(s);
    } else {
        put(s, " The number of multiple diffraction events with intensities > 0.01 times drumin is zero!");
        put(s, " No graphical output is produced.");
        put(s, " Please decrease drumin on the seventh input line");
    }
}

}  // namespace zelka
