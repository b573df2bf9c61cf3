#pragma once

// The process's fatal-signal and terminate handlers. On SIGSEGV, SIGBUS, SIGILL, SIGFPE,
// SIGABRT or SIGTRAP, or when std::terminate runs, one crash record is written with write(2)
// into a file opened beforehand, then the default action is restored and the signal raised
// again, so the process dies as it would have. The handler only calls async-signal-safe
// functions and reads what was prepared in advance: the scope (release, tags, breadcrumbs) is
// serialised whenever it changes, and published to the handler here.

#include <csignal>
#include <cstddef>
#include <memory>
#include <string_view>

namespace rf::CrashHandler {

// The record's largest scope; older breadcrumbs give way first when it would not fit.
inline constexpr std::size_t maxScopeBytes = 48 * 1024;

// Installs the handlers, with an alternate signal stack for the calling thread, and writes
// future records into `fd`, which stays owned by the caller until uninstall(). One
// installation per process; a second install while one is active returns false.
bool install(int fd);
// Restores the handlers that were in place before install().
void uninstall();
bool isInstalled();

// An alternate signal stack for the calling thread while the object lives (sigaltstack is per
// thread, so every thread of our own takes one). The thread's previous stack comes back at the
// end, so whoever set that one (a sanitizer runtime, say) still finds its own when the thread
// ends.
class ThreadAlternateStack final {
public:
    ThreadAlternateStack();
    ~ThreadAlternateStack();
    ThreadAlternateStack(const ThreadAlternateStack&) = delete;
    ThreadAlternateStack& operator=(const ThreadAlternateStack&) = delete;

private:
    void* memory_ = nullptr;
    stack_t previous_{};
};

// Replaces the scope a record carries. Called under the client's lock, never concurrently.
void publishScope(std::string_view scopeJson);

}  // namespace rf::CrashHandler
