// Links every object of the crystallographic library with the batch
// sine/cosine/exponential library and the C++ library alone: a call from
// src/cryst into a higher layer leaves a symbol undefined and fails the
// build.  Run as a test, it checks one value of the library.
#include "cryst/spacegroup.hpp"

int main() { return zelka::sg_row(227).ns == 24 ? 0 : 1; }
