// The command line: zelka JOB, zelka < JOB, zelka -, --help, --version,
// wrong command lines; exit statuses and what goes to which stream.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

#include "cli.hpp"
#include "support/scratch.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;
using zelka::cli::Command;
using Action = zelka::cli::Command::Action;

namespace {

using whole_run::e2e_dir;
using whole_run::mask_times;
using scratch::files_in;
using whole_run::slurp;

// Constructed before main, so its cleanup environment is registered before the tests start. The
// constructor makes no directory; the first call of root.dir() does.
const scratch::Root root("zelka-cli");


// status stays -1 when the program was not started or did not exit normally.
struct Streams {
    int status = -1;
    std::string out, err;
};

// Single quotes keep blanks and $ from the shell; the argument itself must not contain a single
// quote.
std::string quoted(const std::string& a) { return "'" + a + "'"; }

// Runs zelka with args in dir, standard input from the file `in`.
Streams run(const fs::path& dir, const std::vector<std::string>& args, const fs::path& in) {
    // Both stream files lie beside dir, not in it (piped gives piped.out and piped.err), so
    // files_in(dir) lists just what the run left there.
    const fs::path out = dir.parent_path() / (dir.filename().string() + ".out");
    const fs::path err = dir.parent_path() / (dir.filename().string() + ".err");
    std::string cmd = "cd " + quoted(dir.string()) + " && " + quoted(ZELKA_BINARY);
    for (const auto& a : args) cmd += " " + quoted(a);
    cmd += " < " + quoted(in.string()) + " > " + quoted(out.string()) + " 2> " + quoted(err.string());
    Streams s;
    s.status = whole_run::shell(cmd);
    s.out = slurp(out);
    s.err = slurp(err);
    return s;
}

// The plot header carries the date of the run.
std::string mask_plot_date(const std::string& ps) {
    // regex_replace changes every match, so a time of the same shape is masked too: "(20 . 12 .
    // 26) s" and "(15 . 26 . 13) s" both become "(dd . mm . yy) s".
    static const std::regex date(R"(\(\d\d \. \d\d \. \d\d\) s\n)");
    return std::regex_replace(ps, date, "(dd . mm . yy) s\n");
}

}  // namespace

TEST(CommandLine, Parse) {
    struct Case {
        std::vector<std::string> args;
        Action action;
        std::string job;
    };
    // The first option decides: "-h -x" is help, "-x --help" an error. An option after a job name
    // still counts, and after "--" even "--help" is a job name. An empty job with Action::run
    // stands for standard input.
    const Case cases[] = {
        {{}, Action::run, ""},
        {{"-"}, Action::run, ""},
        {{"si.job"}, Action::run, "si.job"},
        {{"--", "-odd.job"}, Action::run, "-odd.job"},
        {{"--", "--help"}, Action::run, "--help"},
        {{"--help"}, Action::help, ""},
        {{"-h", "-x"}, Action::help, ""},
        {{"si.job", "--version"}, Action::version, ""},
        {{"-x", "--help"}, Action::usage_error, ""},
        {{"--job=si.job"}, Action::usage_error, ""},
        {{"a.job", "b.job"}, Action::usage_error, ""},
        {{"a.job", "-"}, Action::usage_error, ""},
    };
    for (const auto& c : cases) {
        std::string trace;
        for (const auto& a : c.args) trace += a + " ";
        SCOPED_TRACE(trace);
        const Command got = zelka::cli::parse(c.args);
        EXPECT_EQ(got.action, c.action);
        EXPECT_EQ(got.job, c.job);
        // a message of one line, for standard error
        EXPECT_EQ(got.message.empty(), c.action != Action::usage_error);
        EXPECT_EQ(got.message.find('\n'), std::string::npos);
    }
}

TEST(CommandLine, ExitStatusAndStreamsWithoutARun) {
    EXPECT_TRUE(std::regex_match(zelka::cli::version(), std::regex(R"(\d+\.\d+\.\d+)")));
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string out;
        std::string err;  // exact, with its line end
    };
    // Ends the messages about a wrong command line; those about a job file that cannot be opened
    // come without it.
    const std::string see = "; 'zelka --help' shows the usage\n";
    const Case cases[] = {
        {{"--help"}, 0, zelka::cli::usage(), ""},
        {{"-h", "job"}, 0, zelka::cli::usage(), ""},
        {{"--version"}, 0, std::string("zelka ") + zelka::cli::version() + "\n", ""},
        {{"-x"}, 2, "", "zelka: unknown option '-x'" + see},
        {{"--frobnicate", "job"}, 2, "", "zelka: unknown option '--frobnicate'" + see},
        {{"job", "other.job"}, 2, "", "zelka: one job file only, not 'job' and 'other.job'" + see},
        {{"missing.job"}, 2, "", "zelka: cannot open the job file 'missing.job': No such file or directory\n"},
        {{"."}, 2, "", "zelka: cannot open the job file '.': Is a directory\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.args.front());
        // Emptied for each case, so files of one case cannot hide or spoil the result of the next.
        const fs::path dir = root.dir("norun");
        // Gives the cases that name "job" a file that exists; otherwise a failed open could pass
        // for the option being obeyed.
        fs::copy_file(e2e_dir() / "break4.job", dir / "job");
        // a job on standard input too: it must not run either
        const Streams s = run(dir, c.args, e2e_dir() / "break4.job");
        EXPECT_EQ(s.status, c.status);
        EXPECT_EQ(s.out, c.out);
        EXPECT_EQ(s.err, c.err);
        // The job would leave files of its own here, as NamedJobGivesTheListingOfStandardInput
        // asserts for break4, so a lone "job" shows that nothing ran.
        EXPECT_EQ(files_in(dir), std::vector<std::string>{"job"});
    }
}

