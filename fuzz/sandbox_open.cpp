// File opens of the code under test, confined to the scratch directory.
//
// The job names the files the run creates (the plot file on line 2, the
// calculated-scan file derived from it or from the measured-file name) and
// the measured file it reads.  A fuzzed job would create, truncate or read
// any path on the machine, and a name such as /dev/zero would never end.
// While a run is in progress (zfuzz::confine_opens), every fopen/fopen64 of
// a name that contains '/' fails as if the file were not accessible; the
// harness has made the scratch directory the working directory, so every
// other name lands there.  libstdc++'s filebuf opens through fopen64.
// libFuzzer itself may write an artifact (crash-, timeout-, ...) in the
// middle of a run: exactly those names under its artifact prefix stay
// allowed (zfuzz::allowed_prefix and zfuzz::allowed_exact, set by
// LLVMFuzzerInitialize in sandbox.cpp).  The comparison is a plain loop in
// a function without coverage instrumentation: with strncmp, libFuzzer's
// comparison hooks taught the fuzzer the prefix, and jobs began to name
// plot files inside the artifact directory.
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstddef>
#include <string>

#include "sandbox.hpp"

namespace zfuzz {
bool confine_opens = false;
std::string allowed_prefix;
std::string allowed_exact;
}

namespace {
using OpenFn = FILE* (*)(const char*, const char*);

#if defined(__clang__)
#define ZFUZZ_NO_COVERAGE __attribute__((no_sanitize("coverage")))
#else
#define ZFUZZ_NO_COVERAGE
#endif

// path begins with p (p holds no NUL, so a shorter path stops at its end).
ZFUZZ_NO_COVERAGE bool begins(const char* path, const std::string& p, std::size_t& n) {
    for (n = 0; n < p.size(); ++n)
        if (path[n] != p[n]) return false;
    return true;
}

ZFUZZ_NO_COVERAGE bool artifact(const char* path) {
    std::size_t n = 0;
    const std::string& exact = zfuzz::allowed_exact;
    if (!exact.empty() && begins(path, exact, n) && path[n] == '\0') return true;
    const std::string& prefix = zfuzz::allowed_prefix;
    if (prefix.empty() || !begins(path, prefix, n)) return false;
    const char* rest = path + n;
    static const std::string kinds[] = {"crash-", "timeout-", "oom-", "leak-", "slow-unit-", "mismatch-"};
    for (const auto& k : kinds) {
        std::size_t m = 0;
        if (begins(rest, k, m)) {
            for (const char* c = rest + m; *c; ++c)
                if (*c == '/') return false;
            return true;
        }
    }
    return false;
}

ZFUZZ_NO_COVERAGE bool refused(const char* path) {
    if (!zfuzz::confine_opens) return false;
    if (path == nullptr) return true;
    for (const char* c = path; *c; ++c)
        if (*c == '/') return !artifact(path);
    return false;
}

FILE* forward(OpenFn real, const char* path, const char* mode) {
    if (real == nullptr) {
        errno = ENOSYS;
        return nullptr;
    }
    return real(path, mode);
}
}  // namespace

extern "C" FILE* fopen(const char* path, const char* mode) {
    if (refused(path)) {
        errno = EACCES;
        return nullptr;
    }
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "fopen"));
    return forward(real, path, mode);
}

extern "C" FILE* fopen64(const char* path, const char* mode) {
    if (refused(path)) {
        errno = EACCES;
        return nullptr;
    }
    static const auto real = reinterpret_cast<OpenFn>(dlsym(RTLD_NEXT, "fopen64"));
    return forward(real, path, mode);
}
