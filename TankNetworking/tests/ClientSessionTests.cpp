/*
 * Drives ClientSession through a scripted transport and a hand-set clock to pin down the client's
 * side of a game. It covers the handshake, timeouts, how host messages and link loss end the
 * session, and how names and reasons are cleaned. It also covers command sending with prediction,
 * reconciliation against host snapshots, lead adjustment, event deduplication and drawing. Each
 * test calls update() or step() at explicit times, feeds session messages or snapshot datagrams
 * into the transport, then checks the state, the events gathered through onEvent, what was sent
 * and the network log. Several tests rebuild transport and client in a loop so each case starts
 * from a fresh session.
 */
#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "SessionTestSupport.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/CommandBuffer.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/CommandQuantizer.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"
#include "tests/support/HostileTexts.hpp"

namespace rf {
namespace {

using testing::makeWorld;
using testing::only;
using testing::player;
using testing::ScriptedClientTransport;
using Kind = Player::Kind;
using Msg = SessionMessage;
using State = ClientSession::State;

// Written into every snapshot header the fixture builds, and expected back on the client's command
// packets.
constexpr std::uint32_t grantToken = 42;
// The tank the grant assigns to this client.
const TankID ownTank{1};

std::vector<std::string> networkLog(const LogCapture& log) { return log.messages("network"); }

// Exact matches only, so tests can demand a log line once, twice or never.
std::size_t count(const std::vector<std::string>& lines, const std::string& line) {
    return static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
}

// Steer is fixed at 0.25 so commands differ only in the fields a test varies.
TankCommand control(float throttle, float turretDelta = 0.0f, bool fire = false) {
    TankCommand command;
    command.throttle = throttle;
    command.steer = 0.25f;
    command.turretDelta = turretDelta;
    command.fire = fire;
    return command;
}

class ClientSessionTest : public ::testing::Test {
protected:
    void SetUp() override { watch(); }

    void watch() {
        client->onEvent = [this](const ClientSession::Event& event) { events.push_back(event); };
    }

    // Connected at 0 with the link up; the first update sends hello and a ping.
    void ready(double at = 0.0) {
        // Connects at 0 whatever at is, so at only sets the clock of the first update and so the
        // first ping's value.
        client->connect(0.0);
        transport->link = LinkState::ready();
        client->update(at);
    }

    JoinGrant grant() const {
        // The 9000 becomes the datagram port the client opens; the arena, tuning, rules and
        // snapshot come from hostWorld so predictions can be compared against it.
        return JoinGrant{ownTank,
                         1,
                         grantToken,
                         9000,
                         77,
                         "Hosty",
                         hostWorld.arena,
                         hostWorld.tuning,
                         hostWorld.rules,
                         hostWorld.snapshot(),
                         Roster({player(0, "Hosty", Kind::host), player(1, "Me", Kind::remote)})};
    }

    // JoinPending goes before the grant so states() records waiting and then joined.
    void join(double at = 0.1) {
        ready();
        transport->deliver(Msg::JoinPending{"Hosty"});
        transport->deliver(Msg::JoinAccepted{grant()});
        client->update(at);
        ASSERT_EQ(client->state(), State::joined());
    }

    SnapshotPacket packet(const World& world, std::uint32_t ackedCommandTick,
                          std::vector<TimedEvent> timed = {}) {
        SnapshotPacket snapshot;
        // Each packet takes the next sequence number, so snapshots arrive in order even when a
        // test repeats a tick.
        snapshot.header = DatagramHeader{grantToken, nextSequence++, 0, 0};
        snapshot.ackedCommandTick = ackedCommandTick;
        // The applied tick never passes the world's own tick: a snapshot at tick 30 acking 40
        // reports 30 applied.
        snapshot.appliedCommandTick =
            std::min(ackedCommandTick, static_cast<std::uint32_t>(world.tick));
        snapshot.snapshot = world.snapshot();
        snapshot.events = std::move(timed);
        return snapshot;
    }

    void receive(const World& world, double at, std::uint32_t ackedCommandTick,
                 std::vector<TimedEvent> timed = {}) {
        transport->deliverDatagram(packet(world, ackedCommandTick, std::move(timed)));
        client->update(at);
    }

    // Keeps only StateChanged events, in order, so RosterChanged and RoundStarted do not disturb
    // state checks.
    std::vector<State> states() const {
        std::vector<State> found;
        for (const auto& event : events) {
            if (const auto* changed = std::get_if<ClientSession::StateChanged>(&event)) {
                found.push_back(changed->state);
            }
        }
        return found;
    }

    Tank drawnOwnTank(double now, float alpha) {
        const auto world = client->renderWorld(now, alpha);
        EXPECT_TRUE(world.has_value());
        // Falls back to a default tank after the failed expectation so the caller's comparison
        // still runs.
        return world ? *world->tank(ownTank) : Tank{};
    }

