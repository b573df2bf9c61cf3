// Hosting over the in-memory network: join requests answered by hand or automatically, the
// tank cap with bots making room, departures refilled with bots, refusals that must leave no
// tank behind, and owner callbacks that end the match from inside a session's update.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "SessionTestSupport.hpp"

namespace rf {
namespace {

using namespace testing_support;
using ::testing::Contains;

// False for a session outside the client role; otherwise compares the client state's log name,
// such as "waiting", "declined" or "ended".
bool isState(const GameSession& session, std::string_view name) {
    const auto client = session.role().client();
    return client && client->state().logName() == name;
}

// The raw ids in the order the world keeps its tanks, which is id order.
std::vector<std::int64_t> tankIDs(const World& world) {
    std::vector<std::int64_t> ids;
    for (const Tank& tank : world.tanks) ids.push_back(tank.id.rawValue);
    return ids;
}

class Hosting : public ::testing::Test {
protected:
    TestClock clock;
    // Each message is delayed by 0.01 s each way, as in the conditions the benchmark gives as 45
    // ms each way.
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(3, {0.01, 0, 0, 0});
    SessionFixture hostFixture{clock, network};
    // Declared after `hostFixture`, so the reference binds to a session that already exists.
    GameSession& host = *hostFixture.session;
    std::vector<std::unique_ptr<SessionFixture>> clients;
    // Every list handed to `onJoinRequestsChanged`, in order, to count the notifications and read
    // what each said.
    std::vector<std::vector<HostSession::JoinRequest>> requestChanges;

    void SetUp() override {
        // Installed before any test starts hosting, so the first change is recorded too.
        host.onJoinRequestsChanged = [this](const auto& requests) {
            requestChanges.push_back(requests);
        };
    }

    void hostMatch(std::int64_t bots, std::int64_t maxPlayers, bool autoAccept = false,
                   bool spectate = false) {
        GameSession::Config config = botMatch(bots);
        config.share = true;
        config.playerName = "HOST";
        config.maxPlayers = maxPlayers;
        config.autoAccept = autoAccept;
        config.spectate = spectate;
        host.start(config);
        // An ASSERT in a helper only returns from the helper; the test goes on unless it checks
        // for a fatal failure.
        ASSERT_TRUE(host.role().isHosting());
    }

    GameSession& addClient(const std::string& name) {
        clients.push_back(std::make_unique<SessionFixture>(clock, network));
        clients.back()->session->join(SessionEndpoint::memory("HOST"), name);
        return *clients.back()->session;
    }

    // The host first, then the clients in the order they joined; `runFrame` steps them all.
    std::vector<GameSession*> everyone() {
        std::vector<GameSession*> sessions{&host};
        for (const auto& client : clients) sessions.push_back(client->session.get());
        return sessions;
    }

    template <typename Condition>
    bool runUntil(Condition condition, int maxFrames = 300) {
        // The condition is checked before each frame, so one that already holds costs no frame,
        // and once more after the last of `maxFrames`.
        for (int i = 0; i < maxFrames; ++i) {
            if (condition()) return true;
            runFrame(clock, network.get(), everyone());
        }
        return condition();
    }

