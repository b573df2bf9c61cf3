#include "RavoRovurar/Platform/BrowserSession.hpp"

#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <vector>

#include "RavoRovurar/Core/BackendError.hpp"

extern char** environ;

namespace rf {
namespace {

class XdgBrowserOpener final : public BrowserOpener {
public:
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
        std::thread([pid, onFailed = std::move(onFailed)] {
            int status = 0;
            while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
            if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
                onFailed();
            }
        }).detach();
        return true;
    }
};

}  // namespace

std::shared_ptr<BrowserOpener> makeXdgBrowserOpener() {
    return std::make_shared<XdgBrowserOpener>();
}

bool SignInCallbackRouter::deliver(const std::string& url) {
    return pending_ != nullptr && pending_->accept(url);
}

BrowserSession::BrowserSession(std::optional<WindowAnchor> anchor, Environment environment)
    : anchor_(anchor), environment_(std::move(environment)), alive_(std::make_shared<bool>(true)) {}

BrowserSession::~BrowserSession() {
    *alive_ = false;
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
    std::weak_ptr<bool> alive = alive_;
    timer_ = environment_.timers->after(environment_.timeLimit, [this, alive] {
        if (const auto flag = alive.lock(); flag && *flag) {
            timer_.reset();
            finish(Result(std::optional<std::string>()));
        }
    });
    const auto post = environment_.postToMain;
    const bool started = environment_.opener->open(url.text(), [this, alive, post] {
        post([this, alive] {
            if (const auto flag = alive.lock(); flag && *flag && completion_) {
                finish(Result(std::make_exception_ptr(BackendError::invalidResponse())));
            }
        });
    });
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
