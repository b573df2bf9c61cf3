#include "RavoRovurar/Platform/BrowserSession.hpp"

#include <poll.h>
#include <spawn.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "Logging/OrphanThreads.hpp"
#include "RavoRovurar/Core/BackendError.hpp"

extern char** environ;

namespace {

// Straight to the kernel: glibc 2.36's <sys/pidfd.h> before Debian's 2.36-9+deb12u15 declares
// pidfd_open without C linkage, so a C++ call to it does not link against those headers.
int openProcessDescriptor(pid_t pid) {
    return static_cast<int>(::syscall(SYS_pidfd_open, pid, 0u));
}

}  // namespace

namespace rf {
namespace {

// One watcher thread waits for every xdg-open this opener started, and the opener joins it
// when it goes. It never waits for a child at that point: xdg-open may stay until the browser
// closes, and the app's exit must not wait for the browser. Such a child is left to the system.
class XdgBrowserOpener final : public BrowserOpener {
public:
    XdgBrowserOpener() : shared_(std::make_shared<Shared>()) {}

    ~XdgBrowserOpener() override {
        {
            std::lock_guard lock(shared_->mutex);
            shared_->stopping = true;
            shared_->wakeWatcher();
        }
        if (watcher_.get_id() == std::this_thread::get_id()) {
            // A failure report dropped the last owner: the watcher ends once it returns.
            OrphanThreads::adopt(std::move(watcher_));
        } else if (watcher_.joinable()) {
            watcher_.join();
        }
    }

    bool open(const std::string& url, std::function<void()> onFailed) override {
        // The address is one argument that no shell ever sees; one that starts with "-" could
        // be taken for an option and is refused.
        std::vector<char*> argv{const_cast<char*>("xdg-open"), const_cast<char*>(url.c_str()),
                                nullptr};
        if (url.empty() || url.front() == '-') {
            return false;
        }
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "xdg-open", nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
        // Without a process descriptor (an old kernel), the watcher looks now and then.
        const int exited = openProcessDescriptor(pid);
        std::lock_guard lock(shared_->mutex);
        shared_->children.push_back({pid, exited, std::move(onFailed)});
        if (!watcher_.joinable()) {
            watcher_ = std::thread([shared = shared_] { watch(*shared); });
        }
        shared_->wakeWatcher();
        return true;
    }

private:
    struct Child {
        pid_t pid = 0;
        int exited = -1;  // readable once the child has ended
        std::function<void()> onFailed;
    };

    // What the watcher shares with its owner.
    struct Shared {
        Shared() : wake(::eventfd(0, EFD_CLOEXEC)) {}
        ~Shared() {
            for (const Child& child : children) {
                if (child.exited >= 0) ::close(child.exited);
            }
            if (wake >= 0) ::close(wake);
        }
        void wakeWatcher() const {
            const std::uint64_t one = 1;
            [[maybe_unused]] auto ignored = ::write(wake, &one, sizeof(one));
        }
        std::mutex mutex;
        const int wake;
        bool stopping = false;
        std::vector<Child> children;
    };

    static constexpr int lookAgainMilliseconds = 200;

    static void watch(Shared& shared) {
        std::vector<pollfd> fds;
        while (true) {
            // Without its wake-up descriptor it looks for the stop now and then too.
            int timeout = shared.wake < 0 ? lookAgainMilliseconds : -1;
            {
                std::lock_guard lock(shared.mutex);
                if (shared.stopping) return;
                fds.assign(1, {shared.wake, POLLIN, 0});
                for (const Child& child : shared.children) {
                    fds.push_back({child.exited, POLLIN, 0});
                    if (child.exited < 0) timeout = lookAgainMilliseconds;
                }
            }
            if (::poll(fds.data(), fds.size(), timeout) < 0 && errno != EINTR) return;
            if (fds[0].revents != 0) {
                std::uint64_t count = 0;
                [[maybe_unused]] auto ignored = ::read(shared.wake, &count, sizeof(count));
            }
            for (const auto& onFailed : reapEnded(shared)) onFailed();
        }
    }

    // The failure reports of the children that have ended, which are reaped and forgotten.
    static std::vector<std::function<void()>> reapEnded(Shared& shared) {
        std::vector<std::function<void()>> failed;
        std::lock_guard lock(shared.mutex);
        auto& children = shared.children;
        for (auto child = children.begin(); child != children.end();) {
            int status = 0;
            pid_t reaped = 0;
            while ((reaped = ::waitpid(child->pid, &status, WNOHANG)) < 0 && errno == EINTR) {
            }
            if (reaped == 0) {
                ++child;
                continue;
            }
            if (reaped > 0 && (!WIFEXITED(status) || WEXITSTATUS(status) != 0)) {
                failed.push_back(std::move(child->onFailed));
            }
            if (child->exited >= 0) ::close(child->exited);
            child = children.erase(child);
        }
        return failed;
    }

    std::shared_ptr<Shared> shared_;
    std::thread watcher_;
};

}  // namespace

std::shared_ptr<BrowserOpener> makeXdgBrowserOpener() {
    return std::make_shared<XdgBrowserOpener>();
}

bool SignInCallbackRouter::deliver(const std::string& url) {
    return pending_ != nullptr && pending_->accept(url);
}

BrowserSession::BrowserSession(std::optional<WindowAnchor> anchor, Environment environment)
    : anchor_(anchor), environment_(std::move(environment)) {}

BrowserSession::~BrowserSession() {
    lifetime_.end();
    if (environment_.router && environment_.router->pending_ == this) {
        environment_.router->pending_ = nullptr;
    }
    if (timer_) {
        environment_.timers->cancel(*timer_);
    }
}

void BrowserSession::open(const Url& url, std::string_view callbackScheme, Completion completion) {
    using Result = BackendResult<std::optional<std::string>>;
    if (!anchor_ || completion_ ||
        (environment_.router->pending_ != nullptr && environment_.router->pending_ != this)) {
        completion(Result(std::make_exception_ptr(BackendError::invalidResponse())));
        return;
    }
    scheme_ = std::string(callbackScheme);
    completion_ = std::move(completion);
    environment_.router->pending_ = this;
    timer_ = environment_.timers->after(environment_.timeLimit, lifetime_.guard([this] {
        timer_.reset();
        finish(Result(std::optional<std::string>()));
    }));
    // The opener's watcher thread only forwards the job; it runs on the main thread.
    auto closed = lifetime_.guard([this] {
        if (completion_) finish(Result(std::make_exception_ptr(BackendError::invalidResponse())));
    });
    const bool started = environment_.opener->open(
        url.text(), [post = environment_.postToMain, closed = std::move(closed)] { post(closed); });
    if (!started) {
        finish(Result(std::make_exception_ptr(BackendError::invalidResponse())));
    }
}

void BrowserSession::cancel() {
    if (completion_) {
        finish(BackendResult<std::optional<std::string>>(std::optional<std::string>()));
    }
}

bool BrowserSession::accept(const std::string& url) {
    const auto parsed = Url::parse(url);
    if (!completion_ || !parsed || parsed->scheme != scheme_) {
        return false;
    }
    finish(BackendResult<std::optional<std::string>>(std::optional<std::string>(url)));
    return true;
}

void BrowserSession::finish(BackendResult<std::optional<std::string>> result) {
    if (timer_) {
        environment_.timers->cancel(*timer_);
        timer_.reset();
    }
    if (environment_.router->pending_ == this) {
        environment_.router->pending_ = nullptr;
    }
    auto completion = std::move(completion_);
    completion_ = nullptr;
    if (completion) {
        completion(std::move(result));
    }
}

}  // namespace rf
