// Progress of a long run: the pass, the share of the index grid searched
// and the events found so far, on one line that is rewritten in place.
// Shown only when a stream is given (the program gives standard error when
// it is a terminal) and only after the run has taken a second; never in the
// listing or the files.
#pragma once

#include <chrono>
#include <iosfwd>

namespace zelka::sim {

class Progress {
public:
    explicit Progress(std::ostream* out);
    ~Progress();
    // After each part of a pass: pass number (1-based) of npasses, share of
    // the grid searched (0..1), events so far in this pass.
    void update(int pass, int npasses, double searched, long long events);
    // Clears the line (end of the passes).
    void done();

private:
    std::ostream* out_;
    std::chrono::steady_clock::time_point start_, last_;
    bool shown_ = false;
};

}  // namespace zelka::sim
