// Output files never destroy a user's data: the open for replacement
// (which existing files may go), and whole runs whose plot-file name or
// calculated-scan name hits an existing file.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "fortran/format.hpp"
#include "io/output_file.hpp"
#include "support/scratch.hpp"
#include "support/whole_run.hpp"

namespace fs = std::filesystem;
using zelka::io::Opened;

namespace {

using whole_run::mask_times;
using scratch::files_in;
using whole_run::slurp;

// Some tests ask root.dir for one name again and again in a loop. They rely on an empty directory
// each time: a leftover file would make create_symlink or copy_file fail and would show up in
// files_in.
const scratch::Root root("zelka-outfiles");


// The temporary stream closes at the end of the statement, so the bytes are on disk before the
// next line runs.
void write(const fs::path& p, const std::string& text) { std::ofstream(p, std::ios::binary) << text; }

// A modification time well in the past: any write to the file moves it.
const fs::file_time_type kOld = fs::file_time_type::clock::now() - std::chrono::hours(24 * 400);

const fs::path kFixtures = fs::path(ZELKA_SOURCE_DIR) / "tests" / "mess";

const std::string kPlot = "%!                                                                    \n"
                          "/m  {moveto} def /l  {lineto} def\nshowpage\n";
// Two points in the layout of a written scan: psi in columns 1 to 10 and the intensity in the 20
// columns after it.
const std::string kScan = "    -6.000             12.2500\n    -5.500             13.0000\n";

bool scan(const std::string& text) {
    std::istringstream in(text);
    return zelka::io::holds_calculated_scan(in);
}

bool plot(const std::string& text) {
    std::istringstream in(text);
    return zelka::io::holds_plot(in);
}

}  // namespace

TEST(OutputFile, WhatIsACalculatedScan) {
    struct Case {
        const char* what;
        std::string text;
        bool scan;
    };
    // A scan needs every line to be a point, either two free numbers or the two fixed fields. The
    // fixed fields need no blank between them: "10.000" ends in column 10 and the 20 characters of
    // "100000000000000.0000" follow at once. Asterisks count as an intensity too wide for its
    // field when they start in column 11; after "  -6.000" they start in column 9 and the line is
    // refused. An empty text has no line that fails, so it passes.
    const Case cases[] = {
        {"empty", "", true},
        {"as written", kScan, true},
        {"last line without its end", "    -6.000             12.2500", true},
        {"intensity too wide for its field", "    -6.000********************\n", true},
        {"fields that touch", "    10.000100000000000000.0000\n", true},
        {"two numbers in free form", "-6 12.25\n-5.5\t1e3\r\n", true},
        {"one number", "-6.000\n", false},
        {"three numbers", "-6.000 12.25 0.5\n", false},
        {"header line", "psi intensity\n-6.000 12.25\n", false},
        {"empty line", kScan + "\n", false},
        {"a word for a number", "-6.000 nan\n", false},
        {"two points", "-6..0 12.25\n", false},
        {"exponent without digits", "-6.0e 12.25\n", false},
        {"asterisks in the wrong column", "  -6.000*********************\n", false},
        {"line without end", std::string(10000, '1') + " 2\n", false},
        {"CAD-4 file", slurp(kFixtures / "cad4-si222.dat"), false},
        {"CAD-4 list", slurp(kFixtures / "cad4-si222.obs"), false},
        {"beamline file", slurp(kFixtures / "hasyl-si222.dat"), false},
        {"beamline list", slurp(kFixtures / "hasyl-si222.obs"), false},
    };
    for (const auto& c : cases) EXPECT_EQ(scan(c.text), c.scan) << c.what;
    // Two bytes decide: "%!" has to stand at the very start, so one byte of it or a blank before
    // it is not enough.
    EXPECT_TRUE(plot(kPlot));
    EXPECT_TRUE(plot("%!PS-Adobe-3.0\n"));
    EXPECT_FALSE(plot("%"));
    EXPECT_FALSE(plot(" %!"));
    EXPECT_FALSE(plot(kScan));
}

