#pragma once
#include <filesystem>
#include <string_view>

namespace test_support {

// A fresh, uniquely named folder under the system temp folder, removed with everything in it
// when the object goes away.
class TempDir {
public:
    explicit TempDir(std::string_view prefix = "mergeshire");
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& Path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

}  // namespace test_support
