#pragma once

// Another program beside the game on the X server (xclip, reading or taking a selection), and
// the SDL events the game receives meanwhile.

#include <SDL.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern char** environ;

namespace rf::menus::testing_support {

// How long a wait for another program's doing on the X server may take: what comes at once on
// a quiet machine can take seconds where a sanitizer build shares two cores with a load.
constexpr auto neighbourLimit = std::chrono::seconds(30);

// A program run beside the game while the game serves its X events: xclip asks the game for
// the primary selection, which the game answers only while it pumps SDL's events.
struct Neighbour {
    std::optional<pid_t> pid;
    int output = -1;

    explicit Neighbour(std::vector<std::string> argv, const std::string& input = {}) {
        int out[2];
        int in[2];
        if (pipe(out) != 0 || pipe(in) != 0) return;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_adddup2(&actions, out[1], 1);
        posix_spawn_file_actions_addclose(&actions, in[1]);
        posix_spawn_file_actions_addclose(&actions, out[0]);
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        pid_t child = 0;
        if (posix_spawnp(&child, args[0], &actions, nullptr, args.data(), environ) == 0) {
            pid = child;
        }
        posix_spawn_file_actions_destroy(&actions);
        close(in[0]);
        close(out[1]);
        if (!input.empty() && write(in[1], input.data(), input.size()) < 0) ADD_FAILURE();
        close(in[1]);
        output = out[0];
        fcntl(output, F_SETFL, O_NONBLOCK);
    }
    ~Neighbour() {
        if (pid) {
            kill(*pid, SIGTERM);
            waitpid(*pid, nullptr, 0);
        }
        if (output >= 0) close(output);
    }

    // Pumps SDL's events until the program ends (at most `neighbourLimit`); what it wrote.
    std::optional<std::string> finish() {
        std::string read;
        const auto until = std::chrono::steady_clock::now() + neighbourLimit;
        while (pid && std::chrono::steady_clock::now() < until) {
            SDL_PumpEvents();
            char buffer[256];
            for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;)
                read.append(buffer, n);
            int status = 0;
            if (waitpid(*pid, &status, WNOHANG) == *pid) {
                pid.reset();
                for (ssize_t n; (n = ::read(output, buffer, sizeof buffer)) > 0;) {
                    read.append(buffer, n);
                }
                if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return read;
                return std::nullopt;
            }
            SDL_Delay(5);
        }
        return std::nullopt;
    }
};

// Drops the events waiting in SDL's queue. SDL's video, and with it that queue, outlives a test
// once a window opened it (GLWindow never quits it): what other programs did on the X server in
// an earlier test (a selection taken from the game) waits there, and a test that takes the
// game's events must start without them.
inline void forgetEarlierEvents() {
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
}

// Hands SDL's events to `take` until `done` holds (at most `neighbourLimit`): whether it came
// to hold. Another program's doings reach the game as events, and only while it pumps them.
inline bool takeEventsUntil(const std::function<void(const SDL_Event&)>& take,
                            const std::function<bool()>& done) {
    const auto until = std::chrono::steady_clock::now() + neighbourLimit;
    while (!done()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        SDL_Event event;
        while (SDL_PollEvent(&event) != 0) take(event);
        SDL_Delay(5);
    }
    return true;
}

// Pumps SDL's events, handing none on, until the X server has told the game's window that
// another program took a selection the game held (at most `neighbourLimit`): whether it did.
// Another program holds the selection from then on, and SDL's word of it waits in the queue,
// not yet read by the game.
inline bool selectionTakenFromTheGame() {
    const auto until = std::chrono::steady_clock::now() + neighbourLimit;
    SDL_Event word;
    while (SDL_PumpEvents(),
           SDL_PeepEvents(&word, 1, SDL_PEEKEVENT, SDL_CLIPBOARDUPDATE, SDL_CLIPBOARDUPDATE) == 0) {
        if (std::chrono::steady_clock::now() >= until) return false;
        SDL_Delay(5);
    }
    return true;
}

}  // namespace rf::menus::testing_support
