// libFuzzer harness: the beamline reader (both layouts, with
// and without correction constants in the job) inside a whole run of
// a fixed small job; the input is the measured file (first byte: variant,
// see cases.hpp).
#include <cstddef>
#include <cstdint>

#include "cases.hpp"
#include "sandbox.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto c = zfuzz::hasyl4_case(data, size);
    const auto o = zfuzz::run(c.job, {{c.file_name, c.file}});
    zfuzz::check(c.job + c.file, o);
    return 0;
}
