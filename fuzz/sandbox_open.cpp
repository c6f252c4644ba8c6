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
// libFuzzer itself may write an artifact (crash, timeout) in the middle of
// a run: names under its artifact prefix stay allowed (zfuzz::allowed_prefix,
// set by LLVMFuzzerInitialize in sandbox.cpp).
#include <dlfcn.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "sandbox.hpp"

namespace zfuzz {
bool confine_opens = false;
std::string allowed_prefix;
}

namespace {
using OpenFn = FILE* (*)(const char*, const char*);

bool refused(const char* path) {
    if (!zfuzz::confine_opens) return false;
    if (path == nullptr) return true;
    if (std::strchr(path, '/') == nullptr) return false;
    const std::string& p = zfuzz::allowed_prefix;
    return p.empty() || std::strncmp(path, p.c_str(), p.size()) != 0 || std::strstr(path, "..") != nullptr;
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
