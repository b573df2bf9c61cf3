#pragma once

#include <filesystem>
#include <string_view>

namespace rf::test {

// A private folder under the system's temporary folder, removed with everything in it when the
// object goes.
class TemporaryDirectory final {
public:
    // Throws std::system_error when the folder cannot be made.
    explicit TemporaryDirectory(std::string_view prefix = "rf-test");
    ~TemporaryDirectory();
    TemporaryDirectory(const TemporaryDirectory&) = delete;
    TemporaryDirectory& operator=(const TemporaryDirectory&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

}  // namespace rf::test