TEST(OutputFile, ReplacesOnlyEmptyFilesAndOutputsOfItsKind) {
    struct Case {
        const char* what;
        std::function<void(const fs::path& dir)> make;  // what lies under dir/out before
        Opened status;
        std::string before;  // content of dir/out before (and after, unless replaced)
    };
    // The returned function keeps its own copy of the text, as it is called in the loop below,
    // when this lambda's argument may be gone.
    const auto file = [](const std::string& text) {
        return [text](const fs::path& d) { write(d / "out", text); };
    };
    // The link holds the bare name "target", which is resolved from the directory of the link, so
    // link and target have to lie side by side in d.
    const auto link_to = [](const std::string& text) {
        return [text](const fs::path& d) {
            write(d / "target", text);
            fs::create_symlink("target", d / "out");
        };
    };
    const Case cases[] = {
        {"nothing", [](const fs::path&) {}, Opened::replaced, ""},
        {"empty file", file(""), Opened::replaced, ""},
        {"earlier plot", file(kPlot), Opened::replaced, kPlot},
        {"measured scan", file(slurp(kFixtures / "cad4-si222.dat")), Opened::kept,
         slurp(kFixtures / "cad4-si222.dat")},
        {"one byte", file("%"), Opened::kept, "%"},
        {"link to an earlier plot", link_to(kPlot), Opened::replaced, kPlot},
        {"link to a measured scan", link_to("2 2 2 29.471 -6.00 0.2283\n"), Opened::kept,
         "2 2 2 29.471 -6.00 0.2283\n"},
        {"directory", [](const fs::path& d) { fs::create_directory(d / "out"); }, Opened::failed, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root.dir("replace");
        c.make(dir);
        // For a link the bytes and the date belong to the file it points to, so the checks below
        // look at that one. In the case with nothing there, target names a file that is yet to be
        // created.
        const fs::path target = fs::is_symlink(dir / "out") ? dir / "target" : dir / "out";
        if (fs::is_regular_file(target)) fs::last_write_time(target, kOld);
        auto f = zelka::io::open_for_replacement((dir / "out").string(), zelka::io::holds_plot);
        EXPECT_EQ(f.status, c.status);
        EXPECT_EQ(bool(f.stream), c.status == Opened::replaced);
        if (f.stream) {
            *f.stream << "%!\nnew\n";
            // Closes the stream and so flushes it; before that slurp could miss buffered text.
            f.stream.reset();
            EXPECT_EQ(slurp(target), "%!\nnew\n");
        } else if (fs::is_regular_file(target)) {
            EXPECT_EQ(slurp(target), c.before);
            // Equal bytes alone would not tell a file left alone from one rewritten with the same
            // content; the old date does.
            EXPECT_EQ(fs::last_write_time(target), kOld);
        }
        // A link has to remain a link: the new plot goes through it into the target and does not
        // take its place.
        EXPECT_EQ(fs::is_symlink(dir / "out"), target != dir / "out");
    }
}

TEST(OutputFile, NamesThatCannotBeWritten) {
    const fs::path dir = root.dir("cannot");
    for (const std::string& name : {(dir / "no" / "such" / "dir" / "out").string(), dir.string(), std::string()}) {
        EXPECT_EQ(zelka::io::open_for_replacement(name, zelka::io::holds_plot).status, Opened::failed) << name;
    }
    EXPECT_FALSE(fs::exists(dir / "no"));
    // A device is written to as it is.
    auto null = zelka::io::open_for_replacement("/dev/null", zelka::io::holds_plot);
    // An assertion and not an expectation, because the next statement dereferences the stream.
    ASSERT_EQ(null.status, Opened::replaced);
    *null.stream << "%!\n";
    EXPECT_TRUE(null.stream->flush());
}

TEST(OutputFile, PermissionsComeBeforeContent) {
    // Root may open a file whatever its permission bits, so neither of the two states below would
    // come about.
    if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
    const fs::path dir = root.dir("permissions");
    // write permission only: it would be replaced unseen, so it is kept
    write(dir / "unreadable", "measured\n");
    fs::permissions(dir / "unreadable", fs::perms::owner_write);
    EXPECT_EQ(zelka::io::open_for_replacement((dir / "unreadable").string(), zelka::io::holds_plot).status,
              Opened::kept);
    // read permission only: cannot be written, plot or not
    write(dir / "read-only", kPlot);
    // The content is a plot and could go, so the failure comes from the permission alone.
    fs::permissions(dir / "read-only", fs::perms::owner_read);
    EXPECT_EQ(zelka::io::open_for_replacement((dir / "read-only").string(), zelka::io::holds_plot).status,
              Opened::failed);
    // The owner gets read permission back, without which slurp could not check that "unreadable"
    // still holds its text.
    for (const char* f : {"unreadable", "read-only"}) fs::permissions(dir / f, fs::perms::owner_all);
    EXPECT_EQ(slurp(dir / "unreadable"), "measured\n");
    EXPECT_EQ(slurp(dir / "read-only"), kPlot);
}

// ------------------------------------------------------------------ whole runs
namespace {

const std::string kMeasuredTail =
    "0.184131 0. 0.\n"
    "0. 0.184131 0.\n"
    "0. 0. 0.184131\n";

// Silicon 2 2 2 over psi -6..6; the measured file, when named, follows a UB matrix.
std::string job(const std::string& plot, const std::string& radiation, const std::string& measured = "") {
    std::string j = whole_run::silicon_job("Silicon 2 2 2 for the output files", plot, radiation);
    if (!measured.empty()) j += kMeasuredTail + measured + "\n";
    return j;
}

const std::string kTube = "Cu";
const std::string kBeamline = "1 1.0 5.4309 1 1 1 59.3";

// Line ends are dropped and a final one adds no empty element, so "a\n" and "a" both give one
// line. Empty lines in between are kept, on which the comparisons of listings depend.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> l;
    std::istringstream in(text);
    for (std::string x; std::getline(in, x);) l.push_back(x);
    return l;
}

// The same job in a directory of its own: its listing and its calculated scan.
struct Fresh {
    whole_run::Outcome o;
    std::string cal;
};
Fresh fresh(const std::string& job_text, const std::string& cal, const std::vector<const char*>& fixtures = {}) {
    const fs::path dir = root.dir("fresh");
    for (const char* f : fixtures) fs::copy_file(kFixtures / f, dir / f);
    // Initialisers in braces are evaluated from left to right, so the run has finished by the time
    // its scan is read.
    Fresh f{whole_run::run_text(dir, job_text), slurp(dir / cal)};
    return f;
}

}  // namespace

