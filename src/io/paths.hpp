// Where a file named by the job lives.
#pragma once

#include <filesystem>
#include <string>

namespace zelka::io {

// The path of the file `name` for a run whose relative names are taken
// relative to dir: name itself when dir is empty or name is absolute, else
// dir/name.
inline std::string in_directory(const std::filesystem::path& dir, const std::string& name) {
    if (dir.empty() || name.empty() || std::filesystem::path(name).is_absolute()) return name;
    return (dir / name).string();
}

}  // namespace zelka::io
