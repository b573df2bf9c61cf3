/*
 * Passes a sign-in callback address from a second process of the app to the one already running,
 * over a Unix socket in a private folder of the user's runtime directory. listen makes the folder
 * and socket, refuses when another instance answers, and starts a thread that takes one connection
 * at a time, reads the address until the sender closes its write side, answers one byte and hands
 * good addresses to onAddress. send is the other end. The destructor wakes the thread through an
 * eventfd, joins it and removes the socket file.
 */
#include "RavoRovurar/Platform/CallbackHandoff.hpp"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include "Logging/Log.hpp"
#include "RavoRovurar/Client/AppleWebSignIn.hpp"

extern char** environ;

namespace rf {
namespace {

constexpr int receiveTimeoutMilliseconds = 2000;

std::optional<sockaddr_un> addressOf(const std::filesystem::path& socket) {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    const auto& text = socket.native();
    // sun_path must also hold the terminating NUL, so a path as long as the array is refused; on
    // Linux the array is 108 bytes, leaving 107 characters.
    if (text.size() >= sizeof(address.sun_path)) {
        return std::nullopt;
    }
    std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
    return address;
}

bool sameUser(int fd) {
    ucred credentials{};
    socklen_t length = sizeof(credentials);
    // SO_PEERCRED gives the credentials the peer had when it connected; both ends use this to
    // refuse a socket of another user.
    return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) == 0 &&
           credentials.uid == ::geteuid();
}

void setTimeouts(int fd, int milliseconds) {
    // Milliseconds split into seconds and microseconds: 2000 gives {2, 0}, 1500 gives {1, 500000}.
    timeval limit{milliseconds / 1000, (milliseconds % 1000) * 1000};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
    ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof(limit));
}

int connectTo(const sockaddr_un& address) {
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

bool printable(std::string_view text) {
    for (const char c : text) {
        // Only visible ASCII passes, so a space, a control character or any byte above 0x7E
        // rejects the whole address; an empty one is refused too.
        if (static_cast<unsigned char>(c) < 0x21 || static_cast<unsigned char>(c) > 0x7E) {
            return false;
        }
    }
    return !text.empty();
}

const Logger& logger() { return Log::app(); }

}  // namespace

struct CallbackHandoff::Listener {
    int socket = -1;
    int wake = -1;
    std::filesystem::path path;
    std::thread thread;

    void serve(const std::function<void(std::string)>& onAddress) const {
        while (true) {
            std::array<pollfd, 2> fds{{{wake, POLLIN, 0}, {socket, POLLIN, 0}}};
            if (::poll(fds.data(), fds.size(), -1) < 0) {
                if (errno == EINTR) continue;
                return;
            }
            // Only the destructor writes the eventfd, so any activity on it ends the loop.
            if (fds[0].revents != 0) {
                return;
            }
            const int peer = ::accept4(socket, nullptr, nullptr, SOCK_CLOEXEC);
            if (peer < 0) {
                continue;
            }
            if (!sameUser(peer)) {
                logger().error("Refused a sign-in callback from another user");
                ::close(peer);
                continue;
            }
            setTimeouts(peer, receiveTimeoutMilliseconds);
            std::string address;
            std::array<char, 1024> buffer{};
            bool ok = true;
            // Reads until the sender shuts down writing and recv returns 0; a two-second timeout
            // or an error gives a negative count and refuses the hand-off, as does going past
            // maxAddressBytes.
            while (true) {
                const auto received = ::recv(peer, buffer.data(), buffer.size(), 0);
                if (received == 0) break;
                if (received < 0 || address.size() + static_cast<std::size_t>(received) >
                                        CallbackHandoff::maxAddressBytes) {
                    ok = false;
                    break;
                }
                address.append(buffer.data(), static_cast<std::size_t>(received));
            }
            ok = ok && printable(address);
            const char answer = ok ? '1' : '0';
            // MSG_NOSIGNAL keeps a sender that already left from raising SIGPIPE in this process.
            [[maybe_unused]] auto ignored = ::send(peer, &answer, 1, MSG_NOSIGNAL);
            ::close(peer);
            if (ok) {
                // Runs on the listener thread, after the connection is closed.
                onAddress(std::move(address));
            } else {
                logger().error("Refused a malformed sign-in callback hand-off");
            }
        }
    }
};

CallbackHandoff::CallbackHandoff(std::unique_ptr<Listener> listener)
    : listener_(std::move(listener)) {}

CallbackHandoff::~CallbackHandoff() {
    const std::uint64_t one = 1;
    [[maybe_unused]] auto ignored = ::write(listener_->wake, &one, sizeof(one));
    // The thread is joined before its descriptors are closed, so serve never polls a closed
    // descriptor.
    listener_->thread.join();
    ::close(listener_->socket);
    ::close(listener_->wake);
    std::error_code error;
    std::filesystem::remove(listener_->path, error);
}

std::optional<std::filesystem::path> CallbackHandoff::defaultSocketPath() {
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    // Only an absolute runtime directory is used; /run/user/1000 gives a sign-in.sock inside a
    // fixed subfolder of it.
    if (runtime == nullptr || runtime[0] != '/') {
        return std::nullopt;
    }
    return std::filesystem::path(runtime) / "rumblefield" / "sign-in.sock";
}

