// Whole runs of build/zelka for the end-to-end tests: reading files,
// running the program in a scratch directory (also started with a thread
// count and a standard error of its own), masking the clock readings of the
// time report so that listings compare with expected files.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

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

// Runs the program in dir on the job text, written there as dir/job; only
// the files the run writes stay (dir/job and dir/listing are removed).
inline Outcome run_text(const fs::path& dir, const std::string& job_text) {
    fs::create_directories(dir);
    std::ofstream(dir / "job", std::ios::binary) << job_text;
    Outcome o = run_job(dir / "job", dir);
    fs::remove(dir / "job");
    fs::remove(dir / "listing");
    return o;
}

// Every file below dir, by its path relative to dir, with the clock
// readings masked: the time report of files named "listing" and the date
// and time of the plot files (.ps).
inline std::map<std::string, std::string> masked_files(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(dir)) {
        if (!e.is_regular_file()) continue;
        std::string text = slurp(e.path());
        if (e.path().filename() == "listing") text = mask_times(text);
        if (e.path().extension() == ".ps") text = mask_plot_clock(text);
        files[fs::relative(e.path(), dir).string()] = std::move(text);
    }
    return files;
}

// One start of build/zelka: working directory, standard input (a file),
// standard output (a file, created), standard error (a descriptor, e.g. a
// terminal, or else a file, created) and OMP_NUM_THREADS (0: not set).
struct Start {
    fs::path dir, in, out, err_file;
    int err_fd = -1;
    int threads = 0;
};

// Starts build/zelka without waiting; the process id, -1 when it could
// not be started.
inline pid_t start(const Start& r) {
    // the environment of the child, built before the fork
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e)
        if (std::strncmp(*e, "OMP_NUM_THREADS=", 16) != 0) env.emplace_back(*e);
    if (r.threads > 0) env.push_back("OMP_NUM_THREADS=" + std::to_string(r.threads));
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    char* const argv[] = {const_cast<char*>(ZELKA_BINARY), nullptr};
    const pid_t pid = fork();
    if (pid != 0) return pid;
    const int in = open(r.in.c_str(), O_RDONLY);
    const int out = open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = r.err_fd >= 0 ? r.err_fd : open(r.err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || out < 0 || err < 0 || chdir(r.dir.c_str()) != 0) _exit(127);
    dup2(in, 0);
    dup2(out, 1);
    dup2(err, 2);
    execve(ZELKA_BINARY, argv, envp.data());
    _exit(127);
}

// Waits for pid at most timeout seconds (then kills it): its exit status,
// -1 when it ended by a signal or was killed.
inline int wait_for(pid_t pid, int timeout) {
    if (pid < 0) return -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeout);
    int st = 0;
    while (waitpid(pid, &st, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &st, 0);
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return WIFEXITED(st) ? WEXITSTATUS(st) : -1;
}

inline fs::path e2e_dir() { return fs::path(ZELKA_SOURCE_DIR) / "tests" / "e2e"; }

// A small whole job: silicon 2 2 2 over psi -6..6 in steps of 0.5 degrees,
// with the title, the plot name and the radiation line given.
inline std::string silicon_job(const std::string& title, const std::string& plot,
                               const std::string& radiation = "Cu") {
    return title + "\n" + plot + "\n" +
           "5.4309 5.4309 5.4309 90. 90. 90.\n" + radiation + "\n" +
           "0.1 0.1 100. 10. 0.01\n"
           "-6. 6. 2. 0 0.1 0.\n"
           "227 1 1\n"
           "Siv     0.2547    0.3302\n"
           "1 0.0416667 0.125 0.125 0.125 0.0039 0.0039 0.0039 0. 0. 0.\n"
           "2 2 2 0. 0. -1. 1.\n";
}

}  // namespace whole_run