    // The requests of `count` clients, all waiting at once.
    std::vector<std::int64_t> waitingRequests(std::size_t count) {
        // The clients are named P1, P2 and so on; the ids come back in the order `pendingJoins`
        // lists them.
        for (std::size_t i = 0; i < count; ++i) addClient("P" + std::to_string(i + 1));
        EXPECT_TRUE(runUntil([&] { return host.pendingJoins().size() == count; }));
        std::vector<std::int64_t> ids;
        for (const auto& request : host.pendingJoins()) ids.push_back(request.id);
        return ids;
    }
};

TEST_F(Hosting, ARequestShowsAndOnceAcceptedThePlayerJoinsAsTheNextTank) {
    hostMatch(1, 10);
    GameSession& alice = addClient("ALICE");
    ASSERT_TRUE(runUntil([&] { return !host.pendingJoins().empty(); }));
    ASSERT_EQ(host.pendingJoins().size(), 1u);
    EXPECT_EQ(host.pendingJoins()[0].playerName, "ALICE");
    // Without automatic acceptance the arrival of a request is told once, with the same list the
    // host shows.
    ASSERT_EQ(requestChanges.size(), 1u);
    EXPECT_EQ(requestChanges[0], host.pendingJoins());
    ASSERT_TRUE(runUntil([&] { return isState(alice, "waiting"); }));
    EXPECT_FALSE(alice.hasMatch());
    // A client still waiting for the host draws no tank names.
    EXPECT_TRUE(alice.frame(0, {}).tankNames.empty());

    LogCapture log;
    // The host holds tank 0 and the bot tank 1, so the accepted player gets 2.
    host.acceptJoin(host.pendingJoins()[0].id);
    EXPECT_THAT(log.messages("app"), Contains("Player joined as tank 2"));
    EXPECT_TRUE(host.pendingJoins().empty());
    EXPECT_TRUE(requestChanges.back().empty());
    EXPECT_TRUE(host.controllers().at(TankID{2}).isRemote());
    EXPECT_EQ(host.knownNames().at(TankID{2}), "ALICE");

    ASSERT_TRUE(runUntil([&] { return alice.hasMatch(); }));
    EXPECT_EQ(alice.playerID(), TankID{2});
    EXPECT_EQ(alice.world().tanks.size(), 3u);
    EXPECT_EQ(alice.displayName(TankID{0}), "HOST");
    EXPECT_EQ(alice.displayName(TankID{1}), "BOT 1");
    ASSERT_TRUE(runUntil([&] { return alice.world().tick > 30; }));
    // Read after more than 30 ticks of the client's world, by which time the client's own name
    // appears under its tank.
    EXPECT_EQ(alice.frame(0, {}).tankNames.at(TankID{2}), "ALICE");
}

TEST_F(Hosting, ADeclinedRequestLeavesTheListAndTheClientReadsTheReason) {
    hostMatch(1, 10);
    GameSession& bob = addClient("BOB");
    std::vector<std::string> states;
    bob.onClientStateChanged = [&](const ClientSession::State& s) {
        states.emplace_back(s.logName());
    };
    ASSERT_TRUE(runUntil([&] { return !host.pendingJoins().empty(); }));
    host.role().host()->decline(host.pendingJoins()[0].id, "The host declined");
    EXPECT_TRUE(host.pendingJoins().empty());
    // Two changes: one as the request arrived, one as the decline removed it.
    EXPECT_EQ(requestChanges.size(), 2u);
    ASSERT_TRUE(runUntil([&] { return isState(bob, "declined"); }));
    EXPECT_EQ(bob.role().client()->state().reason(), "The host declined");
    EXPECT_FALSE(bob.hasMatch());
    EXPECT_EQ(states.back(), "declined");
    // `rfind` at position 0 returning 0 means the first summary line starts with that text.
    EXPECT_EQ(bob.lastMatchSummary()[0].rfind("Outcome: left (declined)", 0), 0u);
    // A declined request never made a tank: the host and its one bot remain.
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1}));
}

TEST_F(Hosting, AutoAcceptAdmitsWithoutListingTheRequest) {
    hostMatch(1, 10, true);
    GameSession& carol = addClient("CAROL");
    ASSERT_TRUE(runUntil([&] { return carol.hasMatch(); }));
    EXPECT_TRUE(host.pendingJoins().empty());
    // Told once, after the admission, with the list as it was.
    ASSERT_EQ(requestChanges.size(), 1u);
    EXPECT_TRUE(requestChanges[0].empty());
    EXPECT_TRUE(host.controllers().at(TankID{2}).isRemote());
}

// The scoreboard names a tank after whoever drives it now: a player who takes the seat of one
// who left is shown under the new name, on the host and on every guest.
TEST_F(Hosting, TheScoreboardNamesWhoeverNowDrivesATank) {
    // No bots, so the host is tank 0, ALICE gets 1 and CAROL 2.
    hostMatch(0, 10, true);
    const auto scoreNames = [](GameSession& session) {
        std::vector<std::string> names;
        for (const HUDLine& line : session.frame(0, {}).hud.scoreLines) names.push_back(line.text);
        return names;
    };
    GameSession& alice = addClient("ALICE");
    ASSERT_TRUE(runUntil([&] { return alice.hasMatch(); }));
    GameSession& carol = addClient("CAROL");
    ASSERT_TRUE(runUntil([&] { return carol.hasMatch() && carol.world().tanks.size() == 3; }));
    ASSERT_EQ(alice.playerID(), TankID{1});
    EXPECT_THAT(scoreNames(host), Contains("ALICE"));
    EXPECT_THAT(scoreNames(carol), Contains("ALICE"));

    alice.end();
    // Waits until the host holds no controller for ALICE's seat, so BOB can take tank 1.
    ASSERT_TRUE(runUntil([&] { return !host.controllers().contains(TankID{1}); }));
    GameSession& bob = addClient("BOB");
    // CAROL learns of BOB through her copy of the roster, so the wait covers both BOB's admission
    // and CAROL's roster naming him in seat 1.
    ASSERT_TRUE(runUntil([&] {
        const auto seat = carol.role().client()->roster().player(TankID{1});
        return bob.hasMatch() && seat && seat->name == "BOB";
    }));
    ASSERT_EQ(bob.playerID(), TankID{1});
    for (GameSession* session : {&host, &carol}) {
        const auto names = scoreNames(*session);
        EXPECT_THAT(names, Contains("BOB"));
        EXPECT_THAT(names, ::testing::Not(Contains("ALICE")));
    }
}