std::optional<std::string> CallbackHandoff::callbackArgument(
    const std::vector<std::string>& arguments) {
    // The first argument starting with the callback scheme and a colon is returned whole; with
    // none the result is empty.
    const std::string prefix = std::string(AppleWebSignIn::callbackScheme) + ":";
    for (const auto& argument : arguments) {
        if (argument.starts_with(prefix)) {
            return argument;
        }
    }
    return std::nullopt;
}

std::unique_ptr<CallbackHandoff> CallbackHandoff::listen(
    const std::filesystem::path& socketPath, std::function<void(std::string)> onAddress) {
    const auto address = addressOf(socketPath);
    if (!address) {
        return nullptr;
    }
    // The folder is ours alone, so nobody else can reach or replace the socket in it.
    const auto folder = socketPath.parent_path();
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    struct stat info {};
    // lstat does not follow a symbolic link, so a link in place of the folder fails S_ISDIR;
    // errors from create_directories are left to this check.
    if (::lstat(folder.c_str(), &info) != 0 || !S_ISDIR(info.st_mode) ||
        info.st_uid != ::geteuid() || ::chmod(folder.c_str(), 0700) != 0) {
        return nullptr;
    }
    // A successful connect means a live listener owns the socket; a failure means any file there
    // is stale and can be unlinked before bind.
    if (const int running = connectTo(*address); running >= 0) {
        ::close(running);
        return nullptr;  // another instance listens
    }
    ::unlink(socketPath.c_str());  // a socket left behind by an instance that died

    auto listener = std::make_unique<Listener>();
    listener->path = socketPath;
    listener->socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    listener->wake = ::eventfd(0, EFD_CLOEXEC);
    if (listener->socket < 0 || listener->wake < 0 ||
        ::bind(listener->socket, reinterpret_cast<const sockaddr*>(&*address), sizeof(*address)) !=
            0 ||
        ::chmod(socketPath.c_str(), 0600) != 0 || ::listen(listener->socket, 4) != 0) {
        if (listener->socket >= 0) ::close(listener->socket);
        if (listener->wake >= 0) ::close(listener->wake);
        return nullptr;
    }
    auto* raw = listener.get();
    // The thread keeps a raw pointer; the destructor joins it before the Listener is released.
    listener->thread =
        std::thread([raw, onAddress = std::move(onAddress)] { raw->serve(onAddress); });
    return std::unique_ptr<CallbackHandoff>(new CallbackHandoff(std::move(listener)));
}

bool CallbackHandoff::send(const std::filesystem::path& socketPath, std::string_view text,
                           std::chrono::milliseconds limit) {
    const auto address = addressOf(socketPath);
    // Longer text is refused before connecting, since the listener would refuse it anyway.
    if (!address || text.size() > maxAddressBytes) {
        return false;
    }
    const int fd = connectTo(*address);
    if (fd < 0) {
        return false;
    }
    bool ok = sameUser(fd);
    if (ok) {
        setTimeouts(fd, static_cast<int>(limit.count()));
        ok = ::send(fd, text.data(), text.size(), MSG_NOSIGNAL) ==
                 static_cast<ssize_t>(text.size()) &&
             ::shutdown(fd, SHUT_WR) == 0;
        char answer = '0';
        ok = ok && ::recv(fd, &answer, 1, 0) == 1 && answer == '1';
    }
    ::close(fd);
    return ok;
}

std::string urlHandlerDesktopEntry(const std::filesystem::path& executable) {
    // Desktop entries quote an argument in double quotes, escaping ", `, $ and \ inside.
    std::string quoted = "\"";
    for (const char c : executable.string()) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') {
            quoted += "\\\\";
        }
        // A percent sign starts a field code in Exec, so a literal one is doubled: /opt/a%b
        // becomes /opt/a%%b; the %u added after it is replaced by the callback address.
        if (c == '%') {
            quoted += '%';
        }
        quoted += c;
    }
    quoted += '"';
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Rumblefield sign-in\n"
           "Comment=Completes a Rumblefield web sign-in in the running game\n"
           "Exec=" +
           quoted +
           " %u\n"
           "Terminal=false\n"
           "NoDisplay=true\n"
           "MimeType=x-scheme-handler/" +
           std::string(AppleWebSignIn::callbackScheme) + ";\n";
}

bool installUrlHandler(const std::filesystem::path& executable) {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::filesystem::path folder;
    // An absolute XDG_DATA_HOME wins, then the folder under an absolute HOME; with neither,
    // nothing is written.
    if (dataHome != nullptr && dataHome[0] == '/') {
        folder = std::filesystem::path(dataHome) / "applications";
    } else if (home != nullptr && home[0] == '/') {
        folder = std::filesystem::path(home) / ".local/share/applications";
    } else {
        return false;
    }
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    const auto file = folder / "rumblefield-sign-in.desktop";
    {
        std::ofstream out(file, std::ios::trunc);
        out << urlHandlerDesktopEntry(executable);
        // Checked after the write, so a failure to open or to write both return false.
        if (!out) {
            return false;
        }
    }
    const std::string scheme = "x-scheme-handler/" + std::string(AppleWebSignIn::callbackScheme);
    std::vector<char*> argv{const_cast<char*>("xdg-mime"), const_cast<char*>("default"),
                            const_cast<char*>("rumblefield-sign-in.desktop"),
                            const_cast<char*>(scheme.c_str()), nullptr};
    pid_t pid = 0;
    // xdg-mime default makes the new entry the handler of the scheme; the result is true only when
    // it exits with status 0.
    if (::posix_spawnp(&pid, "xdg-mime", nullptr, nullptr, argv.data(), environ) != 0) {
        return false;
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace rf
