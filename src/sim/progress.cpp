/*
 * update() limits its own rate by a steady clock and notes in shown_ that text stands on the
 * terminal. done() blanks the line only in that state, so a call before the destructor leaves
 * nothing to repeat.
 */
#include "sim/progress.hpp"

#include <cstdio>
#include <string>
#include <ostream>

namespace zelka::sim {

Progress::Progress(std::ostream* out)
    : out_(out), start_(std::chrono::steady_clock::now()), last_(start_) {}

Progress::~Progress() { done(); }

void Progress::update(int pass, int npasses, double searched, long long events) {
    if (!out_) return;
    const auto now = std::chrono::steady_clock::now();
    if (now - start_ < std::chrono::seconds(1)) return;
    // A finished grid (searched = 1.0) passes the 200 ms limit, so the final count is not dropped.
    if (shown_ && now - last_ < std::chrono::milliseconds(200) && searched < 1.0) return;
    last_ = now;
    char line[128];
    std::snprintf(line, sizeof line, "\rzelka: pass %d of %d, %3.0f %% of the index grid searched, %lld events ",
                  pass, npasses, 100.0 * searched, events);
    *out_ << line << std::flush;
    shown_ = true;
}

void Progress::done() {
    if (!out_ || !shown_) return;
    *out_ << "\r" << std::string(79, ' ') << "\r" << std::flush;
    shown_ = false;
}

}  // namespace zelka::sim