TEST_F(Hosting, AFullMatchGivesUpItsHighestBotAndAShellInFlightKeepsItsID) {
    // Two bots fill the cap of three tanks: 0 for the host, 1 and 2 for the bots.
    hostMatch(2, 3);
    host.pause();  // no bot fires before the test says so
    const auto ids = waitingRequests(2);
    // The highest bot, 2, gives way, and the player takes id 2 as a remote tank.
    host.acceptJoin(ids[0]);
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_TRUE(host.controllers().at(TankID{2}).isRemote());

    // Bot 1 still has a shell in the air, so its id is not free when it makes room.
    World& world = GameSessionTestAccess::world(host);
    // Shell 99, owned by bot 1, stays in flight, so when bot 1 gives way its id is still taken and
    // the second player gets 3.
    world.shells.push_back(Shell(ShellID{99}, TankID{1}, Vec2{0, 0}, Vec2{1, 0}));
    host.acceptJoin(ids[1]);
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 2, 3}));
    EXPECT_EQ(host.controllers().size(), 3u);
    // The host and the two accepted players.
    EXPECT_EQ(host.role().host()->roster().humanPlayerCount(), 3);
}

TEST_F(Hosting, AFullMatchOfHumansDeclinesWithTheGameIsFullAndChangesNoTank) {
    hostMatch(0, 2);
    const auto ids = waitingRequests(2);
    host.acceptJoin(ids[0]);
    ASSERT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1}));
    // With only human tanks no bot can give way, so the second request is declined and the world
    // keeps tanks 0 and 1.
    host.acceptJoin(ids[1]);
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1}));
    EXPECT_TRUE(host.pendingJoins().empty());
    ASSERT_TRUE(runUntil([&] { return isState(*clients[1]->session, "declined"); }));
    EXPECT_EQ(clients[1]->session->role().client()->state().reason(), "The game is full");
}

TEST_F(Hosting, APlayerWhoLeavesIsReplacedByABotWithItsOwnSeed) {
    hostMatch(2, 3);
    // Host 0, bot 1, and the guest as 2 in place of the highest bot.
    host.acceptJoin(waitingRequests(1)[0]);
    GameSession& guest = *clients[0]->session;
    ASSERT_TRUE(runUntil([&] { return guest.hasMatch(); }));
    int rosterChanges = 0;
    host.onRosterChanged = [&] { ++rosterChanges; };

    // Paused, no step runs, so the replacement bot is read before it moves.
    host.pause();  // the host alone holds its world, so the new bot is seen before it moves
    guest.end();
    // Waits until the host has put a non-remote controller on the departed player's tank.
    ASSERT_TRUE(runUntil([&] { return !host.controllers().at(TankID{2}).isRemote(); }));
    EXPECT_EQ(rosterChanges, 1);
    const auto* bot =
        std::get_if<GameSession::Controller::Bot>(&host.controllers().at(TankID{2}).value);
    ASSERT_NE(bot, nullptr);
    // The new bot's seed is 7 plus its tank id, 2.
    EXPECT_EQ(bot->bot, BotController(TankID{2}, BotDifficulty::normal(), 7 + 2));
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1, 2}));
    // The replacement is in both worlds, so the next drawn frame has no gap between them to blend
    // across.
    EXPECT_EQ(host.previousWorld(), host.world());
    EXPECT_EQ(host.role().host()->roster().players.at(2).kind, Player::Kind::bot);
}