TEST(OutputFilesWholeRun, LineTwoNamingAMeasuredFileKeepsItAndStops) {
    struct Case {
        const char* file;
        const std::string& radiation;
    };
    const Case cases[] = {
        {"cad4-si222.dat", kTube},
        {"hasyl-si222.dat", kBeamline},
        {"cad4-si222.obs", kTube},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        const fs::path dir = root.dir("line2");
        fs::copy_file(kFixtures / c.file, dir / c.file);
        fs::last_write_time(dir / c.file, kOld);
        // One name serves as plot file and as measured file, which is the mistake under test:
        // opening it for the plot would wipe out the measurement.
        const auto o = whole_run::run_text(dir, job(c.file, c.radiation, c.file));
        EXPECT_EQ(o.status, 1);
        EXPECT_EQ(slurp(dir / c.file), slurp(kFixtures / c.file));
        EXPECT_EQ(fs::last_write_time(dir / c.file), kOld);
        EXPECT_EQ(files_in(dir), std::vector<std::string>{c.file});
        const auto l = lines_of(o.listing);
        const std::vector<std::string> tail = {
            "", "", "     " + zelka::fio::pad(c.file, 72),
            " there is no such file or directory, or the file is empty,", " check your input!",
            " The existing file is not a PostScript plot and is kept unchanged."};
        ASSERT_GE(l.size(), tail.size());
        EXPECT_EQ(std::vector<std::string>(l.end() - long(tail.size()), l.end()), tail);
        // the run stopped at line 2: the title is echoed, line 3 is not reached
        EXPECT_EQ(o.listing.find("Lattice"), std::string::npos);
    }
}

