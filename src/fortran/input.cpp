// Placeholder: built by a later change.
#include "fortran/input.hpp"
namespace zelka::fio {
int read_list(std::istream&, std::initializer_list<ListItem>) { return 1; }
int read_list(std::string_view, std::initializer_list<ListItem>) { return 1; }
int read_text(std::istream&, std::size_t, std::string&) { return -1; }
bool read_fixed(std::string_view, int, int, int, float&) { return false; }
bool read_fixed(std::string_view, int, int, int&) { return false; }
}
