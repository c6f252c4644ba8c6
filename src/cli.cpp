/*
 * Turns the command line into a Command and carries it out. parse() only decides and prints
 * nothing, so it can be called without side effects; run_program() does the printing, opens the
 * job and hands the input and output streams to the simulation, whose status becomes the exit
 * status. Problems found before the run go to standard error with status 2, so standard output
 * stays free for the listing.
 */
#include "cli.hpp"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>

#include "run/zelka.hpp"

#ifndef ZELKA_VERSION
#error "ZELKA_VERSION comes from project(zelka VERSION ...) in CMakeLists.txt"
#endif

namespace zelka::cli {

namespace {

const char* const kSeeHelp = "; 'zelka --help' shows the usage";

Command error(std::string message) {
    Command c;
    c.action = Command::Action::usage_error;
    c.message = "zelka: " + std::move(message) + kSeeHelp;
    return c;
}

}  // namespace

const char* version() { return ZELKA_VERSION; }

std::string usage() {
    return "usage: zelka [JOB]\n"
           "       zelka < JOB\n"
           "\n"
           "Simulates the multiple diffraction in the psi-scan of one primary reflection.\n"
           "Reads the job file JOB, or standard input when JOB is missing or \"-\", and\n"
           "writes the listing to standard output.  The plot file (job line 2) and the\n"
           "calculated scan (.cal) are written under the names the job gives; relative\n"
           "names are taken relative to the working directory, not to the job file.\n"
           "\n"
           "  -h, --help     print this help and exit\n"
           "      --version  print the version and exit\n"
           "      --         the next argument is the job file, even if it begins with -\n"
           "\n"
           "Exit status: 0 complete run, 1 run stopped by an error (explained at the end\n"
           "of the listing), 2 wrong command line or job file that cannot be opened.\n";
}

// A lone "-" fails the test for options by its length and is kept as a job name; it then leaves
// c.job empty, which means standard input. This holds after "--" as well.
Command parse(const std::vector<std::string>& args) {
    Command c;
    std::vector<std::string> jobs;
    bool options = true;
    for (const std::string& a : args) {
        if (options && a == "--") {
            options = false;
        } else if (options && (a == "--help" || a == "-h")) {
            // Returning at once means that later arguments are not looked at: `--help --bad`
            // prints the help, `--bad --help` is an error.
            c.action = Command::Action::help;
            return c;
        } else if (options && a == "--version") {
            c.action = Command::Action::version;
            return c;
        } else if (options && a.size() > 1 && a[0] == '-') {
            return error("unknown option '" + a + "'");
        } else {
            jobs.push_back(a);
        }
    }
    if (jobs.size() > 1) return error("one job file only, not '" + jobs[0] + "' and '" + jobs[1] + "'");
    if (!jobs.empty() && jobs[0] != "-") c.job = jobs[0];
    return c;
}

int run_program(int argc, char** argv) {
    // argc may be 0, and then there is no program name to skip; argv + 1 would lie beyond argv +
    // argc.
    const Command c = parse(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc));
    switch (c.action) {
        case Command::Action::help:
            std::cout << usage();
            return 0;
        case Command::Action::version:
            std::cout << "zelka " << version() << '\n';
            return 0;
        case Command::Action::usage_error:
            std::cerr << c.message << '\n';
            return kUsageError;
        case Command::Action::run:
            break;
    }
    std::ifstream file;
    if (!c.job.empty()) {
        std::error_code e;
        if (std::filesystem::is_directory(c.job, e)) {
            std::cerr << "zelka: cannot open the job file '" << c.job << "': " << std::strerror(EISDIR) << '\n';
            return kUsageError;
        }
        // Cleared because the stream need not set errno on failure; an old value would name the
        // wrong reason.
        errno = 0;
        file.open(c.job);
        if (!file.is_open()) {
            const int why = errno;
            std::cerr << "zelka: cannot open the job file '" << c.job
                      << "': " << std::strerror(why != 0 ? why : ENOENT) << '\n';
            return kUsageError;
        }
    } else if (argc <= 1 && ::isatty(STDIN_FILENO)) {
        std::cerr << "zelka: reading the job file from the terminal, end it with Ctrl-D" << kSeeHelp << '\n';
    }
    // file is declared outside the branch above because the state keeps only a pointer to it and
    // reads from it during the run.
    auto s = std::make_unique<intensity_data>();
    s->iin = c.job.empty() ? &std::cin : &file;
    s->iout = &std::cout;
    // A long run shows its progress where a person is watching.
    if (::isatty(STDERR_FILENO)) s->progress = &std::cerr;
    return zelka(*s);
}

}  // namespace zelka::cli
