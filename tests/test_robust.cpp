// Robustness of whole runs.
//
// Extreme but legal jobs (tests/robust/*.job) run build/zelka to a clean
// end or stop with a clear message, within a time and memory bound.  The
// inputs that once made a fuzz harness fail (tests/fuzz/regressions/) are
// replayed the way the harness ran them: <harness>-<name>, where harness is
// job (the file is the job), cad4 or hasyl4 (the file is the harness input:
// variant byte and measured file, see fuzz/cases.hpp).
//
// Every case runs in a child process with a deadline, so that a hang, a
// crash or a sanitizer report fails the case and not the whole test program.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "cases.hpp"
#include "plot/primitives.hpp"
#include "sandbox.hpp"
#include "support/text.hpp"

namespace fs = std::filesystem;
using text::split_lines;

namespace {

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream t;
    t << in.rdbuf();
    return t.str();
}

fs::path scratch(const std::string& name) { return text::fresh_dir(text::scratch_dir("robust") / name); }

struct Child {
    bool timed_out = false;
    int exit_code = -1;  // -1 when ended by a signal
    int signal = 0;
    long maxrss_kb = 0;
    double seconds = 0;
    std::string err;  // what the child wrote to standard error
};

// Runs body in a child process with standard error going to err_file; the
// child is killed after timeout seconds.
Child in_child(const std::function<int()>& body, const fs::path& err_file, int timeout) {
    Child c;
    std::fflush(nullptr);
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(err_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (fd >= 0) dup2(fd, 2);
        const int rc = body();
        std::fflush(nullptr);
        std::exit(rc);  // not _exit: the leak check runs at exit
    }
    if (pid < 0) {
        ADD_FAILURE() << "fork failed";
        return c;
    }
    int st = 0;
    rusage ru{};
    for (;;) {
        const pid_t r = wait4(pid, &st, WNOHANG, &ru);
        if (r == pid) break;
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(timeout)) {
            kill(pid, SIGKILL);
            wait4(pid, &st, 0, &ru);
            c.timed_out = true;
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    c.maxrss_kb = ru.ru_maxrss;
    if (WIFEXITED(st)) c.exit_code = WEXITSTATUS(st);
    if (WIFSIGNALED(st)) c.signal = WTERMSIG(st);
    c.err = slurp(err_file);
    return c;
}

// build/zelka in dir with job on standard input; the listing goes to
// dir/listing.
Child run_program(const fs::path& job, const fs::path& dir, int timeout) {
    return in_child(
        [&] {
            if (chdir(dir.c_str()) != 0) return 99;
            const int in = open(job.c_str(), O_RDONLY);
            const int out = open("listing", O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || out < 0) return 98;
            dup2(in, 0);
            dup2(out, 1);
            execl(ZELKA_BINARY, ZELKA_BINARY, static_cast<char*>(nullptr));
            return 97;
        },
        dir / "stderr", timeout);
}

std::string describe(const Child& c) {
    std::ostringstream o;
    o << "exit " << c.exit_code << ", signal " << c.signal << ", " << c.seconds << " s, " << c.maxrss_kb
      << " KiB" << (c.timed_out ? ", timed out" : "") << "\n--- standard error ---\n"
      << c.err.substr(0, 4000);
    return o.str();
}

constexpr long kMemoryLimitKiB = 1536L * 1024;  // generous: sanitizer builds need more

// ------------------------------------------------------------------ extreme jobs

struct Extreme {
    const char* job;         // tests/robust/<job>.job
    int status;              // 0 complete run, 1 orderly stop
    const char* message;     // a listing line that must be present ("" = none)
    long scan_lines;         // lines of the calculated-scan file, -1 = not checked
};

void PrintTo(const Extreme& e, std::ostream* os) { *os << e.job; }

const Extreme kExtreme[] = {
    {"tiny-cell", 0, "", 601},
    {"tiny-cell-ewald", 1, " the primary reflection is outside of the Ewald-sphere !!", -1},
    {"large-cell", 0, "", 601},
    {"one-atom", 0, "", 1801},
    {"ops24-atoms120", 0, "", 401},
    {"zero-width", 0, "", 1},
    {"negative-steps", 0, "", 601},
    {"fine-step", 0, "", 720001},
    {"too-fine-step", 1, " Number of steps = (psie - psia)*zsw is to large", -1},
    {"flat-cell", 0, "", 301},
    {"zero-occupancy", 0, "", 601},
    {"absent-primary", 0, "", 601},
    {"backscatter", 0, "", 601},
    {"zero-beam", 0, "", 601},
    {"primary-000", 1, " the primary reflection 0 0 0 is not a reflection", -1},
    {"one-step", 0, "", 2},
};

bool have_gs() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// ghostscript reads the whole plot file without an error.
void expect_renders(const fs::path& ps) {
    static const bool gs = have_gs();
    if (!gs || fs::file_size(ps) == 0) return;
    const fs::path log = ps.string() + ".gs";
    const std::string cmd = "gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage '" + ps.string() + "' > '" +
                            log.string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(rc, 0) << ps << "\n" << slurp(log);
    fs::remove(log);
}

class ExtremeJob : public testing::TestWithParam<Extreme> {};

TEST_P(ExtremeJob, EndsCleanlyInBoundedTimeAndMemory) {
    const Extreme& e = GetParam();
    const fs::path job = fs::path(ZELKA_SOURCE_DIR) / "tests" / "robust" / (std::string(e.job) + ".job");
    ASSERT_TRUE(fs::exists(job)) << job;
    const fs::path dir = scratch(e.job);
    const Child c = run_program(job, dir, 240);
    ASSERT_FALSE(c.timed_out) << describe(c);
    EXPECT_EQ(c.exit_code, e.status) << describe(c);
    EXPECT_EQ(c.err, "") << describe(c);
    EXPECT_LT(c.maxrss_kb, kMemoryLimitKiB) << describe(c);

    const std::string listing = slurp(dir / "listing");
    const auto lines = split_lines(listing);
    if (e.status == 0) {
        std::string last;
        for (const auto& l : lines)
            if (l.find_first_not_of(' ') != std::string::npos) last = l;
        EXPECT_EQ(last.rfind(" CPU-time since program start:", 0), 0u) << "last line: " << last;
    }
    if (*e.message) {
        EXPECT_NE(std::find(lines.begin(), lines.end(), std::string(e.message)), lines.end())
            << "missing line: " << e.message << "\n" << listing;
    }
    EXPECT_FALSE(zfuzz::has_nonfinite_word(listing)) << listing;
    for (const auto& f : fs::directory_iterator(dir)) {
        const std::string name = f.path().filename().string();
        if (name == "listing" || name == "stderr") continue;
        const std::string text = slurp(f.path());
        EXPECT_FALSE(zfuzz::has_nonfinite_word(text)) << name;
        if (f.path().extension() == ".ps") expect_renders(f.path());
        if (e.scan_lines >= 0 && f.path().extension() == ".cal") {
            EXPECT_EQ(static_cast<long>(split_lines(text).size()), e.scan_lines) << name;
        }
    }
    if (e.scan_lines >= 0) {
        EXPECT_TRUE(fs::exists(dir / (std::string(e.job) + ".cal"))) << "no calculated-scan file";
    }
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Robust, ExtremeJob, testing::ValuesIn(kExtreme),
                         [](const testing::TestParamInfo<Extreme>& i) {
                             std::string n = i.param.job;
                             for (char& ch : n)
                                 if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                             return n;
                         });

// ------------------------------------------------------------------ plot coordinates

// A point far off the page (a degenerate intensity scale) must still give
// two separate numbers: the coordinate fields follow each other without a
// blank, so a value filling its field ran into its neighbour or turned into
// asterisks, and the plot file was no longer PostScript.
TEST(PlotCoordinates, FarOffThePageStaySeparateNumbers) {
    const float big = 1.0e6f, nan = std::numeric_limits<float>::quiet_NaN();
    std::ostringstream ps, listing;
    zelka::PostScriptPlot p{ps, listing};
    zelka::plot(p, 1.0f, big, 3);
    zelka::plot(p, -big, 2.0f, 2);
    zelka::plot(p, 3.0e38f, -3.0e38f, 3);
    zelka::plot(p, nan, 1.0f, 3);
    const float y[] = {big, -big, 1.0f};
    zelka::line(p, 1.0f, y, 3);
    const float xs[] = {1.0f, big, -big}, ys[] = {-big, 2.0f, big};
    zelka::line1(p, xs, ys, 20.0f, 3);
    zelka::symbol(p, big, -big, 0.5f, "x", 90.0f, 1);
    zelka::number(p, -big, big, 0.5f, 1.0f, 0.0f, 52);
    static const std::regex number(R"([-+]?[0-9]+\.[0-9]+)");
    for (const auto& l : split_lines(ps.str())) {
        std::istringstream words(l);
        for (std::string w; words >> w;) {
            if (w[0] == '(' || std::isalpha(static_cast<unsigned char>(w[0]))) break;  // text or operator follows
            EXPECT_TRUE(std::regex_match(w, number)) << "not a number: '" << w << "' in: " << l;
        }
    }
    // the values that fit are written as before
    std::ostringstream ok;
    zelka::PostScriptPlot q{ok, listing};
    zelka::plot(q, 1.0f, 20.3f, 3);
    EXPECT_EQ(ok.str(), "    28.3   575.4 m\n");
}

// ------------------------------------------------------------------ fuzz regressions

std::vector<fs::path> regression_inputs() {
    std::vector<fs::path> v;
    const fs::path d = fs::path(ZELKA_SOURCE_DIR) / "tests" / "fuzz" / "regressions";
    if (fs::is_directory(d))
        for (const auto& f : fs::directory_iterator(d))
            if (f.is_regular_file() && f.path().filename().string()[0] != '.') v.push_back(f.path());
    std::sort(v.begin(), v.end());
    return v;
}

// The run exactly as the harness makes it, in the harness's sandbox: files
// named by the input land in a scratch directory, names with '/' do not open.
int replay(const fs::path& input) {
    const std::string bytes = slurp(input);
    const std::string name = input.filename().string();
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
    if (name.rfind("job-", 0) == 0) {
        const auto o = zfuzz::run(bytes, {});
        zfuzz::check(bytes, o);
        return o.status;
    }
    zfuzz::ReaderCase c;
    if (name.rfind("cad4-", 0) == 0) {
        c = zfuzz::cad4_case(data, bytes.size());
    } else if (name.rfind("hasyl4-", 0) == 0) {
        c = zfuzz::hasyl4_case(data, bytes.size());
    } else {
        std::fprintf(stderr, "unknown harness prefix: %s\n", name.c_str());
        return 90;
    }
    const auto o = zfuzz::run(c.job, {{c.file_name, c.file}});
    zfuzz::check(c.job + c.file, o);
    return o.status;
}

TEST(FuzzRegressions, EveryKeptInputEndsCleanly) {
    const auto inputs = regression_inputs();
    const fs::path dir = scratch("regressions");
    for (const auto& in : inputs) {
        SCOPED_TRACE(in.filename().string());
        const Child c = in_child([&] { return replay(in); }, dir / "stderr", 120);
        EXPECT_FALSE(c.timed_out) << describe(c);
        EXPECT_TRUE(c.exit_code == 0 || c.exit_code == 1) << describe(c);
        EXPECT_EQ(c.err, "") << describe(c);
        EXPECT_LT(c.maxrss_kb, kMemoryLimitKiB) << describe(c);
    }
    fs::remove_all(dir);
}

}  // namespace
