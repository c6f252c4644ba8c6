// zelka-cif: writes a ZELKA job file from a CIF structure and a few options.
#pragma once
#include <iosfwd>
#include <string>
#include <vector>

namespace zelka::cifjob {

// Exit statuses of the program.
constexpr int kOk = 0;
constexpr int kBadInput = 2;

// Runs the program on the arguments that follow the program name: the job
// file goes to out, messages (errors, warnings, notes) to err.  Returns
// kOk, or kBadInput after a message for unusable arguments or input.
int run(const std::vector<std::string>& args, std::ostream& out, std::ostream& err);

// The --help text.
std::string usage();

}  // namespace zelka::cifjob
