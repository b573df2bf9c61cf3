#pragma once

// Hands an exported diagnostics archive to the user: the desktop's file manager opens the
// archive's folder and the archive's path goes on the clipboard, ready to attach or paste.

#include <filesystem>
#include <string>

namespace rf::panel {

class ArchiveSharing {
public:
    virtual ~ArchiveSharing() = default;
    virtual void share(const std::filesystem::path& archive) = 0;
};

// Through SDL: the folder's file URL to the desktop's opener (no shell is involved) and the
// path to the clipboard.
class DesktopArchiveSharing final : public ArchiveSharing {
public:
    void share(const std::filesystem::path& archive) override;
};

// "file://" and the absolute path with every byte outside the unreserved characters and "/"
// percent-encoded, so no character of the path can change what the URL names.
std::string fileURL(const std::filesystem::path& path);

}  // namespace rf::panel
