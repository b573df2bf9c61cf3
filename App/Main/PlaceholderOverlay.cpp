/*
 * Draws a plain stroke-font overlay for each screen and turns fresh key presses into model
 * actions. draw stacks a title and lines downward from 18% of the view height, one switch arm per
 * screen, then adds a join-request line lower down; handleEvent mirrors it, testing the join key
 * first and then the keys the current screen offers. Both read the screen from the model on each
 * call and keep nothing but the style.
 */
#include "App/Main/PlaceholderOverlay.hpp"

#include <algorithm>
#include <string>

#include "App/Main/OverlayShapes.hpp"
#include "App/Model/AppModel.hpp"

namespace rf {

namespace {

using Screen = AppModel::Screen;

constexpr float titleHeight = 30.0f;
constexpr float lineHeight = 14.0f;
constexpr float lineGap = 24.0f;
// The round-over screen lists at most this many results.
constexpr std::size_t shownResults = 10;

// Only a fresh press matches: releases and auto-repeats never do, so holding Enter acts once.
bool isKey(const SDL_Event& event, SDL_Keycode key) {
    return event.type == SDL_KEYDOWN && event.key.repeat == 0 && event.key.keysym.sym == key;
}

bool isConfirm(const SDL_Event& event) {
    return isKey(event, SDLK_RETURN) || isKey(event, SDLK_KP_ENTER) || isKey(event, SDLK_SPACE);
}

bool isLeave(const SDL_Event& event) { return isKey(event, SDLK_ESCAPE) || isKey(event, SDLK_q); }

// The session is ended before the model goes back to the menu, with no menu message.
void leaveToMenu(AppModel& app) {
    app.session().end();
    app.returnToMenu(std::nullopt);
}

}  // namespace

void PlaceholderOverlay::draw(const AppModel& app, ViewSize size, std::vector<HUDShape>& shapes) {
    OverlayShapes out{shapes, static_cast<float>(size.width)};
    // Baselines count down from here: in a view 1000 tall the title sits at 180, and since a title
    // lowers y by 54 and a line by 24, the lines follow at 126, 102 and so on.
    float y = static_cast<float>(size.height) * 0.18f;
    const auto title = [&](const std::string& text, Float4 color) {
        out.centeredText(text, y, titleHeight, color);
        y -= titleHeight + lineGap;
    };
    const auto line = [&](const std::string& text, Float4 color) {
        out.centeredText(text, y, lineHeight, color);
        y -= lineGap;
    };

    switch (app.screen()) {
    case Screen::menu:
        title("RUMBLEFIELD", style_.hud);
        if (app.menuMessage()) line(*app.menuMessage(), style_.hudAlert);
        line("PLAYER " + app.settings().playerName(), style_.hudDim);
        line("ENTER  PLAY", style_.hud);
        break;
    case Screen::paused:
        title("PAUSED", style_.hud);
        line("ENTER  RESUME", style_.hud);
        line("Q  LEAVE THE MATCH", style_.hudDim);
        break;
    case Screen::roundOver: {
        const auto winner = app.winner();
        // No winner means the round is shown as a draw.
        title(winner ? app.displayName(*winner) + " WINS" : std::string("DRAW"), style_.hud);
        const auto& results = app.results();
        for (std::size_t i = 0; i < std::min(results.size(), shownResults); ++i) {
            const ScoreEntry& entry = results[i];
            line(app.displayName(entry.id) + "  " + std::to_string(entry.kills) + " / " +
                     std::to_string(entry.deaths),
                 entry.id == app.session().playerID() ? style_.hudGood : style_.hudDim);
        }
        line("ENTER  PLAY AGAIN    Q  MENU", style_.hud);
        break;
    }
    case Screen::joining:
        title("JOINING", style_.hud);
        line(app.joinStatus(), style_.hudDim);
        line("ESC  CANCEL", style_.hudDim);
        break;
    case Screen::playing:
        break;
    }

    // A join request shows only on match screens, placed at 30% of the height below centre, apart
    // from the stacked text.
    const bool requestsShow = app.screen() == Screen::playing || app.screen() == Screen::paused ||
                              app.screen() == Screen::roundOver;
    if (requestsShow && !app.joinRequests().empty()) {
        y = -static_cast<float>(size.height) * 0.3f;
        line("A  ACCEPT " + app.joinRequests().front().playerName, style_.hudGood);
    }
}

bool PlaceholderOverlay::handleEvent(AppModel& app, const SDL_Event& event) {
    const Screen screen = app.screen();
    const bool requestsShow =
        screen == Screen::playing || screen == Screen::paused || screen == Screen::roundOver;
    // Tested before the screen's own keys, so A accepts on every match screen; only the oldest
    // request is taken.
    if (requestsShow && !app.joinRequests().empty() && isKey(event, SDLK_a)) {
        app.session().acceptJoin(app.joinRequests().front().id);
        return true;
    }
    switch (screen) {
    case Screen::menu:
        if (isConfirm(event)) {
            app.play();
            return true;
        }
        return false;
    case Screen::paused:
        if (isConfirm(event)) {
            app.resume();
            return true;
        }
        if (isLeave(event)) {
            leaveToMenu(app);
            return true;
        }
        return false;
    case Screen::roundOver:
        if (isConfirm(event)) {
            app.playAgain();
            return true;
        }
        if (isLeave(event)) {
            leaveToMenu(app);
            return true;
        }
        return false;
    case Screen::joining:
        // Only Escape cancels a join; Q does not.
        if (isKey(event, SDLK_ESCAPE)) {
            leaveToMenu(app);
            return true;
        }
        return false;
    case Screen::playing:
        return false;
    }
    // Reached only for a screen value outside the enumerators.
    return false;
}

}  // namespace rf
