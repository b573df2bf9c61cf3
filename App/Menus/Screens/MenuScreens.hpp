#pragma once

// The menu screens as functions of the app model: each builds the node tree of what it shows
// now, with the app model's operations as the controls' actions.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "App/Menus/Kit/MenuNode.hpp"
#include "App/Model/AppModel.hpp"
#include "WireframeRenderer/Frame/RenderFrame.hpp"

namespace rf::menus {

// State that lives as long as a screen stays on screen; a screen built anew starts from a
// fresh one.
struct MenuViewState {
    // The network panel's hint after 8 seconds of an empty list.
    bool scanningForAWhile = false;
    // When the scanning view came on screen; none while it is off screen.
    std::optional<double> scanningSince;
    // The account and support sheet is shown.
    bool showsServices = false;
    // When each panel and pulsing text appeared: borders draw in, pulses start dim.
    std::map<std::string, double> appeared;
};

// The widths each screen stands in, for choosing arrangements.
constexpr float mainMenuMaxWidth = 988;
constexpr float overlayMaxWidth = 900;

// The time the scanning view waits before it shows its hint.
constexpr double scanningHintDelay = 8.0;

// The main menu; `offered` is the width its column may take.
Node mainMenu(AppModel& app, MenuViewState& state, float offered, double now);
Node playPanel(AppModel& app);
Node networkPanel(AppModel& app, MenuViewState& state, double now);
Node settingsPanel(AppModel& app, MenuViewState& state, bool compact);
Node joiningView(AppModel& app);
// The join requests' cards, one below the other; where they stand is the top layer's
// arrangement (`arrangeTopLayer`).
Node joinRequestsView(AppModel& app);
Node pauseView(AppModel& app, MenuViewState& state, float offered);
Node roundOverView(AppModel& app);
// The sheet that the full settings panel opens; its content belongs to the account panel.
Node servicesSheet(MenuViewState& state);

// What shows for the app model's screen: the layer's name, its tree and the width its content
// takes at most (see `layOutScreen`); none while a match plays, where the arena shows.
struct ShownScreen {
    std::string_view name;
    Node root;
    float maxWidth = overlayMaxWidth;
};
std::optional<ShownScreen> shownScreen(AppModel& app, MenuViewState& state, ViewSize window,
                                       double now);

// The detail line of a discovered match; whether it can be joined is the match's own rule
// (`DiscoveredSession::isJoinable`).
std::string matchDetail(const DiscoveredSession& session);

// Shared actions.
void quitToMenu(AppModel& app);
void cancelJoin(AppModel& app);
void acceptJoinRequest(AppModel& app, std::int64_t requestID);
void declineJoinRequest(AppModel& app, std::int64_t requestID);

}  // namespace rf::menus
