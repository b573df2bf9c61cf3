// The network roles: hosting a match and answering join requests, keeping the host's list
// of local players and the table of names, refilling bots when a player leaves, and the
// client session's events.

#include <algorithm>

#include "App/Session/GameSession.hpp"
#include "App/Session/MatchOutcome.hpp"
#include "App/Session/SessionDisplay.hpp"
#include "Bots/ArenaNavigation.hpp"
#include "Logging/Log.hpp"
#include "TankAudio/MatchAudio.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankNetworking/Sessions/SecureRandom.hpp"

namespace rf {

namespace {

// Handed to HostSession::decline when no seat can be made for a joiner, either because the match
// is full of non-bots or because no tank id could be had.
const std::string reasonGameFull = "The game is full";
const std::string reasonNoTankID = "No tank ID is available. Try again shortly.";

// Drops every request with that id; an id that is not in the list leaves the vector as it was.
void removeRequest(std::vector<HostSession::JoinRequest>& requests, std::int64_t id) {
    std::erase_if(requests, [id](const HostSession::JoinRequest& r) { return r.id == id; });
}

}  // namespace

// --- Hosting ------------------------------------------------------------------------------------

void GameSession::startHosting(const Config& config) {
    // The session id comes from SecureRandom::makeSessionID, so each start of hosting gets a fresh
    // one.
    HostSession::Configuration configuration(config.playerName, config.port, true,
                                             SecureRandom::makeSessionID());
    configuration.maxPlayers = config.maxPlayers;
    auto host = std::make_shared<HostSession>(configuration, transports_->makeHost(), scheduler_);
    // The callback keeps only the raw pointer, for comparison, never for use: holding the
    // shared_ptr inside the host's own member would keep the host alive through itself.
    host->onEvent = lifetime_.guard([this, raw = host.get()](const HostSession::Event& event) {
        // Events of a host that is no longer the role's change nothing here.
        if (role_.host().get() == raw) handle(event);
    });
    // If start throws, the error is logged and reported and `role_` is left untouched, so the
    // session keeps whatever role it had before.
    try {
        host->start();
    } catch (const std::exception& error) {
        Log::network().error("Could not start hosting: {}", Log::describe(error));
        CrashReporter::capture(error, {{"operation", "startHosting"}});
        return;
    }
    // The role is set before the next two calls: syncKnownNames reads the roster through
    // role_.host(), and with the order swapped it would find no host and copy no names.
    role_ = Role{Role::Hosting{host}};
    host->setLocalPlayers(localPlayers());
    syncKnownNames();
    // A port left unset is reported as "any".
    CrashReporter::breadcrumb("network", "hosting started",
                              {{"port", config.port ? std::to_string(*config.port) : "any"}});
}

// Only four host events are acted on: a join request, its withdrawal, a player joining and a
// player leaving; any other event changes nothing.
void GameSession::handle(const HostSession::Event& event) {
    if (const auto* requested = std::get_if<HostSession::JoinRequested>(&event)) {
        // With auto-accept on, the request never enters pendingJoins_; acceptJoin still notifies
        // the list's listeners when the join succeeds.
        if (matchConfig_.autoAccept) {
            acceptJoin(requested->request.id);
            return;
        }
        pendingJoins_.push_back(requested->request);
        joinRequestsChanged.notify(pendingJoins_);
    } else if (const auto* withdrawn = std::get_if<HostSession::JoinWithdrawn>(&event)) {
        // A withdrawal of an id that is not in the list removes nothing, yet the listeners are
        // still notified.
        removeRequest(pendingJoins_, withdrawn->requestID);
        joinRequestsChanged.notify(pendingJoins_);
    } else if (const auto* joined = std::get_if<HostSession::PlayerJoined>(&event)) {
        CrashReporter::breadcrumb("network", "player joined",
                                  {{"tank", std::to_string(joined->player.id.rawValue)}});
        syncKnownNames();
        rosterChanged.notify();
    } else if (const auto* left = std::get_if<HostSession::PlayerLeft>(&event)) {
        CrashReporter::breadcrumb("network", "player left",
                                  {{"tank", std::to_string(left->player.id.rawValue)}});
        // The tank and its controller go first, so refillBots counts the freed seat against
        // maxPlayers and may fill it with a bot. updateSpectateTarget then moves a spectator off
        // the tank that left, and previousWorld_ is reset so the next frame blends nothing from a
        // world that still held that tank.
        world_.removeTank(left->player.id);
        controllers_.erase(left->player.id);
        commandsChanged();
        refillBots();
        updateSpectateTarget();
        previousWorld_ = world_;
        // The host learns of the local players again, any refilled bot included.
        if (const auto host = role_.host()) host->setLocalPlayers(localPlayers());
        syncKnownNames();
        rosterChanged.notify();
    }
}

// Admits a waiting request by giving it a tank id, making room by removing the highest-id bot when
// the match is full, or declines it.
void GameSession::acceptJoin(std::int64_t requestID) {
    // Held to the end: the host raises events from inside accept and decline.
    const auto host = role_.host();
    if (!host) {
        return;
    }
    // The request must still be waiting at the host: a manual accept of a request already
    // withdrawn or handled stops here without a decline.
    const auto waiting = host->pendingJoinRequests();
    if (std::none_of(waiting.begin(), waiting.end(),
                     [&](const HostSession::JoinRequest& r) { return r.id == requestID; })) {
        return;
    }

    // The admission is worked out on a copy, so a request refused for want of a tank id
    // leaves the match exactly as it was, the bot that would have made room included.
    World admitted = world_;
    std::optional<TankID> removedBot;
    // Full match: with maxPlayers 4, four tanks and bots at ids 2 and 3, bot 3 gives up its seat;
    // with no bot at all the request is declined as full.
    if (static_cast<std::int64_t>(world_.tanks.size()) >= matchConfig_.maxPlayers) {
        for (const auto& [id, controller] : controllers_) {
            if (controller.isBot()) removedBot = id;  // the map is in id order: the highest
        }
        if (!removedBot) {
            host->decline(requestID, reasonGameFull);
            return;
        }
        admitted.removeTank(*removedBot);
    }
    // The id is taken and the tank added on the copy; if either fails, the request is declined and
    // `world_` and `controllers_` are as they were.
    const std::optional<TankID> tankID = admitted.availableTankID();
    if (!tankID || !admitted.addTank(*tankID, tankID->rawValue)) {
        host->decline(requestID, reasonNoTankID);
        return;
    }

    // Only now is the admission committed: the world, the removed bot's controller and the new
    // remote controller, in that order, before the host is asked.
    world_ = std::move(admitted);
    if (removedBot) controllers_.erase(*removedBot);
    controllers_.insert_or_assign(*tankID, Controller{Controller::Remote{}});
    commandsChanged();

    // localPlayers() is read after the controllers changed, so the host never lists the bot that
    // made room.
    const bool accepted =
        host->accept(requestID, *tankID, tankID->rawValue, world_, localPlayers());
    if (!accepted) {
        // The host refused after all (its own cap on players): no tank may stay behind
        // without a player, unless a callback inside already changed the match.
        if (role_.host() == host && hasMatch_) {
            // removeRemoteTank undoes the admission; its refillBots may add a bot again, with a
            // new controller and its own seed rather than the one removed.
            removeRemoteTank(*tankID);
            host->setLocalPlayers(localPlayers());
        }
        return;
    }
    // Only on success is the request dropped from the session's own list and the listeners told.
    updateSpectateTarget();
    previousWorld_ = world_;
    removeRequest(pendingJoins_, requestID);
    joinRequestsChanged.notify(pendingJoins_);
    Log::app().info("Player joined as tank {}", tankID->rawValue);
}

// Acts only on a tank driven by a remote player; the local player's tank, a bot or an unknown id
// is left alone.
void GameSession::removeRemoteTank(TankID id) {
    const auto found = controllers_.find(id);
    if (found == controllers_.end() || !found->second.isRemote()) {
        return;
    }
    world_.removeTank(id);
    controllers_.erase(found);
    commandsChanged();
    refillBots();
    updateSpectateTarget();
    previousWorld_ = world_;
}

// The host player and the bots, in the controllers' order; remote players are left out. A bot with
// id 5 is named "BOT 5".
std::vector<Player> GameSession::localPlayers() const {
    std::vector<Player> players;
    for (const auto& [id, controller] : controllers_) {
        if (controller.isPlayer()) {
            players.push_back(Player{id, matchConfig_.playerName, id.rawValue, Player::Kind::host});
        } else if (controller.isBot()) {
            players.push_back(
                Player{id, "BOT " + std::to_string(id.rawValue), id.rawValue, Player::Kind::bot});
        }
    }
    return players;
}

// Names are only added or overwritten, never erased, so a player who left keeps a name that
// SessionDisplay::nameOf can still find. With no host and no client role nothing is copied.
void GameSession::syncKnownNames() {
    const Roster* roster = nullptr;
    const auto host = role_.host();
    const auto client = role_.client();
    if (host) roster = &host->roster();
    if (client) roster = &client->roster();
    if (!roster) return;
    for (const Player& player : roster->players) {
        knownNames_[player.id] = player.name;
    }
}

void GameSession::refillBots() {
    // One extra bot is wanted while spectating: botCount 3 with spectate gives a target of 4. Each
    // call adds at most one bot.
    const std::int64_t target = matchConfig_.botCount + (matchConfig_.spectate ? 1 : 0);
    const auto bots = std::count_if(controllers_.begin(), controllers_.end(),
                                    [](const auto& entry) { return entry.second.isBot(); });
    if (bots >= target) return;
    if (static_cast<std::int64_t>(world_.tanks.size()) >= matchConfig_.maxPlayers) return;
    const auto id = world_.availableTankID();
    // A missing id or a failed addTank leaves the match without the bot and `controllers_`
    // unchanged.
    if (!id || !world_.addTank(*id, id->rawValue)) return;
    // A bot that joins later gets a seed of its own, unlike the bots of a new match.
    controllers_.insert_or_assign(
        *id, Controller{Controller::Bot{
                 makeBot(*id, matchConfig_.difficulty,
                         matchConfig_.seed + static_cast<std::uint64_t>(id->rawValue))}});
    commandsChanged();
}

// Only while spectating: when the watched tank is gone, the first tank in the world is watched
// instead; an empty world keeps the old id.
void GameSession::updateSpectateTarget() {
    if (!matchConfig_.spectate) return;
    if (!world_.tank(playerID_) && !world_.tanks.empty()) {
        playerID_ = world_.tanks.front().id;
    }
}

// --- Client role
// ----------------------------------------------------------------------------------

void GameSession::handle(const ClientSession::Event& event) {
    // Events that arrive once the session no longer has a client role change nothing.
    const auto client = role_.client();
    if (!client) {
        return;
    }
    if (std::holds_alternative<ClientSession::RosterChanged>(event)) {
        syncKnownNames();
        rosterChanged.notify();
        return;
    }
    const auto* changed = std::get_if<ClientSession::StateChanged>(&event);
    if (!changed) {
        return;  // a new round shows in the world the client session builds
    }
    const ClientSession::State& state = changed->state;
    // The match is set up only when the Joined state comes with both a local tank id and an arena;
    // otherwise the final-state check and the notification below still run.
    if (std::holds_alternative<ClientSession::State::Joined>(state.value) &&
        client->localTankID() && client->arena()) {
        const TankID tankID = *client->localTankID();
        arena_ = *client->arena();
        playerID_ = tankID;
        clientBot_.reset();
        if (autoplayOnClient) {
            // Each join with autoplay gets a fresh navigation cache and a hard bot with a fixed
            // seed for the local tank.
            navigationCache_ = std::make_shared<ArenaNavigationCache>();
            clientBot_ = makeBot(tankID, BotDifficulty::hard(), 11);
        }
        hasMatch_ = true;
        matchStarted_ = now();
        if (sceneIsActive_) audio_->requestPlayback();
        // Built with blend 0 and copied into previousWorld_, so the first frame drawn after
        // joining blends nothing from the world that was held before.
        if (auto drawn = client->renderWorld(now(), 0.0f)) {
            world_ = std::move(*drawn);
            previousWorld_ = world_;
        }
        // The player's sources are active only while the scene is active, the session is not
        // paused and the round is playing.
        setPlayerSourcesActive(sceneIsActive_ && !isPaused_ && world_.phase.isPlaying());
        CrashReporter::breadcrumb("network", "joined", {{"tank", std::to_string(tankID.rawValue)}});
    }
    // The check reads the client's current state rather than the event's, and the summary reports
    // the event's state as the way the match was left.
    if (client->state().isFinal()) {
        hasMatch_ = false;
        setPlayerSourcesActive(false);
        summarize(MatchOutcome::left(state));
    }
    // Listeners hear of every state change, after the session has acted on it.
    clientStateChanged.notify(state);
}

}  // namespace rf
