/*
 * Builds the menus' node trees afresh from AppModel and MenuViewState on each call: the main
 * menu's three panels, the joining and join-request views, pause, round over and the services
 * sheet. shownScreen picks the tree for the app's current screen and has none while playing.
 * Widths offered by the caller choose between side-by-side rows and a single column. Button and
 * switch actions are closures holding the app, its settings or the view state by reference or
 * pointer, so a tree must not outlive them, and the MenuViewState fields they set (showsServices,
 * the scanning times) shape the next build.
 */
#include "App/Menus/Screens/MenuScreens.hpp"

#include <algorithm>

#include "App/Menus/Kit/MenuLayout.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "Bots/BotDifficulty.hpp"
#include "Logging/AsciiCharacters.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "WireframeRenderer/Text/Characters.hpp"

namespace rf::menus {

namespace {

// Shorthand for the menu style every builder here reads colors from.
const RenderStyle& style() { return menuStyle(); }

std::string upper(std::string_view text) {
    std::string out(text);
    // Upper-cased byte by byte with Ascii::toUpper.
    std::transform(out.begin(), out.end(), out.begin(), Ascii::toUpper);
    return out;
}

// These helpers take a node by value and return the changed copy, so they nest inside the stack
// builders.
Node withID(Node node, std::string id) {
    node.id = std::move(id);
    return node;
}

Node withTopPadding(Node node, float top) {
    // Adds to the padding the node already has rather than replacing it.
    node.padding.top += top;
    return node;
}

Node fixedWidth(Node node, float width) {
    node.fixedWidth = width;
    return node;
}

Node maxWidth(Node node, float width) {
    node.maxWidth = width;
    return node;
}

Node fullWidth(Node node) {
    node.fillWidth = true;
    return node;
}

Node disabled(Node node, bool isDisabled) {
    // Sets both the flag and the trait; false leaves the node as it was and never enables it.
    if (isDisabled) {
        node.enabled = false;
        node.traits |= isNotEnabled;
    }
    return node;
}

// `name` is what a screen reader calls the panel: its heading.
Node panel(std::string id, float padding, Node content, std::string name = {}) {
    // The id and the accessibility label replace whatever wirePanel set.
    Node node = wirePanel(padding, std::move(content));
    node.id = std::move(id);
    node.accessibilityLabel = std::move(name);
    return node;
}

// "1 kill", "3 kills": a count as the scoreboard is read out.
std::string roundOverCount(std::int64_t count, std::string_view what) {
    // A count of 0 takes the plural too: "0 deaths".
    return std::to_string(count) + " " + std::string(what) + (count == 1 ? "" : "s");
}

bool hostingWithPlayers(const AppModel& app) {
    const auto& role = app.session().role();
    // True only when hosting and the host object exists and has joined clients.
    if (!role.isHosting()) return false;
    const auto host = role.host();
    return host && host->hasJoinedClients();
}

}  // namespace

// --- Actions -------------------------------------------------------------------------------

void quitToMenu(AppModel& app) {
    // The session ends before the app returns to the menu; quitting also leaves a crash-report
    // breadcrumb, cancelling a join does not.
    app.session().end(std::nullopt);
    app.returnToMenu(std::nullopt);
    CrashReporter::breadcrumb("match", "quit to menu");
}

void cancelJoin(AppModel& app) {
    app.session().end(std::nullopt);
    app.returnToMenu(std::nullopt);
}

void acceptJoinRequest(AppModel& app, std::int64_t requestID) {
    app.session().acceptJoin(requestID);
    CrashReporter::breadcrumb("network", "join accepted");
}

void declineJoinRequest(AppModel& app, std::int64_t requestID) {
    const auto& role = app.session().role();
    // Only a host can decline; the breadcrumb is recorded either way.
    if (role.isHosting()) {
        if (const auto host = role.host()) host->decline(requestID, "The host declined");
    }
    CrashReporter::breadcrumb("network", "join declined");
}

// --- Main menu -----------------------------------------------------------------------------

Node playPanel(AppModel& app) {
    // The setters capture a pointer to the app's settings, so each selector writes straight into
    // them.
    GameSettings& settings = app.settings();
    std::vector<Option<ArenaSize>> arenas;
    for (const ArenaSize size : ArenaSize::allCases) {
        arenas.push_back({size, upper(size.displayName())});
    }
    std::vector<Option<std::int64_t>> bots;
    // Bot counts run 0 to 3, four options.
    for (std::int64_t count = 0; count <= 3; ++count) {
        bots.push_back({count, std::to_string(count)});
    }
    std::vector<Option<std::int64_t>> difficulties;
    const auto& presets = BotDifficulty::all();
    for (std::size_t i = 0; i < presets.size(); ++i) {
        // A difficulty's value is its index in BotDifficulty::all(), matching difficultyIndex.
        difficulties.push_back({static_cast<std::int64_t>(i), upper(presets[i].name)});
    }
    GameSettings* s = &settings;
    // The note follows the bot count at build time, so a change shows on the next build.
    Node note =
        menuNote(settings.botCount() == 0 ? "Just you in the arena until someone joins"
                                          : "Others on your network can join while you play",
                 style().hudDim);
    note.fillWidth = true;
    return panel(
        "play", 16,
        fullWidth(vstack(
            12, Align::leading, sectionHeader("PLAY"),
            selectorRow<ArenaSize>("play.arena", "Arena", arenas, settings.arenaSize(),
                                   [s](ArenaSize v) { s->setArenaSize(v); }),
            selectorRow<std::int64_t>("play.bots", "Bots", bots, settings.botCount(),
                                      [s](std::int64_t v) { s->setBotCount(v); }),
            selectorRow<std::int64_t>("play.difficulty", "Difficulty", difficulties,
                                      settings.difficultyIndex(),
                                      [s](std::int64_t v) { s->setDifficultyIndex(v); }),
            withTopPadding(
                wireButton("play.play", "PLAY", true, false, true, [&app] { app.play(); }), 2),
            std::move(note))),
        "Play");
}

std::string matchDetail(const DiscoveredSession& session) {
    // Incompatibility wins over fullness: a full game of another version reads only "Different
    // game version"; a full 4 of 4 reads "Full · 4 of 4 players".
    if (!session.isCompatible()) return "Different game version";
    const std::string counts =
        std::to_string(session.players) + " of " + std::to_string(session.maxPlayers) + " players";
    if (session.isFull()) return "Full \u00B7 " + counts;
    return counts;
}

Node networkPanel(AppModel& app, MenuViewState& state, double now) {
    GameSettings* s = &app.settings();
    const Float4 labelColor = withOpacity(style().hud, 0.85f);
    Node nameField = wireTextField("network.name", "Name", s->playerName(),
                                   [s](std::string name) { s->setPlayerName(std::move(name)); });
    // Typing stops where the name is cut when it is sent.
    nameField.limit = {PlayerName::maxCharacters};
    Node nameLabel = menuLabel("Your name", 13, labelColor);
    nameLabel.labelFor = nameField.id;
    Node nameRow =
        hstack(10, std::move(nameLabel), spacer(8), maxWidth(fullWidth(std::move(nameField)), 170));
    nameRow.padding = Insets::sides(6, 0);
    nameRow.fillWidth = true;

    std::vector<Node> items;
    items.push_back(sectionHeader("NETWORK"));
    items.push_back(std::move(nameRow));
    items.push_back(wireSwitch("network.share", "Share on local network", s->shareOnLocalNetwork(),
                               [s](bool on) { s->setShareOnLocalNetwork(on); }));
    items.push_back(wireSwitch(
        "network.autoAccept", "Auto-accept players", s->autoAcceptPlayers(),
        [s](bool on) { s->setAutoAcceptPlayers(on); }, s->shareOnLocalNetwork()));
    items.push_back(withTopPadding(sectionHeader("GAMES ON YOUR NETWORK"), 4));

    // Scanning means access is not denied and no game is found yet; scanningSince marks when it
    // began, and after scanningHintDelay the hint line joins SCANNING. Leaving the scanning state
    // clears the start, so a later scan waits the full delay again.
    const bool scanning = app.lobby().browserStatus() != GameBrowserStatus::localNetworkDenied &&
                          app.lobby().discovered().empty();
    if (!scanning) {
        state.scanningSince.reset();
    } else if (!state.scanningSince) {
        state.scanningSince = now;
        state.scanningForAWhile = false;
    } else if (now - *state.scanningSince >= scanningHintDelay) {
        state.scanningForAWhile = true;
    }

    // The three branches cover every case: denied, games found, and the scanning state computed
    // above.
    if (app.lobby().browserStatus() == GameBrowserStatus::localNetworkDenied) {
        Node note = menuNote(
            "Local Network access is off, so games nearby cannot be found. Allow it in "
            "Settings.",
            style().hudAlert);
        // This system has no Local Network privacy page to open: the button does nothing.
        Node denied =
            vstack(8, Align::center, std::move(note),
                   wireButton("network.openSettings", "OPEN SETTINGS", false, true, false, [] {}));
        denied.fillWidth = true;
        denied.padding = Insets::sides(0, 6);
        items.push_back(std::move(denied));
    } else if (!app.lobby().discovered().empty()) {
        for (const DiscoveredSession& match : app.lobby().discovered()) {
            // Endpoint and name are copied into the closure, so JOIN keeps them even when the
            // discovered list changes; a game that is not joinable gets a disabled button.
            Node join = disabled(wireButton("network.join." + match.id, "JOIN", true, true, false,
                                            [&app, endpoint = match.endpoint, name = match.name] {
                                                app.join(endpoint, name);
                                            }),
                                 !match.isJoinable());
            Node name = nameText(match.name, 11, style().hud, 1.5f, true);
            // Every row has its JOIN: the button says which game it joins.
            join.accessibilityLabel = "Join " + name.accessibilityLabel;
            // The name is another machine's choice: it takes the room its column has left
            // beside JOIN and is cut there, so JOIN stays where it is.
            name.clipped = true;
            Node column = vstack(4, Align::leading, std::move(name),
                                 menuNote(matchDetail(match), style().hudDim));
            column.fillWidth = true;
            Node row = hstack(10, std::move(column), spacer(8), std::move(join));
            row.padding = Insets::sides(6, 0);
            row.fillWidth = true;
            // Row and button ids carry match.id, keeping each game's row distinct.
            row.id = "network.match." + match.id;
            items.push_back(std::move(row));
        }
    } else {
        Node scanningText = pulsingStrokeText("SCANNING");
        scanningText.id = "network.scanning.text";
        std::vector<Node> lines{std::move(scanningText)};
        if (state.scanningForAWhile) {
            lines.push_back(menuNote("Games on your network appear here.", style().hudDim));
        }
        Node view = vstack(8, Align::center, std::move(lines));
        view.fillWidth = true;
        view.padding = Insets::sides(0, 6);
        view.id = "network.scanning";
        items.push_back(std::move(view));
    }
    return panel("network", 16, fullWidth(vstack(10, Align::leading, std::move(items))), "Network");
}

Node settingsPanel(AppModel& app, MenuViewState& state, bool compact) {
    GameSettings* s = &app.settings();
    // The four sensitivity levels are shared by the mouse and controller selectors.
    const std::vector<Option<GameSettings::Sensitivity>> sensitivities{
        {GameSettings::Sensitivity::low, "LOW"},
        {GameSettings::Sensitivity::normal, "NORMAL"},
        {GameSettings::Sensitivity::high, "HIGH"},
        {GameSettings::Sensitivity::veryHigh, "MAX"}};
    std::vector<Option<DrivingMode>> modes;
    for (const DrivingMode mode : DrivingMode::allCases) {
        modes.push_back({mode, upper(mode.title())});
    }
    // The pause screen's compact copy gets its own id prefix, so its controls never share ids with
    // the main menu's.
    const std::string prefix = compact ? "pauseSettings." : "settings.";
    std::vector<Node> items{
        sectionHeader("SETTINGS"),
        selectorRow<DrivingMode>(prefix + "driving", "Driving", modes, s->drivingMode(),
                                 [s](DrivingMode v) { s->setDrivingMode(v); }),
        selectorRow<GameSettings::Sensitivity>(
            prefix + "mouse", "Mouse", sensitivities, s->mouseSensitivity(),
            [s](GameSettings::Sensitivity v) { s->setMouseSensitivity(v); }),
        selectorRow<GameSettings::Sensitivity>(
            prefix + "controller", "Controller", sensitivities, s->stickSensitivity(),
            [s](GameSettings::Sensitivity v) { s->setStickSensitivity(v); }),
        wireSwitch(prefix + "mute", "Mute", s->isMuted(), [s](bool on) { s->setIsMuted(on); }),
        wireSwitch(prefix + "performance", "Show performance", s->showPerformance(),
                   [s](bool on) { s->setShowPerformance(on); }),
    };
    if (!compact) {
        // The services button appears only in the full panel; it opens the sheet that
        // servicesSheet's DONE closes.
        items.push_back(wireButton("settings.services", "ACCOUNT & SUPPORT", false, true, true,
                                   [&state] { state.showsServices = true; }));
    }
    return panel(compact ? "pauseSettings" : "settings", 16,
                 fullWidth(vstack(10, Align::leading, std::move(items))), "Settings");
}

Node mainMenu(AppModel& app, MenuViewState& state, float offered, double now) {
    std::vector<Node> heading{
        withTopPadding(strokeText("RUMBLEFIELD", 28, style().hud, 2.4f, true), 4)};
    if (const auto& message = app.menuMessage()) {
        // A message from the app is capped at 420 wide and announced.
        Node note = maxWidth(menuNote(*message, style().hudAlert), 420);
        note.traits |= announces;
        heading.push_back(std::move(note));
    }
    Node panels;
    // Three panels side by side need 290 + 350 + 320 + 2 × 14 = 988; the narrower row needs 222 +
    // 276 + 254 + 2 × 12 = 776. Offered 900 gives the narrower row, 700 the stack capped at 380.
    if (offered >= 290 + 350 + 320 + 2 * 14) {
        panels = hstack(14, fixedWidth(playPanel(app), 290),
                        fixedWidth(networkPanel(app, state, now), 350),
                        fixedWidth(settingsPanel(app, state, false), 320));
    } else if (offered >= 222 + 276 + 254 + 2 * 12) {
        panels = hstack(12, fixedWidth(playPanel(app), 222),
                        fixedWidth(networkPanel(app, state, now), 276),
                        fixedWidth(settingsPanel(app, state, false), 254));
    } else {
        panels = vstack(14, Align::center, playPanel(app), networkPanel(app, state, now),
                        settingsPanel(app, state, false));
        panels.maxWidth = 380;
        panels.fillWidth = true;
    }
    // The id names the layout chosen, menu.row or menu.stack.
    panels.id = panels.kind == NodeKind::hstack ? "menu.row" : "menu.stack";
    // Rows of panels stand at the top.
    if (panels.kind == NodeKind::hstack) panels.align = Align::leading;
    return vstack(14, Align::center, vstack(14, Align::center, std::move(heading)),
                  std::move(panels));
}

// --- Joining and join requests -------------------------------------------------------------

Node joiningView(AppModel& app) {
    // The status line under CONNECTING comes from the lobby, so each build shows the current one.
    Node content = vstack(
        16, Align::center, strokeText("JOINING", 20, style().hud, 2, true),
        withID(pulsingStrokeText("CONNECTING"), "joining.connecting"),
        maxWidth(menuNote(app.lobby().joinStatus(), style().hudDim), 300),
        wireButton("joining.cancel", "CANCEL", false, false, false, [&app] { cancelJoin(app); }));
    return maxWidth(panel("joining", 22, std::move(content)), 360);
}

Node joinRequestsView(AppModel& app) {
    std::vector<Node> cards;
    for (const auto& request : app.lobby().joinRequests()) {
        // The request id is captured by value, so each card's buttons answer their own request;
        // key keeps every card's ids distinct.
        const std::int64_t id = request.id;
        const std::string key = "requests." + std::to_string(id);
        Node name = nameText(request.playerName, 12, style().hud, 1.6f, true);
        const std::string player = name.accessibilityLabel;
        // The name is the joining machine's choice: where the card is too narrow for it beside
        // the buttons, it is cut at its column's end, so the buttons stay inside the card.
        name.clipped = true;
        Node who =
            vstack(4, Align::leading, std::move(name), menuNote("wants to join", style().hudDim));
        who.yields = true;
        // Two cards have two ACCEPT buttons: each says whom it accepts.
        Node accept = wireButton(key + ".accept", "ACCEPT", true, true, false,
                                 [&app, id] { acceptJoinRequest(app, id); });
        accept.accessibilityLabel = "Accept " + player;
        Node decline = wireButton(key + ".decline", "DECLINE", false, true, false,
                                  [&app, id] { declineJoinRequest(app, id); });
        decline.accessibilityLabel = "Decline " + player;
        Node card =
            panel(key, 12, hstack(14, std::move(who), std::move(accept), std::move(decline)),
                  player + " wants to join");
        card.traits |= announces;
        cards.push_back(std::move(card));
    }
    return vstack(8, Align::center, std::move(cards));
}

// --- Pause and round over ------------------------------------------------------------------

Node pauseView(AppModel& app, MenuViewState& state, float offered) {
    // A client gets only LEAVE GAME; a host with joined players gets NEW ROUND and END GAME, and
    // one without them RESTART and MAIN MENU.
    const bool client = app.session().role().isClient();
    const bool withPlayers = hostingWithPlayers(app);
    std::vector<Node> items{strokeText("PAUSED", 22, style().hud, 2.2f, true)};
    if (withPlayers) {
        items.push_back(menuNote("The game continues for the others", style().hudDim));
    }
    items.push_back(
        wireButton("pause.resume", "RESUME", true, false, true, [&app] { app.resume(); }));
    if (client) {
        items.push_back(wireButton("pause.exit", "LEAVE GAME", false, false, true,
                                   [&app] { quitToMenu(app); }));
    } else {
        items.push_back(wireButton("pause.again", withPlayers ? "NEW ROUND" : "RESTART", false,
                                   false, true, [&app] { app.playAgain(); }));
        items.push_back(wireButton("pause.exit", withPlayers ? "END GAME" : "MAIN MENU", false,
                                   false, true, [&app] { quitToMenu(app); }));
    }
    Node pausePanel = panel("pause", 20, fullWidth(vstack(12, Align::center, std::move(items))));
    // Side by side needs 260 + 300 + 14 = 574; narrower offers stack the panels at most 360 wide.
    if (offered >= 260 + 300 + 14) {
        Node row = hstack(14, fixedWidth(std::move(pausePanel), 260),
                          fixedWidth(settingsPanel(app, state, true), 300));
        row.align = Align::leading;
        return row;
    }
    Node stack = vstack(14, Align::center, fullWidth(std::move(pausePanel)),
                        settingsPanel(app, state, true));
    stack.maxWidth = 360;
    stack.fillWidth = true;
    return stack;
}

Node roundOverView(AppModel& app) {
    const auto winner = app.winner();
    std::string result = "DRAW";
    Float4 color = style().hud;
    // Any winner other than this player loses; no winner is a draw.
    if (winner && *winner == app.session().playerID()) {
        result = "YOU WIN";
        color = style().hudGood;
    } else if (winner) {
        result = "YOU LOSE";
        color = style().hudAlert;
    }
    std::vector<Node> rows;
    // The result and the score lines as a screen reader reads the dialog: its words after its
    // name.
    std::string description = capitalized(result) + ".";
    for (const ScoreEntry& entry : app.results()) {
        // Each score adds a sentence, for example ": 3 kills, 1 death." after the capitalized
        // name.
        description += " " + capitalized(app.displayName(entry.id)) + ": " +
                       roundOverCount(entry.kills, "kill") + ", " +
                       roundOverCount(entry.deaths, "death") + ".";
        const Float4 team = style().teamColor(entry.team);
        Node mark;
        mark.kind = NodeKind::square;
        mark.fixedWidth = 8;
        mark.color = team;
        // A name another machine chose may be wider than the board: it is cut where the
        // scores begin, so they stay on the board.
        Node name = nameText(app.displayName(entry.id), 11, team, 1.5f, true);
        name.clipped = true;
        name.yields = true;
        Node row = hstack(
            12, std::move(mark), std::move(name), spacer(24),
            menuLabel(std::to_string(entry.kills), 14, style().hud),
            menuLabel("/ " + std::to_string(entry.deaths), 12, withOpacity(style().hud, 0.85f)));
        row.fillWidth = true;
        // Row ids come from the entry's raw id, and the board's id changes with
        // app.rosterVersion().
        row.id = "score." + std::to_string(entry.id.rawValue);
        rows.push_back(std::move(row));
    }
    Node board = vstack(8, Align::center, std::move(rows));
    board.maxWidth = 280;
    board.fillWidth = true;
    board.id = "scoreboard." + std::to_string(app.rosterVersion());

    std::vector<Node> items{strokeText(result, 26, color, 2.6f, true), std::move(board)};
    // A client waits for the host and can only leave; a host or solo player can play again.
    if (app.session().role().isClient()) {
        items.push_back(menuNote("Waiting for the host to start the next round", style().hudDim));
        items.push_back(wireButton("roundOver.exit", "LEAVE GAME", false, false, true,
                                   [&app] { quitToMenu(app); }));
    } else {
        items.push_back(wireButton("roundOver.again", "PLAY AGAIN", true, false, true,
                                   [&app] { app.playAgain(); }));
        items.push_back(wireButton("roundOver.exit",
                                   hostingWithPlayers(app) ? "END GAME" : "MAIN MENU", false, false,
                                   true, [&app] { quitToMenu(app); }));
    }
    Node screen = maxWidth(
        panel("roundOver", 22, fullWidth(vstack(16, Align::center, std::move(items)))), 380);
    screen.accessibilityDescription = std::move(description);
    return screen;
}

std::optional<ShownScreen> shownScreen(AppModel& app, MenuViewState& state, ViewSize window,
                                       double now) {
    // The offered width is capped by each screen's maximum before the layout choices above see it.
    const float offered = screenOffered(window);
    switch (app.screen()) {
    case AppModel::Screen::menu:
        return ShownScreen{"menu", mainMenu(app, state, std::min(mainMenuMaxWidth, offered), now),
                           mainMenuMaxWidth};
    case AppModel::Screen::joining:
        return ShownScreen{"joining", joiningView(app)};
    case AppModel::Screen::paused:
        return ShownScreen{"paused", pauseView(app, state, std::min(overlayMaxWidth, offered))};
    case AppModel::Screen::roundOver:
        return ShownScreen{"roundOver", roundOverView(app)};
    // While playing no menu is shown.
    case AppModel::Screen::playing:
        break;
    }
    return std::nullopt;
}

Node servicesSheet(MenuViewState& state) {
    Node content = vstack(
        14, Align::center, strokeText("ACCOUNT & SUPPORT", 16, style().hud, 1.8f, true),
        menuNote("The account and support panel is not part of this build yet.", style().hudDim),
        wireButton("sheet.done", "DONE", true, false, false,
                   [&state] { state.showsServices = false; }));
    return maxWidth(panel("sheet", 22, fullWidth(std::move(content))), 420);
}

}  // namespace rf::menus
