#pragma once

// The hand-off of a sign-in callback address from a second `rumblefield` (started by the
// desktop's URL handler) to the running one, over a Unix socket in the user's runtime folder.
// The folder is 0700 and the socket 0600, and each side checks that the other runs as the same
// user before it reads or sends anything.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rf {

class CallbackHandoff final {
public:
    // Longer addresses are refused: a callback is far shorter.
    static constexpr std::size_t maxAddressBytes = 4096;

    // $XDG_RUNTIME_DIR/rumblefield/sign-in.sock; none without an absolute runtime folder.
    static std::optional<std::filesystem::path> defaultSocketPath();

    // The callback address among a process's arguments, if one was passed.
    static std::optional<std::string> callbackArgument(const std::vector<std::string>& arguments);

    // Listens for addresses; each one that arrives goes to `onAddress` on the listener's thread
    // (the owner posts it to the main thread). None when another instance already listens or
    // the socket cannot be made.
    static std::unique_ptr<CallbackHandoff> listen(const std::filesystem::path& socket,
                                                   std::function<void(std::string)> onAddress);

    // Hands one address to the running instance; true when it took it.
    static bool send(const std::filesystem::path& socket, std::string_view address,
                     std::chrono::milliseconds limit = std::chrono::seconds(2));

    ~CallbackHandoff();
    CallbackHandoff(const CallbackHandoff&) = delete;
    CallbackHandoff& operator=(const CallbackHandoff&) = delete;

private:
    struct Listener;
    explicit CallbackHandoff(std::unique_ptr<Listener> listener);
    std::unique_ptr<Listener> listener_;
};

// Registers the app as the handler of the sign-in callback scheme for this user: writes the
// desktop entry into $XDG_DATA_HOME/applications (default ~/.local/share/applications) with
// the given executable, and makes it the scheme's default handler through xdg-mime. True on
// success.
bool installUrlHandler(const std::filesystem::path& executable);
// The desktop entry's text for an executable (its path quoted as desktop entries require).
std::string urlHandlerDesktopEntry(const std::filesystem::path& executable);

}  // namespace rf
