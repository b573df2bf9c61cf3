#pragma once

// Tells the account and support sheet which window it is shown in, so that the web sign-in
// can hang its browser session on that window. The sheet reports the game window when it is
// placed in it and none when it leaves it; every report is passed on, even an unchanged one.

#include <functional>
#include <optional>
#include <utility>

#include "RavoRovurar/Platform/BrowserSession.hpp"

namespace rf::panel {

class PresentationAnchorReader final {
public:
    using WindowAnchor = BrowserSession::WindowAnchor;
    using Changed = std::function<void(std::optional<WindowAnchor>)>;

    explicit PresentationAnchorReader(Changed changed) : changed_(std::move(changed)) {}

    // The sheet moved into `window`; null: it left every window.
    void moveToWindow(WindowAnchor window) const {
        changed_(window != nullptr ? std::optional<WindowAnchor>(window) : std::nullopt);
    }

private:
    const Changed changed_;
};

}  // namespace rf::panel