TEST_F(Hosting, AJoinRefusedByTheHostsCapOnPlayersLeavesNoTankBehind) {
    // The host session admits at most 2 human players; the match itself would take 3 tanks.
    hostMatch(1, 2);
    host.pause();  // no bot fires, so every id is as the test expects
    const auto ids = waitingRequests(2);
    // The match now takes three tanks while the host session still admits two human players, so
    // the two caps disagree.
    GameSessionTestAccess::matchConfig(host).maxPlayers = 3;
    host.acceptJoin(ids[0]);
    ASSERT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1, 2}));

    // The second one makes bot 1 give way, then the host refuses it: the bot comes back.
    host.acceptJoin(ids[1]);
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1, 2}));
    EXPECT_TRUE(host.controllers().at(TankID{1}).isBot());
    EXPECT_EQ(host.controllers().size(), 3u);
    // The undone change is in both worlds, leaving nothing for the next frame to blend.
    EXPECT_EQ(host.previousWorld(), host.world());
    EXPECT_TRUE(host.pendingJoins().empty());
    ASSERT_TRUE(runUntil([&] { return isState(*clients[1]->session, "declined"); }));
    EXPECT_EQ(clients[1]->session->role().client()->state().reason(), "The game is full");
    // The roster and the world still agree, so the match goes on and takes the next player.
    EXPECT_EQ(host.role().host()->roster().players.size(), 3u);
}

TEST_F(Hosting, AJoinRefusedForWantOfATankIDLeavesTheMatchAsItWas) {
    hostMatch(1, 2);
    const auto ids = waitingRequests(1);
    World& world = GameSessionTestAccess::world(host);
    // Every id from 0 to 255 owns a shell in flight, so the join finds no id to give.
    for (std::int64_t owner = 0; owner <= 255; ++owner) {
        world.shells.push_back(Shell(ShellID{1000 + owner}, TankID{owner}, Vec2{}, Vec2{1, 0}));
    }
    const World before = host.world();
    host.acceptJoin(ids[0]);
    // The refused join leaves the world exactly as it was, bot 1 included.
    EXPECT_EQ(host.world(), before);
    EXPECT_TRUE(host.controllers().at(TankID{1}).isBot());
    ASSERT_TRUE(runUntil([&] { return isState(*clients[0]->session, "declined"); }));
    EXPECT_EQ(clients[0]->session->role().client()->state().reason(),
              "No tank ID is available. Try again shortly.");
}

TEST_F(Hosting, WithAJoinedPlayerTheHostStepsThroughItsPauseAndPastTheRoundsEnd) {
    hostMatch(1, 10, true);
    GameSession& guest = addClient("GUEST");
    ASSERT_TRUE(runUntil([&] { return guest.hasMatch(); }));
    // The device pushes forward, so any step that used its intent would move tank 0.
    hostFixture.device->intent.move = Vec2{0.0f, 1.0f};
    ASSERT_TRUE(host.pause());
    const Tank before = *host.world().tank(TankID{0});
    const auto tick = host.world().tick;
    const int polls = hostFixture.device->polls;
    runFrame(clock, network.get(), everyone());
    runFrame(clock, network.get(), everyone());
    // With a guest joined, pausing does not stop the host's world: both frames stepped it.
    EXPECT_EQ(host.world().tick, tick + 2);
    // The paused player's tank gets the idle command, though its devices are still polled.
    EXPECT_EQ(host.world().tank(TankID{0})->position, before.position);
    EXPECT_EQ(hostFixture.device->polls, polls + 2);

    int ends = 0;
    host.onMatchEnded = [&](const World&) { ++ends; };
    // Ending the round by hand: across two more frames `onMatchEnded` fires once and the world
    // still steps.
    GameSessionTestAccess::world(host).phase = MatchPhase::over(TankID{1});
    runFrame(clock, network.get(), everyone());
    runFrame(clock, network.get(), everyone());
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(host.world().tick, tick + 4);
}

TEST_F(Hosting, AGuestSeesTheEndOfEveryRoundNotOnlyTheFirst) {
    hostMatch(1, 10, true);
    GameSession& guest = addClient("GUEST");
    ASSERT_TRUE(runUntil([&] { return guest.hasMatch(); }));
    std::vector<std::int64_t> endedRounds;
    guest.onMatchEnded = [&](const World& world) { endedRounds.push_back(world.round); };

    // For two rounds in turn: wait until the guest is in the host's round, end it on the host,
    // wait for the guest's callback, then start the next.
    for (std::size_t played = 1; played <= 2; ++played) {
        const std::int64_t round = host.world().round;
        ASSERT_TRUE(runUntil([&] { return guest.world().round == round; }));
        GameSessionTestAccess::world(host).phase = MatchPhase::over(TankID{1});
        ASSERT_TRUE(runUntil([&] { return endedRounds.size() == played; })) << "round " << round;
        EXPECT_EQ(endedRounds.back(), round);
        host.startNextRound();
    }
}

