// The process entry of the game.

#include <SDL.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "App/Main/MainBundle.hpp"
#include "App/Main/RumblefieldApp.hpp"
#include "App/Shell/LaunchOptions.hpp"
#include "App/Shell/MainQueue.hpp"
#include "Logging/OrphanThreads.hpp"
#include "RavoRovurar/Identity/KeychainBlob.hpp"
#include "RavoRovurar/Platform/CallbackHandoff.hpp"

int main(int argc, char** argv) {
    const double launchTime = rf::MainQueue::monotonicSeconds();
    std::vector<std::string> arguments(argv, argv + argc);
    // Asked in a terminal what the options are: the answer, and nothing started or written.
    if (rf::LaunchOptions::asksForHelp(arguments)) {
        const std::string_view usage = rf::LaunchOptions::usage();
        std::fwrite(usage.data(), 1, usage.size(), stdout);
        return std::fflush(stdout) == 0 ? 0 : 1;
    }
    // Started by the desktop with a sign-in callback: hand it to the running game and go. The
    // address carries the sign-in's secrets, so it is never printed.
    if (const auto address = rf::CallbackHandoff::callbackArgument(arguments)) {
        const auto socket = rf::CallbackHandoff::defaultSocketPath();
        if (socket && rf::CallbackHandoff::send(*socket, *address)) return 0;
        std::fprintf(stderr, "rumblefield: no running game is waiting for this sign-in\n");
        return 1;
    }
    // Without a display there is nothing to play in: say so in one line before anything else
    // starts. SDL would otherwise fall back to drawing off screen, where nobody sees the game.
    const auto isSet = [](const char* name) {
        const char* value = std::getenv(name);
        return value != nullptr && value[0] != '\0';
    };
    // Asked for a session bus where none runs (a bare X server, a console), the D-Bus
    // libraries under SDL and the keyring launch one on the display, and it and the keyring
    // daemon it starts outlive the game. An address no library takes stops that here and in
    // whatever the game starts; the keyring is then unavailable for this run.
    if (!rf::sessionBusReachable(std::getenv("DBUS_SESSION_BUS_ADDRESS"),
                                 std::getenv("XDG_RUNTIME_DIR"))) {
        ::setenv("DBUS_SESSION_BUS_ADDRESS", rf::noSessionBusAddress, 1);
    }
    if (!isSet("SDL_VIDEODRIVER")) {
        if (!isSet("DISPLAY") && !isSet("WAYLAND_DISPLAY")) {
            std::fprintf(stderr,
                         "rumblefield: a graphical session is needed to play: no display is set "
                         "(DISPLAY or WAYLAND_DISPLAY)\n");
            return 2;
        }
        SDL_SetHint(SDL_HINT_VIDEODRIVER, isSet("DISPLAY") ? "x11" : "wayland");
    }
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "rumblefield: a graphical session is needed to play: %s\n",
                     SDL_GetError());
        SDL_Quit();
        return 2;
    }
    int status = 0;
    {
        rf::RumblefieldApp app(std::move(arguments), rf::mainBundle(), launchTime);
        status = app.run();
    }
    // A pool or loop whose last owner went in one of its own jobs left its thread to be
    // joined: those end here, before SDL and the exit handlers go.
    rf::OrphanThreads::joinAll();
    SDL_Quit();
    return status;
}
