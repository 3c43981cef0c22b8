// Shared pieces of the benchmarks.
#pragma once

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace qv::bench {

// A folder under the system's temporary folder, removed with everything in it when the object goes.
class BenchDir {
public:
    explicit BenchDir(const std::string& prefix)
        : path_(std::filesystem::temp_directory_path() /
                (prefix + std::to_string(std::chrono::steady_clock::now().time_since_epoch().count())))
    {
        std::filesystem::create_directories(path_);
    }
    ~BenchDir()
    {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    BenchDir(const BenchDir&) = delete;
    BenchDir& operator=(const BenchDir&) = delete;

    // Writes relative (its folders created) and returns its full path.
    std::string Write(const std::string& relative, const std::string& text) const
    {
        std::filesystem::create_directories((path_ / relative).parent_path());
        std::ofstream(path_ / relative, std::ios::binary) << text;
        return (path_ / relative).string();
    }
    std::string Folder() const { return path_.string() + "/"; }

private:
    std::filesystem::path path_;
};

} // namespace qv::bench
