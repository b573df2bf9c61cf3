/*
 * Finds the per-user cache and state folders from the XDG variables or the home folder. It creates
 * folders that only their owner can reach and replaces files by writing a temporary file and
 * renaming it. Every failure leaves through fail, which throws the errno as a std::system_error.
 */
#include "TankDiagnostics/Core/PrivateFiles.hpp"

#include <cerrno>
#include <cstdlib>
#include <system_error>
#include <utility>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

namespace rf::PrivateFiles {
namespace {

[[noreturn]] void fail(int error) { throw std::system_error(error, std::generic_category()); }

std::filesystem::path home() {
    // HOME counts only when it is absolute. Otherwise the password database's home folder is used;
    // with neither, the call throws ENOENT.
    if (const char* value = std::getenv("HOME"); value != nullptr && value[0] == '/') {
        return value;
    }
    if (const passwd* entry = getpwuid(getuid()); entry != nullptr && entry->pw_dir != nullptr) {
        return entry->pw_dir;
    }
    fail(ENOENT);
}

// XDG base directories must be absolute; a relative value is ignored as the standard says.
std::filesystem::path base(const char* variable, const char* fallback) {
    if (const char* value = std::getenv(variable); value != nullptr && value[0] == '/') {
        return value;
    }
    return home() / fallback;
}

// Closes the descriptor it holds when it goes out of scope. release hands the descriptor back and
// leaves -1, so it is closed only once.
class Descriptor final {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) {
            ::close(fd_);
        }
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

}  // namespace

std::filesystem::path cacheDirectory() { return base("XDG_CACHE_HOME", ".cache") / "rumblefield"; }

std::filesystem::path stateDirectory() {
    return base("XDG_STATE_HOME", ".local/state") / "rumblefield";
}

void createDirectory(const std::filesystem::path& directory) {
    std::filesystem::path partial;
    // Creates each prefix in turn, "/" first for an absolute path. EEXIST is expected for folders
    // already there, and those keep their modes.
    for (const auto& component : directory) {
        partial /= component;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            fail(errno);
        }
    }
    struct stat info {};
    // A file that is not a folder at the last component also makes mkdir report EEXIST, so only
    // this check catches it.
    if (::stat(directory.c_str(), &info) != 0) {
        fail(errno);
    }
    if (!S_ISDIR(info.st_mode)) {
        fail(ENOTDIR);
    }
    // Others lose their access; the owner's own bits stay as the owner set them, so a folder
    // made read-only stays read-only and the write into it fails.
    if ((info.st_mode & 0077) != 0 && ::chmod(directory.c_str(), info.st_mode & 0700) != 0) {
        fail(errno);
    }
}

void writeAtomically(const std::filesystem::path& target, const std::string& temporaryName,
                     std::span<const unsigned char> bytes) {
    const auto directory = target.parent_path();
    const auto temporary = directory / temporaryName;
    // With O_CREAT, O_EXCL makes open fail with EEXIST when anything of that name is already
    // there, a leftover temporary file or a symbolic link included.
    Descriptor file(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600));
    if (file.get() < 0) {
        fail(errno);
    }
    // Closes and removes the temporary file before it throws; fail never returns, so the write
    // loop stops there.
    const auto discard = [&](int error) {
        ::close(file.release());
        ::unlink(temporary.c_str());
        fail(error);
    };
    std::size_t written = 0;
    while (written < bytes.size()) {
        const auto n = ::write(file.get(), bytes.data() + written, bytes.size() - written);
        if (n < 0) {
            // A write interrupted by a signal before any byte went out is tried again.
            if (errno == EINTR) {
                continue;
            }
            discard(errno);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(file.get()) != 0) {
        discard(errno);
    }
    if (::close(file.release()) != 0) {
        // errno is saved first, since unlink may change it.
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        const int error = errno;
        ::unlink(temporary.c_str());
        fail(error);
    }
    // The rename itself survives a power cut only once the folder is on disk too.
    Descriptor folder(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (folder.get() >= 0) {
        ::fsync(folder.get());
    }
}

}  // namespace rf::PrivateFiles
