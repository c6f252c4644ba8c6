/*
 * Runs zelka on an empty input stream and checks that the listing opens with the indented banner.
 */
#include <gtest/gtest.h>
#include <sstream>
#include "fortran/format.hpp"
#include "run/zelka.hpp"

TEST(Smoke, BannerIsWritten) {
    zelka::intensity_data s;
    std::istringstream in("");
    std::ostringstream out;
    s.iin = &in;
    s.iout = &out;
    zelka::zelka(s);
    EXPECT_EQ(out.str().substr(0, 50), std::string(30, ' ') + "****  ZELKA-99  ****");
}