TEST_F(Hosting, ASpectatorFollowsTheSmallestTankWhenItsOwnGoes) {
    // The host spectates, following tank 0, with one bot and a cap of two tanks.
    hostMatch(1, 2, false, true);
    host.pause();
    const auto ids = waitingRequests(2);
    EXPECT_EQ(host.playerID(), TankID{0});
    // Bot 1 gives way, and the first player takes id 1.
    host.acceptJoin(ids[0]);  // bot 1 gives way
    // Bot 0 gives way next, but a shell of its own keeps its id from the joiner.
    GameSessionTestAccess::world(host).shells.push_back(
        Shell(ShellID{77}, TankID{0}, Vec2{}, Vec2{1, 0}));
    host.acceptJoin(ids[1]);
    // Tank 0 is gone and the second player took 2, so the host now follows 1, the smallest id
    // left.
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{1, 2}));
    EXPECT_EQ(host.playerID(), TankID{1});
}

TEST_F(Hosting, ASummaryDeliveredAfterTheSessionIsGoneChangesNothing) {
    // The callback is copied before the session is destroyed; calling it afterwards must not touch
    // the destroyed session.
    auto summary = host.stats().onSummary;
    hostFixture.session.reset();
    summary(PerformanceSummary{});
}

TEST_F(Hosting, AMatchThatCannotBeHostedGoesOnAsALocalMatch) {
    LogCapture log;
    GameSession::Config config = botMatch(1);
    config.share = true;
    // The match takes 40 players, more than a host session admits, so hosting fails at start.
    config.maxPlayers = 40;  // more players than a host session takes
    host.start(config);
    EXPECT_TRUE(host.role().isLocal());
    EXPECT_TRUE(host.hasMatch());
    EXPECT_THAT(log.messages("network"),
                Contains(::testing::StartsWith("Could not start hosting: ")));
    runFrame(clock, network.get(), {&host});
    // The local match that took its place steps normally: one frame, one tick.
    EXPECT_EQ(host.world().tick, 1u);
}

TEST_F(Hosting, AcceptingOutsideTheHostRoleDoesNothing) {
    host.start(botMatch(1));
    // In the local role the call changes no tank.
    host.acceptJoin(1);
    EXPECT_EQ(tankIDs(host.world()), (std::vector<std::int64_t>{0, 1}));
}

// An owner callback that ends the match from inside the host session's update: the session
// is released by the role while its update still runs. AddressSanitizer watches.
TEST_F(Hosting, EndingTheMatchFromInsideTheHostsUpdateIsSafe) {
    hostMatch(1, 10);
    // The host ends its own match from the callback its session runs when a request arrives.
    host.onJoinRequestsChanged = [this](const auto&) { host.end("Host gone"); };
    GameSession& dave = addClient("DAVE");
    ASSERT_TRUE(runUntil([&] { return !host.role().isHosting(); }));
    EXPECT_FALSE(host.hasMatch());
    // The guest may be told the match ended or be declined, depending on which reaches it first;
    // both carry the host's reason.
    ASSERT_TRUE(runUntil([&] { return isState(dave, "ended") || isState(dave, "declined"); }));
    EXPECT_EQ(dave.role().client()->state().reason(), "Host gone");
}

// The same on the client's side: its owner ends the match as the host's end arrives.
TEST_F(Hosting, EndingTheMatchFromInsideTheClientsUpdateIsSafe) {
    hostMatch(1, 10, true);
    GameSession& erin = addClient("ERIN");
    ASSERT_TRUE(runUntil([&] { return erin.hasMatch(); }));
    std::vector<std::string> seen;
    erin.onClientStateChanged = [&](const ClientSession::State& state) {
        seen.emplace_back(state.logName());
        // Ends only while still a client, so the end this causes does not run again from the state
        // change it produces.
        if (state.isFinal() && erin.role().isClient()) erin.end(std::string(*state.reason()));
    };
    host.end();
    ASSERT_TRUE(runUntil([&] { return erin.role().isLocal(); }));
    // The first state seen is the host's end, before the client's own end.
    EXPECT_EQ(seen.front(), "ended");
    EXPECT_FALSE(erin.hasMatch());
    EXPECT_EQ(erin.lastMatchSummary()[0].rfind("Outcome: left (ended)", 0), 0u);
    // One more frame after the client left its role, to show nothing refers to the released client
    // session.
    runFrame(clock, network.get(), everyone());
}

}  // namespace
}  // namespace rf
