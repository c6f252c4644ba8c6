// Scratch directories of one test process under testing::TempDir(),
// removed when the tests end.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace scratch {

namespace fs = std::filesystem;

// One root per process (several builds may run their tests at once),
// named after the test file; define it at namespace scope.
class Root {
public:
    explicit Root(const std::string& prefix)
        : path_(fs::path(testing::TempDir()) / (prefix + "-" + std::to_string(getpid()))) {
        testing::AddGlobalTestEnvironment(new Remove(path_));
    }
    const fs::path& path() const { return path_; }
    // The directory name below the root, created empty.
    fs::path dir(const std::string& name) const {
        const fs::path p = path_ / name;
        fs::remove_all(p);
        fs::create_directories(p);
        return p;
    }

private:
    struct Remove : testing::Environment {
        explicit Remove(fs::path p) : path(std::move(p)) {}
        void TearDown() override { fs::remove_all(path); }
        fs::path path;
    };
    fs::path path_;
};

// The names in a directory, sorted.
inline std::vector<std::string> files_in(const fs::path& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace scratch
