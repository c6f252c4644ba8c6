// The command line of zelka.
//
//   zelka JOB      runs the job file JOB
//   zelka < JOB    the same with the job on standard input (also `zelka -`)
//   zelka --help   the usage;  zelka --version  the version
//
// The listing goes to standard output in every case.  Exit status: 0 after
// a complete run, 1 after a run stopped by an error (explained in the
// listing), 2 for a wrong command line or a job file that cannot be opened
// (one line on standard error, no listing).
#pragma once

#include <string>
#include <vector>

namespace zelka::cli {

constexpr int kUsageError = 2;

struct Command {
    enum class Action { run, help, version, usage_error };
    Action action = Action::run;
    std::string job;      // job file of the run; empty: standard input
    std::string message;  // usage_error: the line for standard error
};

// The arguments after the program name, taken from left to right: --help or
// --version ends the command line, an unknown option is an error, "--"
// makes every later argument a file name; "-" is standard input (a file
// of that name is ./-).
Command parse(const std::vector<std::string>& args);

const char* version();
std::string usage();

// The whole program: the command line, then the run.  Returns the exit
// status.
int run_program(int argc, char** argv);

}  // namespace zelka::cli
