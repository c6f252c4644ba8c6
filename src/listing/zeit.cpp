// Time report: the start date and time of the run, then the time elapsed
// since then at every later call.  The elapsed time is wall-clock time
// from the local time of day.
#include <chrono>
#include <ctime>
#include <string>

#include "fortran/format.hpp"
#include "listing/listing.hpp"
#include "listing/zeit.hpp"

namespace zelka {

// Local calendar date and time of day with its millisecond.
static ClockReading system_clock_reading() {
    using namespace std::chrono;
    const auto now = system_clock::now();
    const auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count();
    std::time_t tt = static_cast<std::time_t>(ms / 1000);
    int milli = static_cast<int>(ms % 1000);
    if (milli < 0) {  // before 1970: keep the millisecond in 0..999
        milli += 1000;
        --tt;
    }
    std::tm tm{};
    localtime_r(&tt, &tm);
    ClockReading r;
    r.year = tm.tm_year + 1900;
    r.month = tm.tm_mon + 1;
    r.day = tm.tm_mday;
    r.hour = tm.tm_hour;
    r.minute = tm.tm_min;
    r.second = tm.tm_sec > 59 ? 59 : tm.tm_sec;  // a leap second counts as :59
    r.millisecond = milli;
    return r;
}

ClockReading read_clock(const intensity_data& s) { return s.clock ? s.clock() : system_clock_reading(); }

namespace {

void date_and_time_lines(intensity_data& s, const ClockReading& r) {
    const std::string lead(31, ' ');
    put(s, lead + "Date: " + fio::I(r.day, 2) + " . " + fio::I(r.month, 2) + " . " + fio::I(r.year % 100, 2));
    put(s, lead + "Time: " + fio::I(r.hour, 2) + " . " + fio::I(r.minute, 2) + " . " + fio::I(r.second, 2));
}

}  // namespace

void zeit(intensity_data& s) {
    // One reading serves as calendar and as clock, so that the two can
    // never disagree about the second they fall in.
    const ClockReading r = read_clock(s);
    const int sec_of_day = 3600 * r.hour + 60 * r.minute + r.second;
    // The clock: milliseconds since midnight divided by 1000, rounded once.
    const float clock = static_cast<float>((1000.0 * sec_of_day + r.millisecond) / 1000.0);

    if (!s.izeit) {
        date_and_time_lines(s, r);
        s.zeit_day0 = r.day;
        s.zeit_s0 = sec_of_day;
        s.zeit_t0 = clock;
        s.izeit = true;
        return;
    }
    if (r.day < s.zeit_day0) {  // the month has changed since the start
        date_and_time_lines(s, r);
        return;
    }
    const int days = r.day - s.zeit_day0;
    const int total = 86400 * days + sec_of_day - s.zeit_s0;
    int hours = total / 3600;
    int minutes = (total - 3600 * hours) / 60;
    // The clock restarts at midnight; the day term makes up for it.
    float seconds = (static_cast<float>(86400 * days) - s.zeit_t0) + clock -
                    static_cast<float>(60 * minutes + 3600 * hours);
    // Hours and minutes come from whole calendar seconds, the seconds from
    // the millisecond clock: started at .900 and read at .100 a full minute
    // of calendar seconds later, only 59.2 s have passed.  Borrow the minute
    // instead of writing a negative number of seconds.
    if (seconds < 0.0f && (minutes > 0 || hours > 0)) {
        seconds += 60.0f;
        if (--minutes < 0) {
            minutes = 59;
            --hours;
        }
    }
    put(s, "");
    put(s, " CPU-time since program start:" + fio::I(hours, 3) + "  hours" + fio::I(minutes, 5) + "  minutes" +
               fio::F(seconds, 7, 2) + "  seconds");
}

}  // namespace zelka
