// Fortran-style I/O layer.  The expected values of the tables were confirmed
// with gfortran 12 (list-directed READ, F/E/I edit descriptors on REAL(4));
// the few places where this layer deliberately differs are marked.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <sstream>
#include <string>

#include "fortran/format.hpp"
#include "fortran/input.hpp"

using namespace zelka::fio;

namespace {

// ---------------------------------------------------------------- output fields

struct FieldCase {
    float v;
    char kind;  // 'F' or 'E'
    int w, d;
    const char* out;
};

// Written by gfortran for REAL(4) values: digits of the exact binary value,
// ties to even, minus kept for negative values that round to zero, the zero
// before the point dropped only when the field is too narrow for it.
const FieldCase field_cases[] = {
    {0.125f, 'F', 5, 2, " 0.12"},
    {0.375f, 'F', 5, 2, " 0.38"},
    {2.5f, 'F', 3, 0, " 2."},
    {3.5f, 'F', 3, 0, " 4."},
    {-2.5f, 'F', 4, 0, " -2."},
    {1.5f, 'F', 3, 0, " 2."},
    {0.125f, 'E', 8, 1, " 0.1E+00"},
    {0.0005f, 'F', 6, 3, " 0.001"},
    {-0.0005f, 'F', 6, 3, "-0.001"},
    {-0.0005f, 'F', 6, 2, " -0.00"},
    {-0.0005f, 'F', 4, 2, "-.00"},
    {-0.0005f, 'F', 3, 1, "-.0"},
    {0.045f, 'F', 5, 2, " 0.05"},
    {2.675f, 'F', 5, 2, " 2.67"},
    {9.995f, 'F', 6, 2, "  9.99"},
    {99.995f, 'F', 6, 2, "100.00"},
    {0.95f, 'F', 4, 1, " 0.9"},
    {-0.0f, 'F', 5, 2, "-0.00"},
    {-0.0f, 'F', 3, 0, "-0."},
    {0.0f, 'F', 5, 2, " 0.00"},
    {0.0f, 'F', 2, 0, "0."},
    {0.1f, 'F', 1, 0, "*"},
    {0.1f, 'F', 2, 0, "0."},
    {-0.1f, 'F', 2, 0, "**"},
    {-0.1f, 'F', 3, 0, "-0."},
    {0.1f, 'F', 2, 1, ".1"},
    {0.5f, 'F', 4, 3, ".500"},
    {-0.5f, 'F', 5, 3, "-.500"},
    {-0.5f, 'F', 6, 3, "-0.500"},
    {9.6f, 'F', 2, 0, "**"},
    {9.6f, 'F', 3, 0, "10."},
    {99.5f, 'F', 3, 0, "***"},
    {99.5f, 'F', 4, 0, "100."},
    {12.0f, 'F', 5, 0, "  12."},
    {123456.789f, 'F', 10, 4, "**********"},
    {123456.789f, 'F', 12, 4, " 123456.7891"},
    {1.0e10f, 'F', 12, 1, "************"},
    {1.0e10f, 'F', 14, 1, " 10000000000.0"},
    {-1.0e10f, 'F', 14, 1, "-10000000000.0"},
    {3.4028235e38f, 'F', 45, 2, "   340282346638528859811704183484516925440.00"},
    {0.1f, 'F', 20, 10, "        0.1000000015"},
    {-17.5f, 'F', 6, 2, "-17.50"},
    {-17.5f, 'F', 5, 2, "*****"},
    {2.0e7f, 'E', 10, 4, "0.2000E+08"},
    {-0.0005f, 'E', 10, 4, "-.5000E-03"},
    {-0.0005f, 'E', 11, 4, "-0.5000E-03"},
    {0.0f, 'E', 10, 4, "0.0000E+00"},
    {-0.0f, 'E', 10, 4, "-.0000E+00"},
    {9.96f, 'E', 8, 2, "0.10E+02"},
    {9.95f, 'E', 8, 2, "0.99E+01"},
    {0.25f, 'E', 8, 1, " 0.2E+00"},
    {1.5f, 'E', 8, 1, " 0.2E+01"},
    {3.4028235e38f, 'E', 12, 5, " 0.34028E+39"},
    {-3.4028235e38f, 'E', 12, 5, "-0.34028E+39"},
    {-3.4028235e38f, 'E', 11, 5, "-.34028E+39"},
    {1.0f, 'E', 5, 1, "*****"},
    {1.0f, 'E', 6, 1, ".1E+01"},
    {-1.0f, 'E', 6, 1, "******"},
    {123.456f, 'E', 13, 6, " 0.123456E+03"},
    {0.1f, 'E', 20, 12, "  0.100000001490E+00"},
    {-123.456f, 'E', 9, 3, "-.123E+03"},
    {-123.456f, 'E', 8, 3, "********"},
    {1.4e-45f, 'F', 10, 4, "    0.0000"},
    {1.4e-45f, 'E', 10, 4, "0.1401E-44"},
};

TEST(OutputFields, FAndEAgreeWithGfortran) {
    for (const auto& c : field_cases) {
        SCOPED_TRACE(std::string(1, c.kind) + std::to_string(c.w) + "." + std::to_string(c.d) + " of " +
                     std::to_string(c.v));
        EXPECT_EQ(c.kind == 'F' ? F(c.v, c.w, c.d) : E(c.v, c.w, c.d), c.out);
    }
}

TEST(OutputFields, FDigitsAreTheCorrectlyRoundedDecimalsOfTheBinaryValue) {
    // printf's "%.*f" gives the exactly rounded digits (ties to even), the
    // digits gfortran writes; F must agree for every width of decimals.
    std::uint32_t state = 12345;
    auto next = [&] { return state = state * 1664525u + 1013904223u; };
    char ref[128];
    for (int i = 0; i < 200000; ++i) {
        float v;
        if (i % 2 == 0) {  // any bit pattern
            std::uint32_t bits = next();
            std::memcpy(&v, &bits, sizeof v);
        } else {  // few decimals, many of them ties such as 0.125 or 2.5
            static const float scale[] = {1, 2, 4, 8, 10, 100, 1000, 1024};
            v = (static_cast<float>(next() % 2000001u) - 1.0e6f) / scale[next() % 8];
        }
        if (!std::isfinite(v) || std::fabs(v) > 1e12f) continue;
        const int d = static_cast<int>(next() % 13);
        std::snprintf(ref, sizeof ref, "%.*f", d, std::fabs(static_cast<double>(v)));
        std::string want = std::string(std::signbit(v) ? "-" : "") + ref + (d == 0 ? "." : "");
        std::string got = F(v, 40, d);
        ASSERT_EQ(rtrim(std::string_view(got).substr(40 - want.size())), want) << v << " d=" << d;
        ASSERT_EQ(got.size(), 40u);
    }
}

// The field written into a buffer (the calculated-scan file, the plot)
// fills exactly its w columns, also with asterisks, and nothing beyond.
TEST(OutputFields, FieldIntoABufferFillsItsColumnsOnly) {
    for (float v : {0.0f, -0.0f, 123.4565f, -176.6535f, 1.0e20f, NAN, -INFINITY}) {
        for (const auto& [w, d] : {std::pair{10, 3}, std::pair{20, 4}, std::pair{4, 0}}) {
            char buf[32];
            std::memset(buf, '#', sizeof buf);
            zelka::fio::F_into(buf, v, w, d);
            EXPECT_EQ(std::string(buf, std::size_t(w)), F(v, w, d)) << v << " F" << w << "." << d;
            EXPECT_EQ(std::string(buf + w, sizeof buf - std::size_t(w)), std::string(sizeof buf - std::size_t(w), '#'));
        }
    }
}

TEST(OutputFields, NotFiniteAndBadDescriptorsGiveAsterisks) {
    const float inf = INFINITY, nan = NAN;
    EXPECT_EQ(F(inf, 8, 2), "********");
    EXPECT_EQ(F(-inf, 8, 2), "********");
    EXPECT_EQ(F(nan, 8, 2), "********");
    EXPECT_EQ(E(nan, 10, 4), "**********");
    EXPECT_EQ(E(1.0f, 10, 0), "**********");  // gfortran refuses E10.0
    EXPECT_EQ(F(1.0f, 0, 0), "");
}

TEST(OutputFields, IntegerAndText) {
    EXPECT_EQ(I(42, 4), "  42");
    EXPECT_EQ(I(-42, 3), "-42");
    EXPECT_EQ(I(-42, 2), "**");
    EXPECT_EQ(I(1000, 3), "***");
    EXPECT_EQ(I(0, 1), "0");
    EXPECT_EQ(I(-2147483648LL, 11), "-2147483648");
    EXPECT_EQ(I(-9223372036854775807LL - 1, 20), "-9223372036854775808");
    EXPECT_EQ(A("Si4+", 6), "Si4+  ");
    EXPECT_EQ(A("Si4+", 2), "Si");
    EXPECT_EQ(X(3), "   ");
    EXPECT_EQ(X(-1), "");
    EXPECT_EQ(pad("abc", 5), "abc  ");
    EXPECT_EQ(rtrim("ab c   "), "ab c");
    EXPECT_EQ(rtrim("    "), "");
}

// ---------------------------------------------------------------- list-directed input

// Items read: int i1, real x1, real x2, int i2 (preset to -7, -7.5, -8.5, -8);
// then the rest of the stream's next line shows where the read left off.
struct ListCase {
    const char* input;
    int ios;  // sign only
    int i1;
    float x1, x2;
    int i2;
    const char* next;  // next line after the read, "<eof>" at end
};

const ListCase list_cases[] = {
    {"1 2.5 3.5 4\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    {"1,2.5,3.5,4\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    // spans lines, blank lines skipped, rest of the last line ignored
    {"1\n2.5\n\n3.5 4 junk\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    {"1 2.5\n  \n 3.5\n4\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    // repeat counts and null values
    {"1 2*3.5 4\nnext", 0, 1, 3.5f, 3.5f, 4, "next"},
    {"1 2* 4\nnext", 0, 1, -7.5f, -8.5f, 4, "next"},
    {"1 2*,4\nnext", 0, 1, -7.5f, -8.5f, 4, "next"},
    {"3*\n5\nnext", 0, -7, -7.5f, -8.5f, 5, "next"},
    {"1 2 3 1*4\nnext", 0, 1, 2.0f, 3.0f, 4, "next"},
    {"1,,3.5,4\nnext", 0, 1, -7.5f, 3.5f, 4, "next"},
    {",2.5,3.5,4\nnext", 0, -7, 2.5f, 3.5f, 4, "next"},
    {" , 2.5 , , 4\nnext", 0, -7, 2.5f, -8.5f, 4, "next"},
    {"1,\n,3.5,4\nnext", 0, 1, -7.5f, 3.5f, 4, "next"},
    {"1,\n\n,3.5,4\nnext", 0, 1, -7.5f, 3.5f, 4, "next"},
    {"1 2,3 ,, 4\nnext", 0, 1, 2.0f, 3.0f, -8, "next"},
    // slash ends the read
    {"1 /\nnext", 0, 1, -7.5f, -8.5f, -8, "next"},
    {"1 2.5/\nnext", 0, 1, 2.5f, -8.5f, -8, "next"},
    {"1 2.5 / 3 4\nnext", 0, 1, 2.5f, -8.5f, -8, "next"},
    {"1 2 3\n/\nnext", 0, 1, 2.0f, 3.0f, -8, "next"},
    {"1 2 3 4/\nnext", 0, 1, 2.0f, 3.0f, 4, "next"},
    {"1 2 3 4,5\nnext", 0, 1, 2.0f, 3.0f, 4, "next"},
    {"1 2 3, 4 ,\nnext", 0, 1, 2.0f, 3.0f, 4, "next"},
    // a comma on the line after a complete list belongs to nobody
    {"1 2 3 4 \n,\nnext", 0, 1, 2.0f, 3.0f, 4, ","},
    // forms of reals
    {"1 1 1. 4\nnext", 0, 1, 1.0f, 1.0f, 4, "next"},
    {"1 .5 1e3 4\nnext", 0, 1, 0.5f, 1000.0f, 4, "next"},
    {"1 1.5d-2 1.5D-2 4\nnext", 0, 1, 1.5e-2f, 1.5e-2f, 4, "next"},
    {"1 +1 -1 +4\nnext", 0, 1, 1.0f, -1.0f, 4, "next"},
    {"1 1+3 1.5-2 4\nnext", 0, 1, 1000.0f, 1.5e-2f, 4, "next"},
    {"1 1.5q2 1.5E+03 4\nnext", 0, 1, 150.0f, 1500.0f, 4, "next"},
    {"1 0.1 0.3 4\nnext", 0, 1, 0.1f, 0.3f, 4, "next"},
    {"1 16777217 3.4028235e38 4\nnext", 0, 1, 16777216.0f, 3.4028235e38f, 4, "next"},
    {"1 1e-50 3 4\nnext", 0, 1, 0.0f, 3.0f, 4, "next"},
    {"2147483647 2 3 -2147483648\nnext", 0, 2147483647, 2.0f, 3.0f, -2147483647 - 1, "next"},
    // tabs and CR line ends are blanks
    {"1\t2.5\t3.5\t4\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    {"1 2.5 3.5\r\n4\r\nnext", 0, 1, 2.5f, 3.5f, 4, "next"},
    // end of input before the list is complete
    {"1 2.5 3.5", -1, 1, 2.5f, 3.5f, -8, "<eof>"},
    {"1 2.5\n", -1, 1, 2.5f, -8.5f, -8, "<eof>"},
    {"", -1, -7, -7.5f, -8.5f, -8, "<eof>"},
    {"\n\n  \n", -1, -7, -7.5f, -8.5f, -8, "<eof>"},
    {"1 2 3 4", 0, 1, 2.0f, 3.0f, 4, "<eof>"},
    // values that do not convert; the items before keep what was read
    {"1.5 2 3 4\nnext", 1, -7, -7.5f, -8.5f, -8, "next"},
    {"1 2.5 3.5 4.0\nnext", 1, 1, 2.5f, 3.5f, -8, "next"},
    {"1 2.5 3.5 4e0\nnext", 1, 1, 2.5f, 3.5f, -8, "next"},
    {"1 abc 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 e3 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 1e 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 2.5.5 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 --2 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 2 3 4x\nnext", 1, 1, 2.0f, 3.0f, -8, "next"},
    {"1 2 3 +\nnext", 1, 1, 2.0f, 3.0f, -8, "next"},
    {"1 2 3 '4'\nnext", 1, 1, 2.0f, 3.0f, -8, "next"},
    {"99999999999 2 3 4\nnext", 1, -7, -7.5f, -8.5f, -8, "next"},
    {"0*1 2 3 4\nnext", 1, -7, -7.5f, -8.5f, -8, "next"},
    {"*1 2 3 4\nnext", 1, -7, -7.5f, -8.5f, -8, "next"},
    // Deliberately stricter than gfortran, which reads these as Infinity
    // or NaN (or takes ';' as a separator): a job value must be finite.
    {"1 1e39 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 inf 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1 nan 3 4\nnext", 1, 1, -7.5f, -8.5f, -8, "next"},
    {"1;2 3 4 5\nnext", 1, -7, -7.5f, -8.5f, -8, "next"},
    // Deliberately more permissive than gfortran, which refuses a repeated
    // value that spans an integer and a real item: r*v is r copies of v.
    {"2*1 3.5 4\nnext", 0, 1, 1.0f, 3.5f, 4, "next"},
};

TEST(ListDirected, TableFromStream) {
    for (const auto& c : list_cases) {
        SCOPED_TRACE(c.input);
        std::istringstream in(c.input);
        int i1 = -7, i2 = -8;
        float x1 = -7.5f, x2 = -8.5f;
        int ios = read_list(in, {i1, x1, x2, i2});
        EXPECT_EQ((ios > 0) - (ios < 0), c.ios);
        EXPECT_EQ(i1, c.i1);
        EXPECT_EQ(x1, c.x1);
        EXPECT_EQ(x2, c.x2);
        EXPECT_EQ(i2, c.i2);
        std::string next;
        if (!std::getline(in, next)) next = "<eof>";
        EXPECT_EQ(next, c.next);
    }
}

TEST(ListDirected, InternalReadOfOneText) {
    // The radiation line is read from its 72 characters.
    int code = 0, h = 0, k = 0, l = 0;
    float wl = 0, a = 0, f = 0;
    EXPECT_EQ(read_list("1  0.7  5.4309  1 1 1  59.", {code, wl, a, h, k, l, f}), 0);
    EXPECT_EQ(code, 1);
    EXPECT_EQ(wl, 0.7f);
    EXPECT_EQ(l, 1);
    EXPECT_EQ(f, 59.0f);
    // too few numbers in the text: end of the record
    EXPECT_LT(read_list("1  0.7", {code, wl, a}), 0);
    EXPECT_GT(read_list("Cu", {wl}), 0);
    EXPECT_LT(read_list("", {wl}), 0);
    EXPECT_LT(read_list(std::string(72, ' '), {wl}), 0);
}

TEST(ListDirected, ConsecutiveReadsShareTheStream) {
    std::istringstream in("1 2 3 junk\n4\n5 6\n7 /\n8\n");
    int a = 0, b = 0, c = 0, d = 0, e = 0;
    EXPECT_EQ(read_list(in, {a, b, c}), 0);
    EXPECT_EQ(read_list(in, {d, e}), 0);  // spans "4" and "5 6"
    EXPECT_EQ(d, 4);
    EXPECT_EQ(e, 5);
    EXPECT_EQ(read_list(in, {a, b}), 0);  // "7 /" leaves b
    EXPECT_EQ(a, 7);
    EXPECT_EQ(b, 2);
    EXPECT_EQ(read_list(in, {c}), 0);
    EXPECT_EQ(c, 8);
    EXPECT_LT(read_list(in, {c}), 0);
}

TEST(ListDirected, JunkAndLongLinesDoNotCrash) {
    {
        const char raw[] = "1 2\0\x01\xff 3\n";
        std::string s(raw, sizeof raw - 1);
        std::istringstream in(s);
        int a = 0, b = 0, c = 0;
        EXPECT_GT(read_list(in, {a, b, c}), 0);
        EXPECT_EQ(a, 1);
    }
    {
        std::string s = std::string(1'000'000, ' ') + "7" + std::string(500'000, '9') + "\n";
        std::istringstream in(s);
        int a = 0;
        float x = 0;
        EXPECT_GT(read_list(in, {a}), 0);
        std::istringstream in2(s);
        EXPECT_GT(read_list(in2, {x}), 0);  // overflows a real
    }
    {
        std::string s = "0." + std::string(300'000, '0') + "15 ";
        float x = 0;
        EXPECT_EQ(read_list(s, {x}), 0);
        EXPECT_EQ(x, 0.0f);
        s = "1" + std::string(30, '0') + " ";
        EXPECT_EQ(read_list(s, {x}), 0);
        EXPECT_EQ(x, 1e30f);
    }
}

// ---------------------------------------------------------------- text lines

TEST(TextLine, PaddedCutAndEnd) {
    std::istringstream in("short\r\n" + std::string(100, 'x') + "\n\nlast");
    std::string t;
    EXPECT_EQ(read_text(in, 10, t), 0);
    EXPECT_EQ(t, "short     ");
    EXPECT_EQ(read_text(in, 72, t), 0);
    EXPECT_EQ(t, std::string(72, 'x'));
    EXPECT_EQ(read_text(in, 4, t), 0);
    EXPECT_EQ(t, "    ");
    EXPECT_EQ(read_text(in, 6, t), 0);
    EXPECT_EQ(t, "last  ");
    EXPECT_LT(read_text(in, 6, t), 0);
}

// ---------------------------------------------------------------- fixed columns

struct FixedCase {
    const char* field;  // 10 columns, read as F10.4 and as I10
    bool real_ok;
    float real;
    bool int_ok;
    int integer;
};

const FixedCase fixed_cases[] = {
    {"         5", true, 0.0005f, true, 5},
    {"5         ", true, 0.0005f, true, 5},
    {"1.5       ", true, 1.5f, false, 0},
    {"-5        ", true, -0.0005f, true, -5},
    {"    -12345", true, -1.2345f, true, -12345},
    {"1 2       ", true, 0.0012f, true, 12},
    {" - 5      ", true, -0.0005f, true, -5},
    {"1.5e2     ", true, 150.0f, false, 0},
    {"15e2      ", true, 0.15f, false, 0},
    {"15e-2     ", true, 1.5e-5f, false, 0},
    {"15+2      ", true, 0.15f, false, 0},
    {"1.5d1     ", true, 15.0f, false, 0},
    {"1.5 e 2   ", true, 150.0f, false, 0},
    {"5.        ", true, 5.0f, false, 0},
    {"-.5       ", true, -0.5f, false, 0},
    {"1234567890", true, 123456.789f, true, 1234567890},
    {"2147483648", true, 214748.3648f, false, 0},
    {"          ", true, 0.0f, true, 0},
    {"-         ", true, 0.0f, false, 0},
    {".         ", true, 0.0f, false, 0},
    {"abc       ", false, 0, false, 0},
    {"1.2.3     ", false, 0, false, 0},
    {"1e        ", false, 0, false, 0},
    // gfortran reads a field "e5" as 0; here a letter without digits fails
    {"e5        ", false, 0, false, 0},
};

TEST(FixedColumns, ImpliedDecimalsTable) {
    for (const auto& c : fixed_cases) {
        SCOPED_TRACE(c.field);
        float x = -7.5f;
        int i = -7;
        EXPECT_EQ(read_fixed(c.field, 1, 10, 4, x), c.real_ok);
        if (c.real_ok) {
            EXPECT_EQ(x, c.real);
        }
        EXPECT_EQ(read_fixed(c.field, 1, 10, i), c.int_ok);
        if (c.int_ok) {
            EXPECT_EQ(i, c.integer);
        }
    }
}

TEST(FixedColumns, FieldsOfAChemicalSymbolLine) {
    // columns 1-4 symbol, 5-14 f', 15-24 f''
    const std::string line = "Si4+    -0.182     1770";
    float f1 = 0, f2 = 0;
    EXPECT_TRUE(read_fixed(line, 5, 10, 4, f1));
    EXPECT_TRUE(read_fixed(line, 15, 10, 4, f2));  // line ends inside the field
    EXPECT_EQ(f1, -0.182f);
    EXPECT_EQ(f2, 0.177f);
    EXPECT_TRUE(read_fixed("Si", 5, 10, 4, f1));  // beyond the line: blank
    EXPECT_EQ(f1, 0.0f);
    std::string nul("O      1\0  ", 11);
    EXPECT_FALSE(read_fixed(nul, 5, 10, 4, f1));
}

}  // namespace
