// Shared part of the fuzz harnesses: one whole run of the program in a
// scratch directory, with its outputs checked for a clean end.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace zfuzz {

// While true, fopen/fopen64 refuse every name that contains '/'
// (sandbox_open.cpp).  Set only around the run itself, so that libFuzzer
// keeps reading its corpus and writing its artifacts.
extern bool confine_opens;

// libFuzzer's artifacts stay allowed during a run: names made of the
// absolute artifact prefix and an artifact kind ("crash-", ...), and the
// exact artifact path when one is given.
extern std::string allowed_prefix;
extern std::string allowed_exact;

struct File {
    std::string name;
    std::string text;
};

struct Outcome {
    int status = -1;
    std::string listing;
    std::vector<File> files;  // every file the run left in the scratch directory
};

// Runs zelka() on the job text in this process's scratch directory, which
// holds the given files beforehand and is emptied afterwards.
Outcome run(const std::string& job, const std::vector<File>& inputs);

// True when the job reads without a stop and its run would take more than
// a few seconds (a large cell, a very fine step, many atoms): legal work
// that the harness leaves to the extreme-job tests, so that a fuzz timeout
// means a hang.
bool too_heavy(const std::string& job);

// Aborts (a crash for libFuzzer) when the run did not end cleanly: exit
// status other than 0 or 1, or "nan"/"inf" in the listing or in a file the
// run wrote while the input (job and measured file together) holds no
// such letters.
void check(const std::string& input, const Outcome& o);

// True when the text holds "nan", "inf" or "infinity" as a word (any case,
// with or without a sign): how printf or a stream writes a non-finite value.
bool has_nonfinite_word(const std::string& text);

}  // namespace zfuzz
