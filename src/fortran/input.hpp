// Fortran-style input: list-directed reads, text lines and fixed-column
// fields with implied decimals.
//
// ios convention (as a Fortran READ's IOSTAT): 0 success, negative end of
// input before the list was complete, positive a value that cannot be read.
#pragma once

#include <initializer_list>
#include <istream>
#include <string>
#include <string_view>

namespace zelka::fio {

// One item of a list-directed read: a real or an integer target.
struct ListItem {
    enum class Kind { Real, Integer };
    Kind kind;
    void* target;
    ListItem(float& f) : kind(Kind::Real), target(&f) {}
    ListItem(int& i) : kind(Kind::Integer), target(&i) {}
};

// List-directed READ of the items from the stream: values separated by
// blanks, commas or line ends; one read may span lines and ignores the
// rest of its last line; r*v repeats, r* gives r null values, ",," leaves
// a value unchanged, "/" ends the read leaving the rest unchanged.
// Returns ios.
int read_list(std::istream& in, std::initializer_list<ListItem> items);
// The same, reading from one text (an internal read of a line).
int read_list(std::string_view text, std::initializer_list<ListItem> items);

// Reads one line as text of n characters (blank-padded or cut).
// Returns ios: 0, or negative at end of input.
int read_text(std::istream& in, std::size_t n, std::string& out);

// Fixed-column field of width w with d implied decimals, starting at
// 1-based column col of line.  A field with a decimal point is read as
// written, one without has its last d digits as decimals; blanks are
// ignored; an all-blank field is 0.  Returns false when it does not convert.
bool read_fixed(std::string_view line, int col, int w, int d, float& out);
bool read_fixed(std::string_view line, int col, int w, int& out);

}  // namespace zelka::fio
