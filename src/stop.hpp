// Orderly stop of a run.
#pragma once
#include <string>
#include <vector>
namespace zelka {
// The message lines to write into the listing (an empty string is an empty
// listing line).  Thrown by any routine that meets a condition the run
// cannot go on from, caught once in zelka(), which writes the lines and
// returns the failure status.
struct Stop {
    std::vector<std::string> lines;
};
}  // namespace zelka
