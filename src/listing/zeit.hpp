// Time report: the start date and time of the run, then the time elapsed
// since then at every later call.
#pragma once
#include "state.hpp"
namespace zelka {
// Writes the date and time lines (first call) or the elapsed time.
void zeit(intensity_data& s);
// The injected clock of the run, or the local system clock.
ClockReading read_clock(const intensity_data& s);
}  // namespace zelka
