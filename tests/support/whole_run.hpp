// Whole runs of build/zelka for the end-to-end tests: reading files,
// running the program in a scratch directory, masking the clock readings
// of the time report so that listings compare with expected files.
#pragma once

#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

namespace whole_run {

namespace fs = std::filesystem;

inline std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

// Exit status of a shell command, -1 when it did not exit normally.
inline int shell(const std::string& cmd) {
    const int rc = std::system(cmd.c_str());
    return rc != -1 && WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Replaces the clock readings by placeholders: the date and time fields
// read "dd . mm . yy" and "hh . mm . ss", the elapsed time "h" / "m" /
// "s.ss".  A line that looks like a time report but has the wrong shape
// stays as it is and fails the compare.  With up_to_first_report the
// listing is cut after the first elapsed-time report.
inline std::string mask_times(const std::string& listing, bool up_to_first_report = false) {
    static const std::regex date(R"(^( {31}Date: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex time(R"(^( {31}Time: )[ \d]\d \. [ \d]\d \. [ \d]\d$)");
    static const std::regex cpu(
        R"(^( CPU-time since program start:) {0,2}\d+(  hours) {0,4}\d+(  minutes) {0,6}\d+\.\d\d(  seconds)$)");
    std::istringstream in(listing);
    std::string out;
    for (std::string line; std::getline(in, line);) {
        line = std::regex_replace(line, date, "$1dd . mm . yy");
        line = std::regex_replace(line, time, "$1hh . mm . ss");
        const bool report = line.rfind(" CPU-time since program start:", 0) == 0;
        line = std::regex_replace(line, cpu, "$1  h$2    m$3   s.ss$4");
        out += line + "\n";
        if (report && up_to_first_report) break;
    }
    return out;
}

// The date and the time of the plot header, "(20 . 12 . 26) s" and
// "(15 . 26 . 13) s", replaced by "(dd . mm . yy) s" and "(hh . mm . ss) s".
inline std::string mask_plot_clock(const std::string& ps) {
    static const std::regex field(R"(^\(\d\d \. \d\d \. \d\d\) s$)");
    const char* const masks[2] = {"(dd . mm . yy) s", "(hh . mm . ss) s"};
    std::istringstream in(ps);
    std::string out;
    int n = 0;
    for (std::string line; std::getline(in, line);) {
        if (n < 2 && std::regex_match(line, field)) line = masks[n++];
        out += line + "\n";
    }
    return out;
}

struct Outcome {
    int status = -1;
    std::string listing;
};

// Runs the program in dir (created if needed) with job on standard input;
// the listing is kept as dir/listing.
inline Outcome run_job(const fs::path& job, const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path listing = dir / "listing";
    Outcome o;
    o.status = shell("cd '" + dir.string() + "' && '" + ZELKA_BINARY + "' < '" + job.string() + "' > '" +
                     listing.string() + "'");
    o.listing = slurp(listing);
    return o;
}

inline fs::path e2e_dir() { return fs::path(ZELKA_SOURCE_DIR) / "tests" / "e2e"; }

}  // namespace whole_run