TEST(OutputFilesWholeRun, EarlierPlotsScansAndEmptyFilesAreReplaced) {
    // The reference: the same job run where nothing is in its way. Its listing and its scan are
    // what the cases below have to reproduce.
    const Fresh plain = fresh(job("run.ps", kTube), "run.cal");
    ASSERT_EQ(plain.o.status, 0);
    ASSERT_FALSE(plain.cal.empty());
    struct Case {
        const char* what;
        std::string ps, cal;  // run.ps and run.cal before the run
    };
    const Case cases[] = {
        {"earlier plot and scan", kPlot + "% the earlier run\n", kScan + kScan + kScan},
        {"empty files", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path dir = root.dir("replace");
        write(dir / "run.ps", c.ps);
        write(dir / "run.cal", c.cal);
        const auto o = whole_run::run_text(dir, job("run.ps", kTube));
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(mask_times(o.listing), mask_times(plain.o.listing));
        EXPECT_EQ(slurp(dir / "run.cal"), plain.cal);
        const std::string ps = slurp(dir / "run.ps");
        EXPECT_EQ(ps.rfind("%!", 0), 0u);
        EXPECT_EQ(ps.find("the earlier run"), std::string::npos);
        // The nine characters are "showpage" and its line end: the plot is complete and no tail of
        // the old file follows.
        EXPECT_EQ(ps.substr(ps.size() - 9), "showpage\n");
        EXPECT_EQ(files_in(dir), (std::vector<std::string>{"run.cal", "run.ps"}));
    }
}

TEST(OutputFilesWholeRun, ScanNameHoldingOtherDataGivesWay) {
    // The second line alone would pass as a point of a scan; the first line is what makes the file
    // other data.
    const std::string notes = "psi scan of 12 March, beam time 4 h\n-6.0 120.\n";
    struct Case {
        const char* what;
        std::string job;
        const char* derived;               // the .cal name derived from the job
        std::vector<std::string> others;   // further names that hold the notes
        const char* used;                  // the name the scan is written to
        std::vector<const char*> fixtures;
    };
    // The measured file's name goes before the plot file's as source of the scan name, as the
    // second case shows: run.ps is the plot, yet the scan goes by cad4-si222. If the derived name
    // is taken by other data, _1 is put before the extension, then _2.
    const Case cases[] = {
        {"from the plot file", job("run.ps", kTube), "run.cal", {}, "run_1.cal", {}},
        {"from the measured file", job("run.ps", kTube, "cad4-si222.dat"), "cad4-si222.cal", {}, "cad4-si222_1.cal",
         {"cad4-si222.dat"}},
        {"first alternative taken too", job("run.ps", kTube), "run.cal", {"run_1.cal"}, "run_2.cal", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Here the derived name is free, so the scan lands under it; its content is what the run
        // below has to write under the other name.
        const Fresh plain = fresh(c.job, c.derived, c.fixtures);
        const fs::path dir = root.dir("gives-way");
        for (const char* f : c.fixtures) fs::copy_file(kFixtures / f, dir / f);
        write(dir / c.derived, notes);
        fs::last_write_time(dir / c.derived, kOld);
        for (const auto& n : c.others) write(dir / n, notes);
        const auto o = whole_run::run_text(dir, c.job);
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(slurp(dir / c.derived), notes);
        EXPECT_EQ(fs::last_write_time(dir / c.derived), kOld);
        for (const auto& n : c.others) EXPECT_EQ(slurp(dir / n), notes) << n;
        EXPECT_EQ(slurp(dir / c.used), plain.cal);
        const std::vector<std::string> block = {"", "", " The existing file is not a calculated scan and is kept:",
                                                "     " + zelka::fio::pad(c.derived, 72),
                                                " the calculated scan is written to the file:",
                                                "     " + zelka::fio::pad(c.used, 72)};
        // the listing is that of the plain run with the block before the count of events
        std::vector<std::string> expected = lines_of(mask_times(plain.o.listing));
        const auto count = std::find(expected.begin(), expected.end(),
                                     " Number of multiple diffraction events in the 360 degree psi-scan");
        ASSERT_NE(count, expected.end());
        // The block stands ahead of the two lines that come just before the heading. Inserting
        // makes count invalid, so it is not used afterwards.
        expected.insert(count - 2, block.begin(), block.end());
        EXPECT_EQ(lines_of(mask_times(o.listing)), expected);
    }
}