    // Members are built in declaration order, so client is made around this transport; tests that
    // replace one replace both.
    std::shared_ptr<ScriptedClientTransport> transport =
        std::make_shared<ScriptedClientTransport>();
    std::unique_ptr<ClientSession> client =
        std::make_unique<ClientSession>("ABCDEFGHIJKLMNOPQRSTUVWXYZ", transport);
    std::vector<ClientSession::Event> events;
    World hostWorld = makeWorld(2);
    std::uint16_t nextSequence = 0;
};

// --- Connection and handshake --------------------------------------------------------------

TEST_F(ClientSessionTest, HelloAndPingGoOutOnceTheLinkIsReadyThenPingsEverySecond) {
    LogCapture log;
    client->connect(0.0);
    EXPECT_EQ(transport->connects, 1);
    EXPECT_EQ(count(networkLog(log), "Connecting to session"), 1u);
    client->update(0.5);
    EXPECT_TRUE(transport->takeSent().empty()) << "nothing while the link connects";

    transport->link = LinkState::ready();
    // Hello and the first ping go out together on the first update after the link is ready; the
    // ping carries the clock in milliseconds, 0.6 s as 600.
    client->update(0.6);
    const auto first = transport->takeSent();
    ASSERT_EQ(first.size(), 2u);
    EXPECT_EQ(first[0], Msg(Msg::Hello{"ABCDEFGHIJKLMNOPQRSTUVWX"})) << "cut to 24 characters";
    EXPECT_EQ(first[1], Msg(Msg::Ping{600}));

    // The next ping is due one second after the last: 1.59 is early, and 1.6 sends Ping{1600}.
    client->update(1.59);
    EXPECT_TRUE(transport->takeSent().empty());
    client->update(1.6);
    EXPECT_EQ(transport->takeSent(), std::vector<Msg>{Msg::Ping{1600}});
}

// The sender keeps nothing the name rule takes out: a name typed with controls and a
// reordering mark goes out as the host would admit it.
TEST_F(ClientSessionTest, HelloCarriesTheNameAsTheNameRuleMakesIt) {
    client = std::make_unique<ClientSession>("\u202E Ann\x07\n", transport);
    client->connect(0.0);
    transport->link = LinkState::ready();
    client->update(0.1);
    const auto sent = transport->takeSent();
    ASSERT_FALSE(sent.empty());
    // The reordering mark, the bell and the newline are removed and the leading space trimmed.
    EXPECT_EQ(sent[0], Msg(Msg::Hello{"Ann"}));
}

TEST_F(ClientSessionTest, AHostThatNeverAnswersFailsTheSessionJustAfterTenSeconds) {
    const std::string reason =
        "The host did not answer. It may have left, or a firewall may be blocking the game's "
        "port.";
    // Runs once with the link never coming up and once with it ready but the host silent; in both
    // the ten seconds count from connect() at 2.0.
    for (const bool linkUp : {false, true}) {
        SCOPED_TRACE(linkUp);
        transport = std::make_shared<ScriptedClientTransport>();
        client = std::make_unique<ClientSession>("Me", transport);
        events.clear();
        watch();
        client->connect(2.0);
        if (linkUp) {
            transport->link = LinkState::ready();
        }
        client->update(12.0);
        EXPECT_EQ(client->state(), State::connecting()) << "exactly 10 s does not fail";
        client->update(12.001);
        EXPECT_EQ(client->state(), State::failed(reason));
        // Connecting is not reported as a change, so failed is the only state event.
        EXPECT_EQ(states(), std::vector<State>{State::failed(reason)});
        EXPECT_GE(transport->closes, 1);
    }
}

TEST_F(ClientSessionTest, HostMessagesEndTheSessionWithTheirReasons) {
    // Bytes the client must read as coming from another game version, as the expected state shows.
    ByteWriter otherVersion;
    otherVersion.write(std::uint16_t{18002});
    otherVersion.write(std::uint8_t{3});
    otherVersion.write(std::uint8_t{9});
    struct Case {
        const char* name;
        Bytes message;
        State expected;
    };
    const Case cases[] = {
        {"declined", WireCodec::encode(Msg::JoinDeclined{"The host declined"}),
         State::declined("The host declined")},
        {"refused", WireCodec::encode(Msg::Refused{"The game is full"}),
         State::failed("The game is full")},
        {"kick", WireCodec::encode(Msg::Kick{"Be nice"}), State::ended("Be nice")},
        {"ended", WireCodec::encode(Msg::SessionEnded{"Host left"}), State::ended("Host left")},
        {"version", Bytes(otherVersion.bytes().begin(), otherVersion.bytes().end()),
         State::failed("The host runs a different game version")},
        {"garbage", Bytes{0x52, 0x46, 0x02},
         State::failed("The host sent an invalid session message")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<ScriptedClientTransport>();
        client = std::make_unique<ClientSession>("Me", transport);
        events.clear();
        watch();
        LogCapture log;
        ready();
        transport->incoming.push_back(c.message);
        transport->deliver(Msg::Ping{5});  // after the final message: never handled
        client->update(0.2);
        EXPECT_EQ(client->state(), c.expected);
        EXPECT_TRUE(client->isFinished());
        EXPECT_EQ(states(), std::vector<State>{c.expected});
        EXPECT_EQ(transport->closes, 1);
        // No pong for the ping queued behind the final message: the client stops reading once a
        // message has finished the session.
        EXPECT_TRUE(only<Msg::Pong>(transport->takeSent()).empty());
        const auto lines = networkLog(log);
        EXPECT_EQ(count(lines, "Session finished: " + std::string(c.expected.logName())), 1u);
        // Only the garbage case logs a decode failure; the version case ends through its own state
        // without that line.
        EXPECT_EQ(count(lines, "Bad message from host: WireError.truncated"),
                  std::string(c.name) == "garbage" ? 1u : 0u);

        // After finishing, further updates and leave() raise no events.
        client->update(30.0);
        client->leave();
        EXPECT_EQ(events.size(), 1u) << "nothing leaves a final state";
    }
}

// A host on the local network need not be ours: whatever reason it gives is shown as the
// rule for a peer's text makes it, whichever message carries it and whenever it comes.
TEST_F(ClientSessionTest, AHostsReasonIsShownCleanedWhicheverMessageCarriesIt) {
    const auto messages = [](const std::string& reason) {
        return std::vector<std::pair<Msg, State>>{
            {Msg::JoinDeclined{reason}, State::declined(reason)},
            {Msg::Refused{reason}, State::failed(reason)},
            {Msg::Kick{reason}, State::ended(reason)},
            {Msg::SessionEnded{reason}, State::ended(reason)},
        };
    };
    // Each row pairs a text as sent with the reason it should be shown as, and every message kind
    // that carries a reason is tried with it.
    for (const auto& row : testing_support::hostileTexts()) {
        SCOPED_TRACE(row.why);
        const auto sent = messages(row.sent);
        const auto shown = messages(row.reason);
        for (std::size_t i = 0; i < sent.size(); ++i) {
            transport = std::make_shared<ScriptedClientTransport>();
            client = std::make_unique<ClientSession>("Me", transport);
            ready();
            transport->deliver(sent[i].first);
            client->update(0.2);
            // Bytes that are not UTF-8 never get past the wire's reader.
            const State expected = text::isValidUtf8(row.sent)
                                       ? shown[i].second
                                       : State::failed("The host sent an invalid session message");
            EXPECT_EQ(client->state().logName(), expected.logName()) << i;
            EXPECT_EQ(client->state().reason(), expected.reason()) << i;
        }
        // A link's own text goes through the same rule.
        transport = std::make_shared<ScriptedClientTransport>();
        client = std::make_unique<ClientSession>("Me", transport);
        ready();
        transport->deliver(Msg::JoinPending{"Hosty"});
        client->update(0.1);
        // A link failure after the host answered shows the link's own text, cleaned the same way
        // as a host's reason.
        transport->link = LinkState::failed(row.sent);
        client->update(0.2);
        EXPECT_EQ(client->state().reason(), row.reason);
    }
}

TEST_F(ClientSessionTest, LinkLossEndsTheSessionByWhereItStood) {
    struct Case {
        const char* name;
        bool waiting;
        LinkState link;
        State expected;
    };
    // Before any host message, a failed link is given a fixed reason; once JoinPending has come, a
    // failure shows the link's text and a close ends the session.
    const Case cases[] = {
        {"unreachable", false, LinkState::failed("refused"),
         State::failed("Could not reach the host")},
        {"failed later", true, LinkState::failed("reset by peer"), State::failed("reset by peer")},
        {"closed while waiting", true, LinkState::closed(),
         State::ended("The host closed the connection")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        transport = std::make_shared<ScriptedClientTransport>();
        client = std::make_unique<ClientSession>("Me", transport);
        ready();
        if (c.waiting) {
            transport->deliver(Msg::JoinPending{"Hosty"});
            client->update(0.1);
            EXPECT_TRUE(client->isWaitingForHost());
        }
        transport->link = c.link;
        client->update(0.2);
        EXPECT_EQ(client->state(), c.expected);
    }
    transport = std::make_shared<ScriptedClientTransport>();
    client = std::make_unique<ClientSession>("Me", transport);
    join();
    // Closing after the join gives its own reason, different from closing while waiting.
    transport->link = LinkState::closed();
    client->update(0.3);
    EXPECT_EQ(client->state(), State::ended("Lost the connection to the host"));
}

TEST_F(ClientSessionTest, WaitingTwiceRaisesOneEventButLogsTwice) {
    LogCapture log;
    ready();
    transport->deliver(Msg::JoinPending{"Hosty"});
    transport->deliver(Msg::JoinPending{"Hosty"});
    client->update(0.1);
    // The repeated notice changes nothing, so only one StateChanged is raised, while each notice
    // is still logged.
    EXPECT_EQ(states(), std::vector<State>{State::waiting("Hosty")});
    EXPECT_EQ(client->hostName(), "Hosty");
    EXPECT_EQ(count(networkLog(log), "Waiting for host to accept"), 2u);
}

TEST_F(ClientSessionTest, NamesFromTheHostGoThroughTheNameRule) {
    ready();
    transport->deliver(Msg::JoinPending{"Ho\u202Esty\n"});
    client->update(0.1);
    EXPECT_EQ(client->state(), State::waiting("Hosty"));
    EXPECT_EQ(client->hostName(), "Hosty");

    transport->deliver(Msg::JoinAccepted{grant()});
    // The third player loses its controls and reordering mark; the fourth, all whitespace, gets
    // the fallback name PLAYER.
    transport->deliver(Msg::RosterUpdate{
        Roster({player(0, "Hosty", Kind::host), player(1, "Me", Kind::remote),
                player(2, "Ev\u202Ee\r\nBOT", Kind::remote), player(3, " \t ", Kind::remote)})});
    client->update(0.2);
    ASSERT_EQ(client->roster().players.size(), 4u);
    EXPECT_EQ(client->roster().players[2].name, "EveBOT");
    EXPECT_EQ(client->roster().players[3].name, "PLAYER");
}

TEST_F(ClientSessionTest, IgnoredMessagesDoNotCountAsHearingFromTheHost) {
    ready();
    transport->deliver(Msg::JoinPending{"Hosty"});
    // The host last spoke at 1.0; the roster before the grant and the client-only messages do not
    // move that time, so the five seconds run out just after 6.0.
    client->update(1.0);
    // A roster before the grant, and messages only a client sends, are dropped.
    transport->deliver(Msg::RosterUpdate{Roster({player(0, "Hosty", Kind::host)})});
    transport->deliver(Msg::Hello{"Echo"});
    transport->deliver(Msg::Leave{});
    client->update(5.5);
    EXPECT_TRUE(client->isWaitingForHost());
    client->update(6.0);
    EXPECT_TRUE(client->isWaitingForHost()) << "exactly 5 s of silence stays";
    client->update(6.001);
    EXPECT_EQ(client->state(), State::ended("Lost the host"));
    // Ending also clears the roster.
    EXPECT_EQ(client->roster(), Roster());
}

TEST_F(ClientSessionTest, PongsSmoothTheRoundTripFromTheNewestPing) {
    ready(0.0);
    client->update(1.0);               // second ping at 1.0
    transport->deliver(Msg::Pong{0});  // answers the first ping, measured from the newest
    client->update(1.1);
    // The pong is timed against the newest ping at 1.0, giving 1.1 - 1.0 = 100 ms.
    EXPECT_NEAR(client->quality().rttMs, 100.0, 1e-9);
    client->update(2.0);  // ping at 2.0
    transport->deliver(Msg::Pong{2000});
    client->update(2.2);
    // The next sample is 2.2 - 2.0 = 200 ms, yet the reported 120 ms lies a fifth of the way from
    // 100 toward 200, so one sample moves the estimate only partly.
    EXPECT_NEAR(client->quality().rttMs, 120.0, 1e-9);
}

TEST_F(ClientSessionTest, AHostPingIsAnsweredWithTheSameValue) {
    ready();
    transport->takeSent();
    transport->deliver(Msg::Ping{777});
    client->update(0.5);
    EXPECT_EQ(transport->takeSent(), std::vector<Msg>{Msg::Pong{777}});
}

TEST_F(ClientSessionTest, LeavingSendsLeaveOnlyOnceTheHostKnowsUs) {
    client->connect(0.0);
    // Leaving before the host has answered sends nothing and just closes the transport.
    client->leave();
    EXPECT_EQ(client->state(), State::left());
    EXPECT_EQ(transport->closes, 1);
    EXPECT_TRUE(transport->takeSent().empty());

    transport = std::make_shared<ScriptedClientTransport>();
    client = std::make_unique<ClientSession>("Me", transport);
    ready();
    transport->deliver(Msg::JoinPending{"Hosty"});
    client->update(0.1);
    transport->takeSent();
    client->leave();
    // After JoinPending the host knows this client, so leave() sends exactly one Leave.
    EXPECT_EQ(transport->takeSent(), std::vector<Msg>{Msg::Leave{}});
    EXPECT_EQ(client->state(), State::left());
}

TEST_F(ClientSessionTest, TheGrantJoinsOpensTheDatagramPathAndSendsAnEmptyCommandPacket) {
    LogCapture log;
    join();
    EXPECT_EQ(states(), (std::vector<State>{State::waiting("Hosty"), State::joined()}));
    EXPECT_EQ(client->localTankID(), ownTank);
    EXPECT_EQ(client->arena(), hostWorld.arena);
    EXPECT_EQ(client->roster(), grant().roster);
    ASSERT_TRUE(std::holds_alternative<ClientSession::RosterChanged>(events.back()));
    EXPECT_EQ(transport->datagramPort, std::optional<std::uint16_t>(9000));
    EXPECT_EQ(client->clientTick(), 2u) << "the host's tick plus the smallest lead";
    const auto packets = transport->takeCommandPackets();
    ASSERT_EQ(packets.size(), 1u);
    EXPECT_EQ(packets[0].header.token, grantToken);
    // The first command packet carries no commands, only the token from the grant, before any
    // step.
    EXPECT_TRUE(packets[0].commands.empty());
    EXPECT_EQ(count(networkLog(log), "Joined as tank 1, host tick 0, rtt 0 ms"), 1u);

    // A second grant or a pending notice while joined is dropped.
    transport->deliver(Msg::JoinPending{"Other"});
    client->update(0.2);
    EXPECT_EQ(client->state(), State::joined());
}

TEST_F(ClientSessionTest, RostersAreTakenOnlyWhenTheyHoldThisPlayerAsGranted) {
    join();
    const Roster mine({player(0, "Hosty", Kind::host), player(1, "Me", Kind::remote),
                       player(2, "Bot", Kind::bot)});
    // This roster's entry for the client's tank differs from the granted one (third field 5), so
    // it is dropped and the later roster taken.
    const Roster wrongTeam(
        {player(0, "Hosty", Kind::host), Player{ownTank, "Me", 5, Kind::remote}});
    transport->deliver(Msg::RosterUpdate{wrongTeam});
    transport->deliver(Msg::RosterUpdate{mine});
    client->update(0.2);
    EXPECT_EQ(client->roster(), mine);
    ASSERT_TRUE(std::holds_alternative<ClientSession::RosterChanged>(events.back()));
    EXPECT_EQ(std::get<ClientSession::RosterChanged>(events.back()).roster, mine);
}

TEST_F(ClientSessionTest, NoSnapshotForFiveSecondsEndsTheGame) {
    join(1.0);
    // Pongs every half second keep the session messages flowing but are not snapshots; the five
    // seconds run from the grant at 1.0 to 6.0.
    for (double t = 1.5; t <= 6.0; t += 0.5) {
        transport->deliver(Msg::Pong{0});
        client->update(t);
    }
    EXPECT_EQ(client->state(), State::joined()) << "exactly 5 s after the grant";
    transport->deliver(Msg::Pong{0});
    client->update(6.001);
    EXPECT_EQ(client->state(), State::ended("Lost gameplay connection to the host"));
}

// On a poor link the host's stream can hold a pong back for seconds while its snapshots keep
// coming: the game goes on, and the host is lost once both channels are silent.
TEST_F(ClientSessionTest, TheHostIsLostOnlyWhenItsSnapshotsStopToo) {
    join(0.0);
    World world = hostWorld;
    // Ten snapshots a second for twelve seconds while the session stream stays silent: the
    // snapshots alone keep the host counted as present.
    for (int frame = 1; frame <= 120; ++frame) {
        world.step({});
        receive(world, frame * 0.1, 0);
    }
    EXPECT_EQ(client->state(), State::joined()) << "12 s without a session message";
    transport->deliver(Msg::Pong{0});  // what the stream held up arrives at last
    world.step({});
    receive(world, 13.0, 0);

    // Then nothing more on either channel.
    client->update(18.0);
    EXPECT_EQ(client->state(), State::joined()) << "exactly 5 s after the last sign";
    client->update(18.001);
    EXPECT_EQ(client->state(), State::ended("Lost the host"));
}

// --- Owner re-entrancy ----------------------------------------------------------------------

TEST_F(ClientSessionTest, OwnerMayReleaseOrLeaveTheSessionFromInsideEvents) {
    ready();
    transport->deliver(Msg::JoinAccepted{grant()});
    transport->deliver(Msg::Ping{1});
    transport->deliverDatagram(packet(hostWorld, 0));
    // Resetting the session from inside the first event destroys it in the middle of update(); the
    // test passes only if update() stops touching the session once the callback returns.
    client->onEvent = [this](const ClientSession::Event&) { client.reset(); };
    client->update(0.1);
    EXPECT_EQ(client, nullptr);

    transport = std::make_shared<ScriptedClientTransport>();
    client = std::make_unique<ClientSession>("Me", transport);
    // leave() inside the RosterChanged raised by the grant must cut short the rest of the grant's
    // handling, including the empty command packet a join normally sends.
    client->onEvent = [this](const ClientSession::Event& event) {
        if (std::holds_alternative<ClientSession::RosterChanged>(event)) {
            client->leave();
        }
    };
    ready();
    transport->deliver(Msg::JoinAccepted{grant()});
    client->update(0.1);
    EXPECT_EQ(client->state(), State::left());
    EXPECT_TRUE(transport->takeCommandPackets().empty()) << "left before the first packet";
}

// --- Prediction and reconciliation ------------------------------------------------------------

TEST_F(ClientSessionTest, StepsRoundTheCommandPredictAndSendTheNewestThree) {
    join();
    transport->takeCommandPackets();
    // The join left the client at tick 2; this step uses tick 2 and returns no events because
    // nothing fires.
    EXPECT_TRUE(client->step(control(0.3f), 0.2).empty());
    for (int i = 0; i < 4; ++i) {
        client->step(control(0.3f, 0.01f * static_cast<float>(i)), 0.2);
    }
    // Five steps from tick 2 end at 7.
    EXPECT_EQ(client->clientTick(), 7u);
    const auto packets = transport->takeCommandPackets();
    // One packet per step: the first carries only tick 2, and later ones hold at most the newest
    // three, here ticks 4 to 6 with the turret step 0.03 from i = 3.
    ASSERT_EQ(packets.size(), 5u);
    EXPECT_EQ(packets[0].commands.size(), 1u);
    const auto& last = packets.back();
    ASSERT_EQ(last.commands.size(), 3u);
    EXPECT_EQ(last.commands[0].tick, 4u);
    EXPECT_EQ(last.commands[2].tick, 6u);
    EXPECT_EQ(last.commands[2].command, CommandQuantizer::quantize(control(0.3f, 0.03f)));
    EXPECT_NE(last.commands[2].command.throttle, 0.3f) << "rounded to the wire's steps";
    // No snapshot has arrived since the grant's tick 0.
    EXPECT_EQ(last.lastSnapshotTick, 0u);
}

TEST_F(ClientSessionTest, PredictionMatchesTheHostWhenTheHostPlaysTheSameCommands) {
    join();
    // The host plays every command the client sends by the host's own rule.
    CommandBuffer hostBuffer;
    double now = 0.1;
    for (int frame = 0; frame < 90; ++frame) {
        now += 1.0 / 60.0;
        // Full throttle for 40 frames and then reverse, with an occasional turret step and shot,
        // so the prediction has movement, aim and fire to match.
        const float throttle = frame < 40 ? 1.0f : -0.5f;
        client->step(control(throttle, frame % 7 == 0 ? 0.05f : 0.0f, frame % 20 == 0), now);
        for (const auto& sent : transport->takeCommandPackets()) {
            for (const auto& timed : sent.commands) {
                hostBuffer.store(timed);
            }
        }
        // The host plays whatever command its buffer holds for its current tick, as filled from
        // the client's packets.
        TankCommands commands{
            {ownTank, hostBuffer.command(static_cast<std::uint32_t>(hostWorld.tick))}};
        hostWorld.step(commands);
        // A snapshot every third host tick, acking the newest command received, so the client
        // reconciles many times during the run.
        if (hostWorld.tick % 3 == 0) {
            receive(hostWorld, now, hostBuffer.newestTick);
        }
    }
    // Step the host on to the client's tick with what the client already sent.
    World expected = hostWorld;
    // The client runs ahead of the host, so the host is advanced with the commands already sent
    // until the ticks line up.
    while (static_cast<std::uint32_t>(expected.tick) != client->clientTick()) {
        expected.step({{ownTank, hostBuffer.command(static_cast<std::uint32_t>(expected.tick))}});
    }
    EXPECT_EQ(drawnOwnTank(now, 1.0f), *expected.tank(ownTank));
    EXPECT_EQ(client->state(), State::joined());
}

TEST_F(ClientSessionTest, ASnapshotFarBehindThePredictionResynchronises) {
    join();
    for (int i = 0; i < 100; ++i) {
        client->step(control(1.0f), 0.2);
    }
    // 100 steps from tick 2.
    ASSERT_EQ(client->clientTick(), 102u);
    World behind = hostWorld;
    behind.tick = 32;  // 70 below the client's tick
    // Tick 32 is 70 behind 102, far enough that the client drops its prediction and restarts from
    // the snapshot.
    receive(behind, 0.3, 0);
    EXPECT_EQ(client->clientTick(), 34u) << "snapshot tick plus the lead";
    World expected = behind;
    expected.step({});
    expected.step({});
    EXPECT_EQ(drawnOwnTank(0.3, 1.0f), *expected.tank(ownTank))
        << "the snapshot advanced by idle ticks";
    EXPECT_EQ(drawnOwnTank(0.3, 0.0f), *behind.tank(ownTank))
        << "drawn from the snapshot itself before";
}

TEST_F(ClientSessionTest, TheLeadGrowsOrShrinksByOneTickFromTheReportedMargin) {
    struct Case {
        std::uint32_t snapshotTick;
        std::uint32_t acked;  // margin = acked - (tick - 1)
        std::uint32_t ticksAdvanced;
    };
    // With the client at 32 the margins are 0, 6, 3 and 0. Margin 0 against a snapshot at 30
    // advances two ticks, 6 holds, and 3 advances one. Margin 0 against a snapshot at 29 advances
    // only one, so the margin is not the only input to the choice.
    for (const Case& c : {Case{30, 29, 2}, Case{30, 35, 0}, Case{30, 32, 1}, Case{29, 28, 1}}) {
        SCOPED_TRACE(c.acked);
        transport = std::make_shared<ScriptedClientTransport>();
        client = std::make_unique<ClientSession>("Me", transport);
        join();
        for (int i = 0; i < 30; ++i) {
            client->step(control(0.5f), 0.15);  // 32: two ahead of the snapshot, no resync
        }
        World world = hostWorld;
        world.tick = c.snapshotTick;
        receive(world, 0.2, c.acked);
        EXPECT_EQ(client->quality().margin, static_cast<std::int64_t>(c.acked) -
                                                static_cast<std::int64_t>(c.snapshotTick - 1));
        const std::uint32_t before = client->clientTick();
        client->step(control(0.5f), 0.3);
        EXPECT_EQ(client->clientTick() - before, c.ticksAdvanced);
    }
}

TEST_F(ClientSessionTest, AHeldTickMergesWithTheNextStepAndTheExtraTickCarriesNoAimStep) {
    join();
    for (int i = 0; i < 30; ++i) {
        client->step(control(0.5f), 0.15);
    }
    World world = hostWorld;
    world.tick = 30;
    receive(world, 0.2, 40);  // margin 11: hold one tick
    const std::uint32_t held = client->clientTick();
    // The held step advances nothing and returns no events, even with fire set; its turret step
    // and shot are kept for the next step.
    EXPECT_TRUE(client->step(control(0.2f, 0.1f, true), 0.3).empty());
    EXPECT_EQ(client->clientTick(), held);
    client->step(control(0.6f, 0.2f, false), 0.3);
    const auto packets = transport->takeCommandPackets();
    const auto& commands = packets.back().commands;
    ASSERT_FALSE(commands.empty());
    EXPECT_EQ(commands.back().tick, held);
    // The merged command takes the later throttle, the sum of both turret steps and the earlier
    // shot.
    TankCommand merged = CommandQuantizer::quantize(control(0.6f, 0.2f, false));
    merged.turretDelta = 0.1f + 0.2f;
    merged.fire = true;
    EXPECT_EQ(commands.back().command, merged);

    while (client->clientTick() < 62) {
        client->step(control(0.5f), 0.35);
    }
    world.tick = 60;
    receive(world, 0.4, 58);  // margin -1: one extra tick
    const std::uint32_t before = client->clientTick();
    client->step(control(0.6f, 0.3f, true), 0.5);
    // 58 - (60 - 1) = -1, so this one step advances two ticks.
    EXPECT_EQ(client->clientTick(), before + 2);
    const auto doubled = transport->takeCommandPackets().back().commands;
    ASSERT_EQ(doubled.size(), 3u);
    EXPECT_EQ(doubled[1].tick, before);
    // The step's command sits on the first tick with its turret step; the added tick repeats it
    // with no turret step but keeps fire.
    EXPECT_EQ(doubled[1].command.turretDelta, 0.3f);
    EXPECT_EQ(doubled[2].tick, before + 1);
    EXPECT_EQ(doubled[2].command.turretDelta, 0.0f);
    EXPECT_TRUE(doubled[2].command.fire);
}

TEST_F(ClientSessionTest, ReconciliationReplaysTheRightCommandsOnceTheHistoryHasWrapped) {
    join();
    // 70 steps without a snapshot: the history of 64 has wrapped and forgotten ticks 2 to 7.
    CommandBuffer sent;
    CommandPacket lastPacket;
    for (int i = 0; i < 70; ++i) {
        client->step(
            control(i % 3 == 0 ? 1.0f : -0.4f, 0.01f * static_cast<float>(i % 5), i % 11 == 0),
            0.2);
        // Packets carry only the newest three commands, so every tick is gathered from all of them
        // to know what the host would hold.
        for (const auto& packet : transport->takeCommandPackets()) {
            for (const auto& timed : packet.commands) {
                sent.store(timed);
            }
            lastPacket = packet;
        }
    }
    ASSERT_EQ(client->clientTick(), 72u);
    std::vector<std::uint32_t> newest;
    for (const auto& timed : lastPacket.commands) {
        newest.push_back(timed.tick);
    }
    // Ticks 69 to 71: with the client at 72, the last step used 71.
    EXPECT_EQ(newest, (std::vector<std::uint32_t>{69, 70, 71}));

    World snapshot = hostWorld;
    snapshot.tick = 10;
    // A snapshot at tick 10 forces a replay of ticks 10 to 71, all still within the 64-tick
    // history even though 2 to 7 are gone.
    receive(snapshot, 0.3, 12);
    // What the host plays from tick 10 with the same commands.
    CommandBuffer replay;
    for (const auto& timed : sent.entries) {
        if (timed.tick >= 10) {
            replay.store(timed);
        }
    }
    World expected = snapshot;
    // The host's view from tick 10 with the same commands, run on to the client's tick 72.
    while (expected.tick != 72) {
        expected.step({{ownTank, replay.command(static_cast<std::uint32_t>(expected.tick))}});
    }
    EXPECT_EQ(drawnOwnTank(0.3, 1.0f), *expected.tank(ownTank));
}

// --- Snapshots, events and drawing -------------------------------------------------------------

TEST_F(ClientSessionTest, EventsAreTakenOnceAcrossRepeatingSnapshotsAndRoundsDropStaleOnes) {
    join();
    // Each expiry uses its own tick as the shell id, so duplicates are easy to spot.
    auto expired = [](std::uint32_t tick) {
        return TimedEvent{tick, WorldEvent::ShellExpired{ShellID{tick}}};
    };
    World world = hostWorld;
    world.tick = 30;
    // The first snapshot, at tick 30, brings the events at 25 and 29.
    receive(world, 0.2, 29, {expired(25), expired(29)});
    std::vector<TimedEvent> repeated;
    for (std::uint32_t tick = 25; tick <= 32; ++tick) {
        repeated.push_back(expired(tick));
    }
    repeated.push_back(TimedEvent{32, WorldEvent::ShellFired{ShellID{50}, ownTank}});
    repeated.push_back(TimedEvent{32, WorldEvent::ShellFired{ShellID{51}, TankID{0}}});
    world.tick = 33;
    // The second repeats 25 and 29, which are not taken again, adds 30 to 32, and includes a shot
    // by the client's own tank, which is left out because own shots come from prediction.
    receive(world, 0.25, 32, repeated);
    world.tick = 33;
    receive(world, 0.26, 32, {expired(33)});  // not newer: dropped
    const auto taken = client->takeEvents();
    std::vector<WorldEvent> expected{
        WorldEvent::ShellExpired{ShellID{25}}, WorldEvent::ShellExpired{ShellID{29}},
        WorldEvent::ShellExpired{ShellID{30}}, WorldEvent::ShellExpired{ShellID{31}},
        WorldEvent::ShellExpired{ShellID{32}}, WorldEvent::ShellFired{ShellID{51}, TankID{0}}};
    EXPECT_EQ(taken, expected);
    EXPECT_TRUE(client->takeEvents().empty());

    world.tick = 36;
    receive(world, 0.3, 35, {expired(34)});
    world.tick = 39;
    world.round = 2;
    events.clear();
    receive(world, 0.35, 38, {expired(38)});
    // The new round raises RoundStarted and drops the event at 34, which came before the round
    // change and was never taken, so only 38 remains.
    EXPECT_EQ(events, std::vector<ClientSession::Event>{ClientSession::RoundStarted{2}});
    EXPECT_EQ(client->takeEvents(), std::vector<WorldEvent>{WorldEvent::ShellExpired{ShellID{38}}});
}

TEST_F(ClientSessionTest, TheNinthBufferedSnapshotPushesOutTheOldest) {
    join();  // the grant's snapshot, tick 0, is the first one buffered
    const Tank other = *hostWorld.tank(TankID{0});
    const auto hostAt = [&](std::uint32_t tick) {
        World world = hostWorld;
        world.tick = tick;
        Tank moved = other;
        moved.position = other.position + Vec2{0.1f * static_cast<float>(tick), 0.0f};
        world.replaceTank(moved);
        return world;
    };
    // Ticks 3 to 21 in steps of three add seven more, eight in all; the other tank moves 0.1 along
    // x per tick.
    for (std::uint32_t tick = 3; tick <= 21; tick += 3) {
        receive(hostAt(tick), 0.5, tick);
    }
    client->interpolationDelayTicks = 19.5;  // the render tick, 1.5, lies between ticks 0 and 3
    auto drawn = client->renderWorld(0.5, 1.0f);
    ASSERT_TRUE(drawn);
    // Halfway from tick 0 to tick 3, the other tank sits 0.15 past its start.
    EXPECT_NEAR(drawn->tank(TankID{0})->position.x, other.position.x + 0.15f, 1e-4f)
        << "eight buffered: blended between ticks 0 and 3";

    // The ninth snapshot pushes out tick 0, leaving tick 3 as the oldest.
    receive(hostAt(24), 0.5, 24);
    drawn = client->renderWorld(0.5, 1.0f);  // the render tick slides to 1.65
    ASSERT_TRUE(drawn);
    EXPECT_EQ(drawn->tank(TankID{0})->position, hostAt(24).tank(TankID{0})->position)
        << "tick 0 is gone, so the render tick lies before the oldest and the newest is drawn";
}

TEST_F(ClientSessionTest, OwnShotsComeFromThePredictionAtOnce) {
    join();
    // A step with fire returns the shell event from the prediction straight away, without waiting
    // for a snapshot.
    const auto fired = client->step(control(0.0f, 0.0f, true), 0.2);
    ASSERT_EQ(fired.size(), 1u);
    const auto* shot = fired[0].as<WorldEvent::ShellFired>();
    ASSERT_NE(shot, nullptr);
    EXPECT_EQ(shot->by, ownTank);
}

TEST_F(ClientSessionTest, DrawingBlendsTheOwnTankAndShowsOthersFromTheSnapshots) {
    EXPECT_FALSE(client->renderWorld(0.0, 1.0f).has_value()) << "nothing before the grant";
    join();
    for (int i = 0; i < 10; ++i) {
        client->step(control(1.0f), 0.2);
    }
    // Alpha moves the own tank along a line between two predicted positions; the midpoint checks
    // show the blend is linear in both axes.
    const Tank before = drawnOwnTank(0.2, 0.0f);
    const Tank after = drawnOwnTank(0.2, 1.0f);
    const Tank middle = drawnOwnTank(0.2, 0.5f);
    EXPECT_NE(before.position, after.position);
    EXPECT_FLOAT_EQ(middle.position.x,
                    before.position.x + (after.position.x - before.position.x) * 0.5f);
    EXPECT_FLOAT_EQ(middle.position.y,
                    before.position.y + (after.position.y - before.position.y) * 0.5f);

    // With the render clock below the oldest snapshot the newest is drawn.
    World moved = hostWorld;
    moved.tick = 3;
    Tank other = *moved.tank(TankID{0});
    other.position = other.position + Vec2{3.0f, 0.0f};
    moved.replaceTank(other);
    receive(moved, 0.25, 3);
    const auto drawn = client->renderWorld(0.25, 1.0f);
    ASSERT_TRUE(drawn);
    // Tank 0 is drawn exactly where the tick-3 snapshot put it, with no blending.
    EXPECT_EQ(drawn->tank(TankID{0})->position, other.position);
}

}  // namespace
}  // namespace rf
