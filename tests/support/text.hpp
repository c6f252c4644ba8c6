// Text and scratch files of the tests: a listing split into its lines, lines
// joined into a job file, and a scratch directory of the test process.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace text {

// The lines of text without their line ends; a last line without a line end
// counts, a line end at the very end gives no empty line after it.
inline std::vector<std::string> split_lines(const std::string& text) {
    std::vector<std::string> v;
    std::istringstream in(text);
    for (std::string l; std::getline(in, l);) v.push_back(l);
    return v;
}

// The lines with a line end after each, the last one included.
inline std::string join(const std::vector<std::string>& lines) {
    std::string t;
    for (const auto& l : lines) t += l + "\n";
    return t;
}

// TempDir()/zelka-<tag>-<process id>, created if needed: ctest runs the tests
// as parallel processes, and several builds may run their tests at once.
inline std::filesystem::path scratch_dir(const std::string& tag) {
    const std::filesystem::path p =
        std::filesystem::path(testing::TempDir()) / ("zelka-" + tag + "-" + std::to_string(getpid()));
    std::filesystem::create_directories(p);
    return p;
}

// dir emptied of what an earlier run left there (or created).
inline std::filesystem::path fresh_dir(const std::filesystem::path& dir) {
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace text