TEST(CommandLine, NamedJobGivesTheListingOfStandardInput) {
    for (const char* name : {"sim_si222-cu", "break4"}) {
        SCOPED_TRACE(name);
        // jobs, piped and named are siblings below the root, which is why "../jobs/x.job" resolves
        // from the working directory of a run.
        const fs::path jobs = root.dir("jobs");
        fs::copy_file(e2e_dir() / (std::string(name) + ".job"), jobs / "x.job");
        const fs::path piped = root.dir("piped");
        const Streams want = run(piped, {}, jobs / "x.job");
        EXPECT_EQ(want.err, "");
        // Without any file the comparison loop below would pass having compared nothing.
        ASSERT_FALSE(files_in(piped).empty());
        // the job named relative to the working directory; the files it
        // names are written there, not beside the job file
        for (const std::vector<std::string>& args : {std::vector<std::string>{"../jobs/x.job"},
                                                     std::vector<std::string>{"-"}}) {
            SCOPED_TRACE(args.front());
            const fs::path dir = root.dir("named");
            // With a named job standard input is empty, so a matching listing can only come from
            // the named file.
            const Streams got = run(dir, args, args.front() == "-" ? jobs / "x.job" : fs::path("/dev/null"));
            EXPECT_EQ(got.status, want.status);
            EXPECT_EQ(mask_times(got.out), mask_times(want.out));
            EXPECT_EQ(got.err, "");
            EXPECT_EQ(files_in(dir), files_in(piped));
            for (const auto& f : files_in(piped)) {
                EXPECT_EQ(mask_plot_date(slurp(dir / f)), mask_plot_date(slurp(piped / f))) << f;
            }
            EXPECT_EQ(files_in(jobs), std::vector<std::string>{"x.job"});
        }
    }
}

namespace {

// Runs zelka with a terminal on standard input that at once ends the input
// (Ctrl-D); standard error is returned, standard output is dropped.
Streams on_terminal(const std::vector<std::string>& args) {
    Streams s;
    int master = -1, slave = -1;
    int err[2];
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0 || pipe(err) != 0) {
        ADD_FAILURE() << "no terminal";
        return s;
    }
    // Built before the fork, so the child need not do it.
    const std::string dir = root.path().string();
    const pid_t pid = fork();
    if (pid == 0) {
        dup2(slave, 0);
        dup2(err[1], 2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        // The child keeps only its own ends: the terminal's slave side and the pipe's write end.
        close(master);
        close(err[0]);
        std::vector<char*> argv{const_cast<char*>(ZELKA_BINARY)};
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        if (chdir(dir.c_str()) == 0) execv(ZELKA_BINARY, argv.data());
        // Reached only when chdir or execv failed. _exit leaves the test process's buffered output
        // and exit handlers alone, and 127 differs from the status the test expects.
        _exit(127);
    }
    close(slave);
    // The parent must give up its write end, or read would never report the end of the pipe after
    // the child has exited.
    close(err[1]);
    // A terminal in its default line mode turns this character on an empty line into end of input;
    // it stays queued if the child is not reading yet.
    const char eot = 4;
    if (write(master, &eot, 1) != 1) ADD_FAILURE() << "no write to the terminal";
    // standard error until the program ends, at most 20 s
    pollfd p{err[0], POLLIN, 0};
    bool ended = false;
    // Output arrives with n > 0 and the loop goes on; when the child exits, poll wakes, read
    // returns 0 and ended is set. A timeout or a failed poll leaves ended false.
    for (char buf[256]; !ended && poll(&p, 1, 20000) > 0;) {
        const ssize_t n = read(err[0], buf, sizeof buf);
        if (n > 0) s.err.append(buf, std::size_t(n));
        ended = n <= 0;
    }
    // The kill comes before waitpid, which would otherwise block on a program that hangs; the
    // status is then -1.
    if (!ended) {
        kill(pid, SIGKILL);
        ADD_FAILURE() << "zelka did not end";
    }
    int rc = 0;
    waitpid(pid, &rc, 0);
    s.status = WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
    close(err[0]);
    // Closed only after the child is reaped, so that its terminal is not hung up during the run.
    close(master);
    return s;
}

}  // namespace

TEST(CommandLine, HintOnlyWithoutArgumentsOnATerminal) {
    // The child changes to root.path(), the parent of this directory, which is created along with
    // it; if it did not exist, the status would be 127.
    root.dir("terminal");  // the working directory of the runs
    // the empty job stops at line 1 (status 1) in both cases
    const Streams bare = on_terminal({});
    EXPECT_EQ(bare.status, 1);
    EXPECT_EQ(bare.err, "zelka: reading the job file from the terminal, end it with Ctrl-D; "
                        "'zelka --help' shows the usage\n");
    // Same terminal and same empty input, but "-" asks for standard input explicitly, so no hint
    // appears.
    const Streams dash = on_terminal({"-"});
    EXPECT_EQ(dash.status, 1);
    EXPECT_EQ(dash.err, "");
}
