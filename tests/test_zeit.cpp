// Time report: start stamp and elapsed times, with a fixed clock.
#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "listing/zeit.hpp"
#include "state.hpp"

using namespace zelka;

namespace {

// Arguments run from year to millisecond; the milliseconds may be left out and are then 0.
ClockReading at(int y, int mo, int d, int h, int mi, int s, int ms = 0) {
    ClockReading r;
    r.year = y;
    r.month = mo;
    r.day = d;
    r.hour = h;
    r.minute = mi;
    r.second = s;
    r.millisecond = ms;
    return r;
}

// Runs zeit once per reading and returns the listing.
std::string report(const std::vector<ClockReading>& readings) {
    std::ostringstream out;
    // A new state for each report, so the first reading is the program start and the later ones
    // are measured from it.
    intensity_data s;
    s.iout = &out;
    std::size_t next = 0;
    // Each call hands out the next reading. at() throws if zeit reads the clock more often than
    // once per call on average, instead of running past the end.
    s.clock = [&] { return readings.at(next++); };
    for (std::size_t i = 0; i < readings.size(); ++i) zeit(s);
    EXPECT_TRUE(s.izeit);
    return out.str();
}

// The 31 blanks that indent the date and time lines.
const std::string lead(31, ' ');

// The elapsed-time line with the newline that precedes it; fields must carry its own padding.
std::string elapsed(const char* fields) { return "\n CPU-time since program start:" + std::string(fields) + "\n"; }

TEST(Zeit, FirstReportWritesDateAndTimeInTwoColumnFields) {
    EXPECT_EQ(report({at(2026, 3, 5, 9, 7, 3)}),
              lead + "Date:  5 .  3 . 26\n" + lead + "Time:  9 .  7 .  3\n");
    // The year is printed modulo 100, and 58.999 s appears as 58, cut off rather than rounded.
    EXPECT_EQ(report({at(2031, 12, 24, 23, 59, 58, 999)}),
              lead + "Date: 24 . 12 . 31\n" + lead + "Time: 23 . 59 . 58\n");
    // Year 2000 prints as a blank and a 0, so the fields are padded with blanks, not zeros.
    EXPECT_EQ(report({at(2000, 1, 1, 0, 0, 0)}), lead + "Date:  1 .  1 .  0\n" + lead + "Time:  0 .  0 .  0\n");
}

struct ElapsedCase {
    const char* what;
    ClockReading start, later;
    const char* fields;  // hours, minutes, seconds fields of the line
};

TEST(Zeit, ElapsedTimeTable) {
    // Hours are not folded into days: from the 5th at 12:00 to the 7th at 13:02:03 is 48 + 1 = 49
    // hours. Fractions are borrowed like whole units: 5.100 - 0.600 gives 4.50 s.
    const ElapsedCase cases[] = {
        {"same instant", at(2026, 3, 5, 9, 7, 3), at(2026, 3, 5, 9, 7, 3), "  0  hours    0  minutes   0.00  seconds"},
        {"across midnight", at(2026, 3, 17, 23, 59, 30), at(2026, 3, 18, 0, 0, 40),
         "  0  hours    1  minutes  10.00  seconds"},
        {"milliseconds count", at(2026, 3, 5, 10, 0, 0, 250), at(2026, 3, 5, 12, 34, 56, 750),
         "  2  hours   34  minutes  56.50  seconds"},
        {"fraction below the calendar second", at(2026, 3, 5, 10, 0, 0, 600), at(2026, 3, 5, 10, 0, 5, 100),
         "  0  hours    0  minutes   4.50  seconds"},
        // a full calendar minute but only 59.2 s on the clock: no negative seconds
        {"minute borrowed", at(2026, 3, 5, 10, 0, 0, 900), at(2026, 3, 5, 10, 1, 0, 100),
         "  0  hours    0  minutes  59.20  seconds"},
        {"hour borrowed", at(2026, 3, 5, 10, 0, 0, 900), at(2026, 3, 5, 11, 0, 0, 100),
         "  0  hours   59  minutes  59.20  seconds"},
        {"two days", at(2026, 3, 5, 12, 0, 0), at(2026, 3, 7, 13, 2, 3), " 49  hours    2  minutes   3.00  seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::string out = report({c.start, c.later});
        std::string first = lead + "Date: ";
        ASSERT_EQ(out.rfind(first, 0), 0u);
        // Start of the text after the "Time:" line, where the second report begins.
        std::size_t cut = out.find('\n', out.find("Time: ")) + 1;
        EXPECT_EQ(out.substr(cut), elapsed(c.fields));
    }
}

// When the month differs from that of the start, the second report writes a new date and time
// instead of an elapsed time, even though only about 20 minutes have passed.
TEST(Zeit, MonthChangeRepeatsDateAndTime) {
    std::string out = report({at(2026, 1, 31, 23, 50, 0), at(2026, 2, 1, 0, 10, 5)});
    EXPECT_EQ(out, lead + "Date: 31 .  1 . 26\n" + lead + "Time: 23 . 50 .  0\n" +  //
                       lead + "Date:  1 .  2 . 26\n" + lead + "Time:  0 . 10 .  5\n");
}

TEST(Zeit, StartIsKeptOverManyReports) {
    std::string out = report({at(2026, 3, 5, 9, 0, 0), at(2026, 3, 5, 9, 0, 1, 500), at(2026, 3, 5, 9, 30, 0),
                              at(2026, 3, 5, 11, 0, 0, 10)});
    // Each time counts from the first reading, not from the previous one: the third report gives
    // 30 minutes, where the step from the second reading would be 29 minutes 58.50 s.
    EXPECT_NE(out.find(elapsed("  0  hours    0  minutes   1.50  seconds")), std::string::npos);
    EXPECT_NE(out.find(elapsed("  0  hours   30  minutes   0.00  seconds")), std::string::npos);
    EXPECT_NE(out.find(elapsed("  2  hours    0  minutes   0.01  seconds")), std::string::npos);
}

TEST(Zeit, SystemClockWhenNoneIsInjected) {
    std::ostringstream out;
    intensity_data s;
    s.iout = &out;
    zeit(s);
    zeit(s);
    // The second report has two accepted forms, since the month may change between the two calls.
    // The elapsed form allows one digit before the decimal point, so the calls must lie less than
    // ten seconds apart.
    const std::regex shape(
        " {31}Date: [ 0-9]{2} \\. [ 0-9]{2} \\. [ 0-9]{2}\n {31}Time: [ 0-9]{2} \\. [ 0-9]{2} \\. [ 0-9]{2}\n"
        "(\n CPU-time since program start:  0  hours    0  minutes   [0-9]\\.[0-9]{2}  seconds\n"
        "| {31}Date: .*\n {31}Time: .*\n)");
    EXPECT_TRUE(std::regex_match(out.str(), shape)) << out.str();
}

}  // namespace
