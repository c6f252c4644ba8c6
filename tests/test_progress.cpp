// Progress of a long run.
//
// A run of about two seconds on one thread (tests/progress/long-run.job)
// with standard error on a pseudo-terminal shows its progress there: the
// pass, the share of the index grid searched and the events so far, on one
// line rewritten in place and cleared at the end.  The listing and the
// files are those of the same run with standard error going to a file, and
// that file stays empty.
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <unistd.h>

#include <chrono>
#include <regex>
#include <string>
#include <vector>

#include "support/scratch.hpp"
#include "support/text.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;

namespace {

const scratch::Root root("zelka-progress");
const fs::path kJob = fs::path(ZELKA_SOURCE_DIR) / "tests" / "progress" / "long-run.job";

struct Terminal {
    int status = -1;
    double seconds = 0;
    std::string text;  // what the program wrote on the terminal
};

// The job run in dir on one thread, standard error on a pseudo-terminal.
Terminal on_terminal(const fs::path& dir) {
    Terminal t;
    int master = -1, slave = -1;
    if (openpty(&master, &slave, nullptr, nullptr, nullptr) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return t;
    }
    whole_run::Start s;
    s.dir = dir;
    s.in = kJob;
    s.out = dir / "listing";
    s.err_fd = slave;
    s.threads = 1;
    const auto start = std::chrono::steady_clock::now();
    const pid_t pid = whole_run::start(s);
    close(slave);
    // until the program has closed the terminal (read fails), at most 120 s
    pollfd p{master, POLLIN, 0};
    for (char buf[512]; poll(&p, 1, 120000) > 0;) {
        const ssize_t n = read(master, buf, sizeof buf);
        if (n <= 0) break;
        t.text.append(buf, std::size_t(n));
    }
    t.status = whole_run::wait_for(pid, 10);
    t.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    close(master);
    return t;
}

struct Shown {
    int pass, passes, percent;
    long long events;
};

// The progress lines of the terminal text, in order; every piece between
// carriage returns must be a progress line or the blank line that clears it.
std::vector<Shown> progress_lines(const std::string& text) {
    static const std::regex line(R"(zelka: pass (\d) of (\d), +(\d+) % of the index grid searched, (\d+) events )");
    std::vector<Shown> v;
    std::size_t from = 0;
    EXPECT_EQ(text.rfind('\r', 0), 0u) << "the first line does not start at the left margin";
    while (from < text.size()) {
        std::size_t to = text.find('\r', from + 1);
        if (to == std::string::npos) to = text.size();
        const std::string piece = text.substr(from + 1, to - from - 1);
        std::smatch m;
        if (std::regex_match(piece, m, line)) {
            v.push_back({std::stoi(m[1]), std::stoi(m[2]), std::stoi(m[3]), std::stoll(m[4])});
        } else {
            EXPECT_TRUE(piece.empty() || piece == std::string(79, ' ')) << "not a progress line: '" << piece << "'";
        }
        from = to;
    }
    return v;
}

TEST(Progress, ShownOnATerminalAndNowhereElse) {
    const fs::path a = root.dir("terminal"), b = root.dir("file");
    // both runs at once
    whole_run::Start s;
    s.dir = b;
    s.in = kJob;
    s.out = b / "listing";
    s.err_file = root.path() / "stderr";
    s.threads = 1;
    const pid_t to_file = whole_run::start(s);
    const Terminal t = on_terminal(a);
    const int status = whole_run::wait_for(to_file, 120);

    ASSERT_EQ(t.status, 0);
    ASSERT_EQ(status, 0);
    ASSERT_GT(t.seconds, 1.2) << "the run is too short for its progress to show: make " << kJob << " larger";
    // the same listing and files, nothing on standard error without a terminal
    EXPECT_EQ(whole_run::slurp(s.err_file), "");
    const auto files = whole_run::masked_files(a);
    EXPECT_TRUE(files == whole_run::masked_files(b));
    EXPECT_EQ(files.size(), 3u);  // listing, plot, calculated scan
    EXPECT_EQ(files.at("listing").find("index grid"), std::string::npos);

    // one line rewritten in place, cleared at the end
    EXPECT_EQ(t.text.find('\n'), std::string::npos) << t.text;
    const std::string clear = "\r" + std::string(79, ' ') + "\r";
    ASSERT_GE(t.text.size(), clear.size());
    EXPECT_EQ(t.text.substr(t.text.size() - clear.size()), clear);
    const std::vector<Shown> shown = progress_lines(t.text);
    ASSERT_FALSE(shown.empty()) << t.text;

    // passes in order; within a pass the share and the events grow
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Shown& x = shown[i];
        EXPECT_EQ(x.passes, 2);
        EXPECT_TRUE(x.pass == 1 || x.pass == 2);
        EXPECT_LE(x.percent, 100);
        if (i == 0) continue;
        const Shown& y = shown[i - 1];
        EXPECT_GE(x.pass, y.pass);
        if (x.pass == y.pass) {
            EXPECT_GE(x.percent, y.percent);
            EXPECT_GE(x.events, y.events);
        }
    }
    // the whole grid of the last pass is shown, with the events that its
    // block of the listing counts (both crossings: twice the points)
    EXPECT_EQ(shown.back().pass, 2);
    EXPECT_EQ(shown.back().percent, 100);
    std::vector<long long> counted;
    for (const auto& l : text::split_lines(files.at("listing")))
        if (l.rfind(" Number of events in a 360 degree scan", 0) == 0)
            counted.push_back(std::stoll(l.substr(l.rfind(':') + 1)));
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_EQ(2 * shown.back().events, counted[1]);
}

}  // namespace
