// A measured psi-scan as a reader returns it: the points of the primary
// reflection on the scan grid, the background, the incident intensity from
// the reference reflections and the lines the reader lists.
#pragma once

#include <string>
#include <vector>

#include "stop.hpp"

namespace zelka {

struct MeasuredScan {
    std::vector<float> points;   // intensity at each step 0..nstep (cps), kNoMeasurement where none
    bool primary_found = false;  // a psi-scan point of the primary reflection lay inside the psi range
    float background = 0;        // bgr (cps)
    float minimum = 1.0e6f;      // smallest intensity read (cps); 1.0e6 when none is smaller
    int nref = 0;                // reference reflections counted for I0
    float i0_sum = 0;            // sum of their I0 (counts / cm^2 / s)
    // The reader's part of the listing, in order: the heading of the
    // reference-reflection table, a line for each reference reflection
    // (with its notes), the message when no point of the primary was found.
    std::vector<std::string> lines;
};

// A read that stopped: the stop's message lines, and the lines the reader
// had listed before it (they come first in the listing).
struct MeasuredStop : Stop {
    std::vector<std::string> listed;
};

}  // namespace zelka
