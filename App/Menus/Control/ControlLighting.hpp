#pragma once

// How lit each control of the menus is: it lights up while it is active (pressed, hovered or
// focused) and dims when it no longer is, easing over `seconds` either way from wherever it
// stood.

#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "App/Menus/Control/MenuInput.hpp"

namespace rf::menus {

class ControlLighting final {
public:
    static constexpr double seconds = 0.12;

    // The controls of `layers` at `now`, each active or not as `active` says; a control no
    // longer shown is forgotten.
    void follow(const std::vector<MenuLayer>& layers,
                const std::function<bool(const std::string&)>& active, double now);
    // 0 to 1.
    float lit(std::string_view id, double now) const;
    // Whether the control is still easing toward where it goes.
    bool isEasing(std::string_view id, double now) const;
    // Whether any control is.
    bool anyEasing(double now) const;

private:
    struct Lighting {
        bool target = false;
        double since = -1e9;
        float from = 0;
    };
    std::map<std::string, Lighting, std::less<>> lighting_;
};

}  // namespace rf::menus
