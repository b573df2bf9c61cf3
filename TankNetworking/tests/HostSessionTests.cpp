/*
 * Drives a HostSession over an in-memory network with a manual scheduler, acting as raw peers that
 * send and read session messages and command datagrams directly. The fixture builds a fresh
 * transport and host for each test or table row, records every event the host raises, and keeps
 * its own World, which admit grows tank by tank before each accept. Time moves only through at(),
 * which delivers, fires scheduled work, updates the host and delivers again, so deadlines can be
 * checked at exact times. The tests cover start and stop, the join handshake and roster, name
 * cleaning, time-outs, tokens, re-entrant owners, command buffers and snapshot sending.
 */
#include <algorithm>

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "SessionTestSupport.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Transport/TransportError.hpp"
#include "TankNetworking/Wire/ByteWriter.hpp"
#include "TankNetworking/Wire/CommandQuantizer.hpp"
#include "TankNetworking/Wire/WireError.hpp"

namespace rf {
namespace {

using testing::decodeAll;
using testing::makeWorld;
using testing::only;
using testing::player;
using testing::RawPeer;
using Kind = Player::Kind;
using Msg = SessionMessage;

// Matches a whole line of the network category, not a substring.
bool logged(const LogCapture& log, const std::string& line) {
    const auto lines = log.messages("network");
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

class HostSessionTest : public ::testing::Test {
protected:
    // Session id 77 comes back later in grants and in the advertisement.
    void SetUp() override { makeHost(HostSession::Configuration("Hosty", std::nullopt, true, 77)); }

    // Builds a new transport on the current network and a host on it, routing every event into
    // events; calling it again replaces the host but keeps the network, the scheduler and the
    // events already recorded.
    void makeHost(HostSession::Configuration configuration, HostSession::RandomSource random = {}) {
        hostTransport = std::static_pointer_cast<MemoryHostTransport>(network->makeHost());
        host = std::make_unique<HostSession>(std::move(configuration), hostTransport, scheduler,
                                             std::move(random));
        host->onEvent = [this](const HostSession::Event& event) { events.push_back(event); };
    }

    // A fresh network, clock and host, for each row of a table of cases.
    void reset(HostSession::Configuration configuration = HostSession::Configuration("Hosty",
                                                                                     std::nullopt,
                                                                                     true, 77)) {
        // The old host goes first, before the network and scheduler it uses are replaced.
        host.reset();
        network = MemoryNetwork::make(7, {});
        scheduler = std::make_shared<ManualScheduler>();
        events.clear();
        world = makeWorld(1);
        now = 0.0;
        makeHost(std::move(configuration));
    }

    // Replaces the SetUp host with one allowing maxPlayers seats, then starts it.
    void startWithSeats(std::int64_t maxPlayers) {
        HostSession::Configuration configuration("Hosty", std::nullopt, true, 77);
        configuration.maxPlayers = maxPlayers;
        makeHost(configuration);
        startHost();
    }

    void startHost() {
        // Every started host has itself as tank 0 before any peer joins.
        host->start();
        ASSERT_TRUE(host->setLocalPlayers({player(0, "Hosty", Kind::host)}));
    }

    // One frame at time `t`: what peers sent arrives, the host updates, and what it sent
    // arrives too.
    void at(double t) {
        now = t;
        network->deliver(t);
        scheduler->advance(t);
        host->update(t);
        // The second delivery lets a test read the host's replies as soon as at() returns.
        network->deliver(t);
    }

    RawPeer connect() {
        // Connects to the memory endpoint named after the host; nothing is exchanged until the
        // next delivery.
        RawPeer peer{network->makeClient(SessionEndpoint::memory("Hosty"))};
        peer.transport->connect();
        return peer;
    }

    // Hello, one frame at the current time, then the reply read into the peer's inbox, which
    // leaves a pending request if the host takes it.
    RawPeer pendingPeer(const std::string& name) {
        RawPeer peer = connect();
        peer.say(Msg::Hello{name});
        at(now);
        peer.read();
        return peer;
    }

    std::int64_t lastRequestID() const {
        // Scans newest first, so it returns the id of the latest JoinRequested; with none it
        // records a failure and returns 0.
        for (auto it = events.rbegin(); it != events.rend(); ++it) {
            if (const auto* requested = std::get_if<HostSession::JoinRequested>(&*it)) {
                return requested->request.id;
            }
        }
        ADD_FAILURE() << "no join request";
        return 0;
    }

    // Accepts the newest request as the next free tank and returns its grant.
    JoinGrant admit(RawPeer& peer, std::optional<std::int64_t> requestID = std::nullopt) {
        // The fixture's world must already hold the new tank, with its id as its team, before
        // accept checks it against the roster.
        const TankID id = *world.availableTankID();
        EXPECT_TRUE(world.addTank(id, id.rawValue));
        EXPECT_TRUE(host->accept(requestID.value_or(lastRequestID()), id, id.rawValue, world));
        network->deliver(now);
        peer.read();
        const auto grant = peer.grant();
        EXPECT_TRUE(grant.has_value());
        // Opening the datagram channel to the granted port lets the peer send commands and receive
        // snapshots; without a grant it uses port 0 and returns an empty JoinGrant.
        peer.transport->openDatagramChannel(grant ? grant->udpPort : 0);
        return grant.value_or(JoinGrant{});
    }

    template <typename E>
    std::vector<E> eventsOf() const {
        // Collects every recorded event of type E, oldest first.
        std::vector<E> found;
        for (const auto& event : events) {
            if (const auto* value = std::get_if<E>(&event)) {
                found.push_back(*value);
            }
        }
        return found;
    }

    // The starting network uses seed 7 and default conditions, as reset recreates it.
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(7, {});
    std::shared_ptr<ManualScheduler> scheduler = std::make_shared<ManualScheduler>();
    // Kept as MemoryHostTransport so tests can read the current advertisement.
    std::shared_ptr<MemoryHostTransport> hostTransport;
    std::unique_ptr<HostSession> host;
    std::vector<HostSession::Event> events;
    double now = 0.0;
    // The test's own world: accept receives it, and grants carry its snapshot.
    World world = makeWorld(1);
};

// --- Lifecycle -----------------------------------------------------------------------------

TEST_F(HostSessionTest, StartRefusesPlayerLimitsOutsideOneToThirtyTwo) {
    struct Case {
        std::int64_t maxPlayers;
        bool starts;
    };
    // Zero and 33 are refused with a TransportError and leave nothing listening; 1 and 32 start,
    // and the memory network gives port 1.
    for (const Case& c : {Case{0, false}, Case{1, true}, Case{32, true}, Case{33, false}}) {
        SCOPED_TRACE(c.maxPlayers);
        HostSession::Configuration configuration("Hosty", std::nullopt, true, 77);
        configuration.maxPlayers = c.maxPlayers;
        reset(configuration);
        if (c.starts) {
            host->start();
            EXPECT_TRUE(host->isRunning());
            EXPECT_EQ(host->listeningPort(), std::optional<std::uint16_t>(1));
            host->stop("done");
        } else {
            try {
                host->start();
                ADD_FAILURE() << "started";
            } catch (const TransportError& error) {
                EXPECT_EQ(error.text(), "Player count exceeds the supported snapshot capacity");
            }
            EXPECT_FALSE(host->isRunning());
            EXPECT_EQ(host->listeningPort(), std::nullopt) << "nothing listens";
        }
    }
}

TEST_F(HostSessionTest, ConfigurationCutsTheHostNameToTwentyFourCharacters) {
    // 26 letters come out as 24, and maxPlayers is 10 when the configuration does not set it.
    const HostSession::Configuration configuration("ABCDEFGHIJKLMNOPQRSTUVWXYZ", 4000, false, 9);
    EXPECT_EQ(configuration.hostName, "ABCDEFGHIJKLMNOPQRSTUVWX");
    EXPECT_EQ(configuration.maxPlayers, 10);
    EXPECT_EQ(configuration.port, std::optional<std::uint16_t>(4000));
}

TEST_F(HostSessionTest, StartAdvertisesTheMatchAndEveryRosterChangeUpdatesIt) {
    startHost();
    auto advertised = hostTransport->currentAdvertisement();
    ASSERT_TRUE(advertised);
    // At start the player count is 1, the host alone; it rises to 2 only once the request is
    // accepted.
    EXPECT_EQ(*advertised, (Advertisement{"Hosty", 77, 1, 10, std::nullopt}));

    RawPeer peer = pendingPeer("Guest");
    EXPECT_EQ(hostTransport->currentAdvertisement()->players, 1)
        << "a pending request is not a player";
    admit(peer);
    EXPECT_EQ(hostTransport->currentAdvertisement()->players, 2);
}

TEST_F(HostSessionTest, UpdateBeforeStartAndAfterStopDoesNothing) {
    RawPeer early = connect();  // refused by the network: nobody listens yet
    host->update(3.0);
    EXPECT_TRUE(events.empty());

    startHost();
    host->stop("bye");
    RawPeer late = connect();
    host->update(4.0);
    EXPECT_FALSE(host->hasJoinedClients());
    EXPECT_TRUE(late.transport->linkState().isFailed()) << "no listener after the stop";
}

TEST_F(HostSessionTest, StopTellsEveryPeerAndClosesTheirStreamsAThirdOfASecondLater) {
    startHost();
    RawPeer handshaking = connect();
    RawPeer pending = pendingPeer("Waits");
    RawPeer joined = pendingPeer("Plays");
    admit(joined);
    at(1.0);

    // Every peer, whether handshaking, pending or joined, gets SessionEnded with the reason while
    // its stream stays open.
    host->stop("Host left");
    EXPECT_FALSE(host->isRunning());
    network->deliver(1.0);
    for (RawPeer* peer : {&handshaking, &pending, &joined}) {
        const auto ended = only<Msg::SessionEnded>(peer->read());
        ASSERT_EQ(ended.size(), 1u);
        EXPECT_EQ(ended[0].reason, "Host left");
        EXPECT_TRUE(peer->transport->linkState().isReady());
    }
    EXPECT_TRUE(eventsOf<HostSession::PlayerLeft>().empty()) << "a stop raises no events";

    // Streams close at 1.3, a third of a second after the stop at 1.0, so at 1.29 they are still
    // open.
    scheduler->advance(1.29);
    network->deliver(1.29);
    EXPECT_TRUE(joined.transport->linkState().isReady());
    scheduler->advance(1.3);
    network->deliver(1.3);
    for (RawPeer* peer : {&handshaking, &pending, &joined}) {
        EXPECT_TRUE(peer->transport->linkState().isClosed());
    }

    // Already stopped: no second SessionEnded reaches the peers.
    host->stop("again");
    network->deliver(2.0);
    EXPECT_TRUE(joined.read().empty()) << "a second stop does nothing";
}

// --- Handshake, admission and roster ---------------------------------------------------------

TEST_F(HostSessionTest, HelloBecomesARequestThatAcceptingTurnsIntoAGrantAndARoster) {
    startHost();
    // Surrounding spaces are trimmed, so the request is named Alice; request ids start at 1.
    RawPeer first = pendingPeer("  Alice  ");
    const auto pending = only<Msg::JoinPending>(first.inbox);
    ASSERT_EQ(pending.size(), 1u);
    EXPECT_EQ(pending[0].hostName, "Hosty");
    ASSERT_EQ(eventsOf<HostSession::JoinRequested>().size(), 1u);
    EXPECT_EQ(eventsOf<HostSession::JoinRequested>()[0].request,
              (HostSession::JoinRequest{1, "Alice"}));
    EXPECT_EQ(host->pendingJoinRequests(), (std::vector<HostSession::JoinRequest>{{1, "Alice"}}));

    // The first remote gets tank 1 on team 1, a nonzero token, the memory datagram port 1 and the
    // world the fixture grew.
    const JoinGrant grant = admit(first);
    EXPECT_EQ(grant.tankID, TankID{1});
    EXPECT_EQ(grant.team, 1);
    EXPECT_NE(grant.token, 0u);
    EXPECT_EQ(grant.udpPort, 1);
    EXPECT_EQ(grant.sessionID, 77u);
    EXPECT_EQ(grant.hostName, "Hosty");
    EXPECT_EQ(grant.snapshot, world.snapshot());
    const Roster both({player(0, "Hosty", Kind::host), player(1, "Alice", Kind::remote)});
    EXPECT_EQ(grant.roster, both);
    EXPECT_EQ(host->roster(), both);
    EXPECT_TRUE(host->hasJoinedClients());
    EXPECT_EQ(host->remotePlayers(), std::vector<Player>{player(1, "Alice", Kind::remote)});
    EXPECT_EQ(eventsOf<HostSession::PlayerJoined>(),
              std::vector<HostSession::PlayerJoined>{{player(1, "Alice", Kind::remote)}});
    EXPECT_TRUE(host->pendingJoinRequests().empty());

    // The second player's grant goes out before the others hear of the new roster.
    RawPeer second = pendingPeer("Bob");
    EXPECT_EQ(lastRequestID(), 2);
    admit(second);
    const auto rosters = only<Msg::RosterUpdate>(first.read());
    ASSERT_EQ(rosters.size(), 1u);
    EXPECT_EQ(rosters[0].roster.players.size(), 3u);
    EXPECT_TRUE(only<Msg::RosterUpdate>(second.inbox).empty()) << "the grant carries its roster";
}

TEST_F(HostSessionTest, RefusalsAnswerWithTheirReasonAndCloseAfterTheGraceSecond) {
    struct Case {
        const char* name;
        Bytes message;
        std::string reason;
    };
    // A message written by hand with other values, which the host refuses as another game version,
    // as the log line below records.
    ByteWriter otherVersion;
    otherVersion.write(std::uint16_t{18002});
    otherVersion.write(std::uint8_t{1});
    otherVersion.write(std::uint8_t{1});
    otherVersion.write(std::string_view("Old"));
    // A valid Leave with one extra byte fails to decode and is refused as a bad message.
    Bytes garbage = WireCodec::encode(Msg::Leave{});
    garbage.push_back(0);  // trailing byte

    for (const Case& c :
         {Case{"version", Bytes(otherVersion.bytes().begin(), otherVersion.bytes().end()),
               "Different game version"},
          Case{"garbage", garbage, "Bad message"}}) {
        SCOPED_TRACE(c.name);
        // A fresh host for each row, so the refusals and timers of one row do not reach the next.
        reset();
        startHost();
        LogCapture log;
        RawPeer peer = connect();
        peer.sayBytes(c.message);
        at(10.0);
        const auto refused = only<Msg::Refused>(peer.read());
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_EQ(refused[0].reason, c.reason);
        EXPECT_TRUE(events.empty()) << "a handshaking peer has no request to withdraw";
        if (c.reason == "Different game version") {
            EXPECT_TRUE(logged(log, "Refusing peer with protocol 1"));
        } else {
            EXPECT_TRUE(logged(log, "Bad session message: WireError.malformed"));
        }
        // Refused at 10.0, the stream stays open until exactly one second later.
        at(10.999);
        EXPECT_TRUE(peer.transport->linkState().isReady()) << "kept until the deadline";
        at(11.0);
        EXPECT_TRUE(peer.transport->linkState().isClosed());
        host->stop("done");
    }
}

TEST_F(HostSessionTest, AFullMatchRefusesHellosWithoutSpendingARequestID) {
    startWithSeats(2);
    RawPeer first = pendingPeer("One");
    admit(first);

    // With two seats, the host and One fill the match, so Two is refused at once and no request is
    // made.
    RawPeer refused = pendingPeer("Two");
    const auto refusals = only<Msg::Refused>(refused.inbox);
    ASSERT_EQ(refusals.size(), 1u);
    EXPECT_EQ(refusals[0].reason, "The game is full");

    // Bots do not count: with only bots beside the host there is room again.
    ASSERT_TRUE(
        host->setLocalPlayers({player(0, "Hosty", Kind::host), player(2, "Bot", Kind::bot)}));
    host->kick(TankID{1}, "Make room");
    RawPeer third = pendingPeer("Three");
    EXPECT_EQ(lastRequestID(), 2) << "the refused hello took no id";
}

TEST_F(HostSessionTest, TwoPendingRequestsForTheLastSeatDeclineTheSecondAccept) {
    startWithSeats(2);
    RawPeer first = pendingPeer("One");
    RawPeer second = pendingPeer("Two");
    // Both requests were made with only the host in the match; the first accept fills the last
    // seat.
    world.addTank(TankID{1}, 1);
    ASSERT_TRUE(host->accept(1, TankID{1}, 1, world));
    World crowded = world;
    crowded.addTank(TankID{2}, 2);
    // The second accept fails, the peer is declined as full and the request is withdrawn, so a
    // retry with the same id fails too.
    EXPECT_FALSE(host->accept(2, TankID{2}, 2, crowded));
    network->deliver(now);
    const auto declined = only<Msg::JoinDeclined>(second.read());
    ASSERT_EQ(declined.size(), 1u);
    EXPECT_EQ(declined[0].reason, "The game is full");
    EXPECT_EQ(eventsOf<HostSession::JoinWithdrawn>(), std::vector<HostSession::JoinWithdrawn>{{2}});
    EXPECT_FALSE(host->accept(2, TankID{2}, 2, crowded)) << "no longer pending";
}

TEST_F(HostSessionTest, AcceptDeclinesWhenTheWorldAndTheRosterDisagree) {
    struct Case {
        const char* name;
        std::function<World(World)> shape;
    };
    // Each row gives accept a world that does not match the roster it would make: no tank 1, an
    // extra tank 5 that no player owns, or tank 1 on team 3 instead of 1.
    const Case cases[] = {
        {"new tank missing", [](World w) { return w; }},
        {"tank without a player",
         [](World w) {
             w.addTank(TankID{1}, 1);
             w.addTank(TankID{5}, 5);
             return w;
         }},
        {"wrong team",
         [](World w) {
             w.addTank(TankID{1}, 3);
             return w;
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        startHost();
        RawPeer peer = pendingPeer("Guest");
        const std::vector<Player> replacement{player(0, "Renamed", Kind::host)};
        // A replacement local list is passed too; the roster check below shows it is not applied
        // when accept fails.
        EXPECT_FALSE(host->accept(lastRequestID(), TankID{1}, 1, c.shape(world), replacement));
        network->deliver(now);
        const auto declined = only<Msg::JoinDeclined>(peer.read());
        ASSERT_EQ(declined.size(), 1u);
        EXPECT_EQ(declined[0].reason, "Unable to assign the player");
        EXPECT_EQ(eventsOf<HostSession::JoinWithdrawn>().size(), 1u);
        EXPECT_EQ(host->roster(), Roster({player(0, "Hosty", Kind::host)}))
            << "local players unchanged";
        host->stop("done");
    }
}

TEST_F(HostSessionTest, AcceptWithLocalPlayersReplacesThemOnSuccess) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    World withBot = world;
    withBot.addTank(TankID{1}, 1);
    withBot.addTank(TankID{2}, 2);
    const std::vector<Player> locals{player(0, "Hosty", Kind::host), player(1, "Bot", Kind::bot)};
    // Tank 1 goes to the bot in the new local list, so the guest takes tank 2, and the roster
    // lists the new locals before the guest.
    ASSERT_TRUE(host->accept(lastRequestID(), TankID{2}, 2, withBot, locals));
    EXPECT_EQ(host->roster(), Roster({locals[0], locals[1], player(2, "Guest", Kind::remote)}));
}

TEST_F(HostSessionTest, DeclineAndKickTellThePeerAndTheOwner) {
    startHost();
    RawPeer declined = pendingPeer("Nope");
    // Decline answers with the given reason and withdraws request 1.
    host->decline(lastRequestID(), "The host declined");
    network->deliver(now);
    EXPECT_EQ(only<Msg::JoinDeclined>(declined.read()),
              std::vector<Msg::JoinDeclined>{{"The host declined"}});
    EXPECT_EQ(eventsOf<HostSession::JoinWithdrawn>(), std::vector<HostSession::JoinWithdrawn>{{1}});
    host->decline(1, "twice");  // no longer pending: nothing happens
    EXPECT_EQ(eventsOf<HostSession::JoinWithdrawn>().size(), 1u);

    RawPeer kicked = pendingPeer("Rude");
    admit(kicked);
    // Kick sends its reason to the peer while the PlayerLeft event says kicked; a second kick of
    // the same tank raises nothing.
    host->kick(TankID{1}, "Be nice");
    network->deliver(now);
    EXPECT_EQ(only<Msg::Kick>(kicked.read()), std::vector<Msg::Kick>{{"Be nice"}});
    EXPECT_EQ(eventsOf<HostSession::PlayerLeft>(),
              (std::vector<HostSession::PlayerLeft>{{player(1, "Rude", Kind::remote), "kicked"}}));
    EXPECT_EQ(host->roster(), Roster({player(0, "Hosty", Kind::host)}));
    host->kick(TankID{1}, "again");
    EXPECT_EQ(eventsOf<HostSession::PlayerLeft>().size(), 1u);
}

TEST_F(HostSessionTest, SetLocalPlayersKeepsTheTotalWithinThirtyTwo) {
    startHost();
    std::vector<RawPeer> peers;
    for (int i = 0; i < 3; ++i) {
        peers.push_back(pendingPeer("P" + std::to_string(i)));
        admit(peers.back());
    }
    const Roster before = host->roster();
    std::vector<Player> locals;
    // Thirty bots, ids 10 to 39, plus three remotes make 33, one past the limit, so the call fails
    // and the roster stays as it was.
    for (std::int64_t id = 10; id < 40; ++id) {
        locals.push_back(player(id, "Bot", Kind::bot));
    }
    EXPECT_FALSE(host->setLocalPlayers(locals));
    EXPECT_EQ(host->roster(), before);

    // Twenty-nine bots and three remotes make exactly 32, which is accepted.
    locals.pop_back();
    // Drains the earlier roster updates, so only the one from this call is counted.
    peers[0].read();
    EXPECT_TRUE(host->setLocalPlayers(locals));
    network->deliver(now);
    const auto rosters = only<Msg::RosterUpdate>(peers[0].read());
    ASSERT_EQ(rosters.size(), 1u);
    EXPECT_EQ(rosters[0].roster.players.size(), 32u);
}

// A hello's name is admitted as the name rule makes it: whatever a peer sends, the cards, the
// roster and the other players never get its line breaks, controls or reordering marks.
TEST_F(HostSessionTest, AHellosNameIsAdmittedCleaned) {
    startHost();
    struct Case {
        std::string sent;
        std::string admitted;
    };
    // Blank names become PLAYER; line breaks, control characters and direction marks are removed;
    // names are cut to 24 characters.
    const Case cases[] = {
        {"   ", "PLAYER"},
        {"AB\nCD", "ABCD"},
        {"\u202EnnA\x07", "nnA"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", "ABCDEFGHIJKLMNOPQRSTUVWX"},
    };
    for (const Case& c : cases) {
        // Each row adds one more pending request, so the newest entry is this row's.
        RawPeer peer = pendingPeer(c.sent);
        ASSERT_FALSE(host->pendingJoinRequests().empty());
        EXPECT_EQ(host->pendingJoinRequests().back().playerName, c.admitted) << c.sent;
    }
}

// --- Messages and time-outs ----------------------------------------------------------------

TEST_F(HostSessionTest, PingsAreAnsweredInAnyStateButOnlyHelloCountsWhileHandshaking) {
    startHost();
    RawPeer peer = connect();
    at(0.0);  // accepted here: the hello limit runs from this update
    peer.say(Msg::Ping{1234});
    // Answered while handshaking, the ping does not stop the hello clock that started at 0.
    at(9.0);
    EXPECT_EQ(only<Msg::Pong>(peer.read()), std::vector<Msg::Pong>{{1234}});
    at(10.0);
    EXPECT_TRUE(peer.transport->linkState().isReady()) << "exactly 10 s is not yet late";
    at(10.001);
    EXPECT_TRUE(peer.transport->linkState().isClosed()) << "pings do not replace the hello";
    EXPECT_TRUE(events.empty());
}

TEST_F(HostSessionTest, ARepeatedHelloIsDroppedAndDoesNotCountAsHearing) {
    startHost();
    RawPeer peer = pendingPeer("Once");  // at 0
    peer.say(Msg::Hello{"Twice"});
    // The second hello gets no reply and makes no new request.
    at(4.0);
    EXPECT_TRUE(peer.read().empty());
    EXPECT_EQ(eventsOf<HostSession::JoinRequested>().size(), 1u);
    // The pending silence limit runs five seconds from the first hello at 0; the repeat delivered
    // at 4 did not move it.
    at(5.0);
    EXPECT_TRUE(eventsOf<HostSession::JoinWithdrawn>().empty()) << "exactly 5 s of silence stays";
    at(5.001);
    EXPECT_EQ(eventsOf<HostSession::JoinWithdrawn>(), std::vector<HostSession::JoinWithdrawn>{{1}});
    EXPECT_TRUE(peer.transport->linkState().isClosed()) << "discarded at once";
}

TEST_F(HostSessionTest, JoinedPlayersLeaveForEveryReasonWithTheirOwnText) {
    struct Case {
        const char* name;
        std::function<void(RawPeer&, std::uint32_t token)> act;
        double checkAt;
        std::string reason;
        bool closedAtOnce;
    };
    // Rows: a Leave message, the peer closing its stream, a peer sending only command datagrams so
    // the stream falls silent, and a peer sending only pings so the datagram path falls silent.
    // The first three close at once; the last is sent a Kick and closed a second later.
    const Case cases[] = {
        {"leave", [](RawPeer& p, std::uint32_t) { p.say(Msg::Leave{}); }, 1.0, "left", true},
        {"stream closed", [](RawPeer& p, std::uint32_t) { p.transport->close(); }, 1.0,
         "disconnected", true},
        {"stream silent",
         [](RawPeer& p, std::uint32_t token) { p.sendCommands(token, 0, {}, 0.0); }, 5.001,
         "timed out", true},
        {"gameplay silent", [](RawPeer& p, std::uint32_t) { p.say(Msg::Ping{1}); }, 5.001,
         "gameplay timed out", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        startHost();
        RawPeer peer = pendingPeer("Guest");
        const JoinGrant grant = admit(peer);
        c.act(peer, grant.token);
        // Keep the stream alive where the case is about the gameplay path.
        for (double t = 1.0; t < c.checkAt; t += 1.0) {
            // A ping each second keeps the stream heard, leaving only the datagram path silent.
            if (std::string(c.name) == "gameplay silent") {
                peer.say(Msg::Ping{2});
            }
            at(t);
        }
        if (std::string(c.name) == "gameplay silent") {
            peer.say(Msg::Ping{3});
        }
        // 5.001 is just past five seconds of silence after the join at time 0.
        at(c.checkAt);
        EXPECT_EQ(
            eventsOf<HostSession::PlayerLeft>(),
            (std::vector<HostSession::PlayerLeft>{{player(1, "Guest", Kind::remote), c.reason}}));
        EXPECT_FALSE(host->hasJoinedClients());
        EXPECT_EQ(host->roster(), Roster({player(0, "Hosty", Kind::host)}));
        if (!c.closedAtOnce) {
            EXPECT_EQ(only<Msg::Kick>(peer.read()),
                      std::vector<Msg::Kick>{{"Lost gameplay connection to the host"}});
            EXPECT_TRUE(peer.transport->linkState().isReady()) << "kept until its deadline";
            peer.say(Msg::Ping{4});
            at(c.checkAt + 0.5);
            EXPECT_TRUE(only<Msg::Pong>(peer.read()).empty()) << "a closing client is not answered";
            // Closed one second after the gameplay time-out.
            at(c.checkAt + 1.0);
            EXPECT_TRUE(peer.transport->linkState().isClosed());
        }
        // A closing record that then fails raises nothing more.
        at(c.checkAt + 2.0);
        EXPECT_EQ(eventsOf<HostSession::PlayerLeft>().size(), 1u);
        host->stop("done");
    }
}

TEST_F(HostSessionTest, TokensAreDrawnAgainOnCollisionAndAreNeverZero) {
    // Draws are used in order: 0xFFFFFFFF is rejected and 4 gives A the token 5; B's 4 would give
    // 5 again, so another draw is taken, and its 0 gives 1; C's 9 gives 10. Each token is its draw
    // plus one.
    const std::vector<std::uint32_t> draws{0xFFFFFFFFu, 4u, 4u, 0u, 9u};
    std::size_t next = 0;
    makeHost(HostSession::Configuration("Hosty", std::nullopt, true, 77),
             [&] { return draws.at(next++); });
    startHost();
    std::vector<RawPeer> peers;
    std::vector<std::uint32_t> tokens;
    for (const char* name : {"A", "B", "C"}) {
        peers.push_back(pendingPeer(name));
        tokens.push_back(admit(peers.back()).token);
    }
    // The top value is rejected (no bias), 5 is taken once, and a draw of 0 gives 1.
    EXPECT_EQ(tokens, (std::vector<std::uint32_t>{5, 1, 10}));
}

TEST_F(HostSessionTest, RealTokensOfOneUpdateDiffer) {
    startHost();
    RawPeer a = connect();
    RawPeer b = connect();
    a.say(Msg::Hello{"A"});
    b.say(Msg::Hello{"B"});
    // Both hellos arrive before the first update after connecting, and both are handled in it.
    at(0.5);
    a.read();
    b.read();
    EXPECT_EQ(eventsOf<HostSession::JoinRequested>().size(), 2u)
        << "first messages handled in the accepting update";
    // Request ids are given here, since lastRequestID would pick B's request both times.
    const JoinGrant first = admit(a, 1);
    const JoinGrant second = admit(b, 2);
    EXPECT_NE(first.token, 0u);
    EXPECT_NE(second.token, 0u);
    EXPECT_NE(first.token, second.token);
}

// --- Owner re-entrancy ----------------------------------------------------------------------

TEST_F(HostSessionTest, OwnerMayReleaseTheSessionFromInsideAnyEvent) {
    // Released while handling the first of two hellos of one update.
    startHost();
    RawPeer a = connect();
    RawPeer b = connect();
    a.say(Msg::Hello{"A"});
    b.say(Msg::Hello{"B"});
    // Releases the owning pointer inside the first event; the update must return without touching
    // the released session.
    host->onEvent = [this](const HostSession::Event&) { host.reset(); };
    network->deliver(0.0);
    host->update(0.0);
    EXPECT_EQ(host, nullptr);

    // Released while several joined players time out in the same update.
    reset();
    startHost();
    RawPeer c = pendingPeer("C");
    admit(c);
    RawPeer d = pendingPeer("D");
    admit(d);
    int calls = 0;
    host->onEvent = [&](const HostSession::Event&) {
        ++calls;
        host.reset();
    };
    // At 6.0 both joined players are past five seconds of silence, yet calls stays 1: nothing is
    // raised after the release.
    host->update(6.0);
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(host, nullptr);
}

TEST_F(HostSessionTest, OwnerMayDeclineKickOrStopFromInsideEvents) {
    startHost();
    // Declines every request the moment it is made.
    host->onEvent = [this](const HostSession::Event& event) {
        events.push_back(event);
        if (const auto* requested = std::get_if<HostSession::JoinRequested>(&event)) {
            host->decline(requested->request.id, "The host declined");
        }
    };
    RawPeer a = pendingPeer("A");
    EXPECT_EQ(only<Msg::JoinDeclined>(a.inbox),
              std::vector<Msg::JoinDeclined>{{"The host declined"}});
    ASSERT_EQ(events.size(), 2u);
    EXPECT_TRUE(std::holds_alternative<HostSession::JoinWithdrawn>(events[1]));

    // Stops the session on the first request: the other hello of that update is not handled.
    host->onEvent = [this](const HostSession::Event& event) {
        events.push_back(event);
        // Stopping inside the first event: only one event is recorded, and C, whose hello came
        // second, gets SessionEnded and no JoinPending.
        host->stop("Changed my mind");
    };
    events.clear();
    RawPeer b = connect();
    RawPeer c = connect();
    b.say(Msg::Hello{"B"});
    c.say(Msg::Hello{"C"});
    at(1.0);
    EXPECT_EQ(events.size(), 1u);
    EXPECT_FALSE(host->isRunning());
    EXPECT_EQ(only<Msg::SessionEnded>(c.read()).size(), 1u);
    EXPECT_TRUE(only<Msg::JoinPending>(c.inbox).empty());
}

// --- Datagrams, command buffers and snapshots -------------------------------------------------

// As the wire carries it: the controls in 8-bit steps.
TankCommand forward(float throttle, bool fire = false) {
    // Throttle and fire go through CommandQuantizer, so expected values equal what the host
    // decodes from the wire.
    TankCommand command;
    command.throttle = throttle;
    command.fire = fire;
    return CommandQuantizer::quantize(command);
}

TEST_F(HostSessionTest, CommandPacketsFeedTheTankAndBadOnesAreDroppedWhole) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    const JoinGrant grant = admit(peer);
    const TankID tank = grant.tankID;
    // Before any datagram arrives, the joined tank is idle.
    EXPECT_EQ(host->commands(100), (TankCommands{{tank, TankCommand::idle}}));

    peer.sendCommands(grant.token, 101, {{105, forward(0.1f)}}, now);  // claims a future snapshot
    peer.sendCommands(grant.token, 100, {{105, forward(0.2f)}, {229, forward(0.3f)}},
                      now);                                                // beyond +128
    peer.sendCommands(grant.token + 1, 100, {{105, forward(0.4f)}}, now);  // nobody's token
    // All three packets are dropped whole, so tick 105, which each carries, stays idle.
    at(0.1);
    EXPECT_EQ(host->commands(105).at(tank), TankCommand::idle);

    // 228 is kept where 229 was refused.
    peer.sendCommands(grant.token, 100, {{106, forward(0.5f)}, {228, forward(0.6f)}}, now);
    at(0.2);
    EXPECT_EQ(host->commands(106).at(tank), forward(0.5f));
    EXPECT_EQ(host->commands(107).at(tank), forward(0.5f)) << "held until the next entry is due";

    // Into the owner's map: the player's entry is set and the bots' entries stay.
    TankCommands kept{{TankID{9}, forward(1.0f)}};
    host->commands(108, kept);
    EXPECT_EQ(kept, (TankCommands{{TankID{9}, forward(1.0f)}, {tank, forward(0.5f)}}));
}

TEST_F(HostSessionTest, ADuplicatedDatagramIsUsedOnce) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    const JoinGrant grant = admit(peer);
    // This header is taken first, so the packet built from it is older than the one sent next.
    const auto first = peer.acks.nextHeader(now);
    const CommandPacket older{DatagramHeader{grant.token, first.sequence, first.ack, first.ackBits},
                              0,
                              {{20, forward(0.1f)}}};
    peer.sendPacket(older);
    peer.sendCommands(grant.token, 0, {{20, forward(0.9f)}}, now);  // newer: replaces tick 20
    at(0.1);
    peer.sendPacket(older);  // the same bytes again
    at(0.2);
    // The replayed older bytes do not bring back 0.1.
    EXPECT_EQ(host->commands(20).at(grant.tankID), forward(0.9f));
}

TEST_F(HostSessionTest, ANewerDatagramOnAnotherFlowMovesThePathAndClosesTheOldOne) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    const JoinGrant grant = admit(peer);
    peer.sendCommands(grant.token, 0, {{10, forward(0.1f)}}, now);
    LogCapture log;
    at(0.1);
    // The first valid datagram binds the path, which is logged.
    EXPECT_TRUE(logged(log, "Datagram path established"));

    // The same player's datagrams now come from a new address.
    RawPeer moved = connect();
    at(0.2);
    moved.transport->openDatagramChannel(grant.udpPort);
    const auto stale = peer.acks.nextHeader(now);  // taken before the newer one below
    // Copying the acknowledgement state lets moved send a sequence newer than peer's last.
    moved.acks = peer.acks;
    moved.sendCommands(grant.token, 0, {{11, forward(0.2f)}}, now);
    at(0.3);
    // An older datagram on yet another flow is refused: the path stays where it is.
    RawPeer third = connect();
    at(0.35);
    third.transport->openDatagramChannel(grant.udpPort);
    // The stale header is older than moved's packet, so third's flow is refused.
    third.sendPacket(
        CommandPacket{DatagramHeader{grant.token, stale.sequence, stale.ack, stale.ackBits},
                      0,
                      {{12, forward(0.3f)}}});
    at(0.4);

    world.tick = 3;
    // Tick 3 is a snapshot tick; only the moved flow receives it.
    host->sendSnapshots(world, {}, now);
    network->deliver(now);
    EXPECT_TRUE(peer.snapshots().empty()) << "the old flow is closed";
    EXPECT_TRUE(third.snapshots().empty());
    EXPECT_EQ(moved.snapshots().size(), 1u);
    // Tick 12 from the refused packet is not applied; tick 11's command from moved is held.
    EXPECT_EQ(host->commands(12).at(grant.tankID), forward(0.2f));
}

TEST_F(HostSessionTest, SnapshotsGoOutEveryThirdTickToBoundPlayersWithRecentEvents) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    const JoinGrant grant = admit(peer);

    // Without a datagram path, even a snapshot tick sends nothing.
    world.tick = 3;
    host->sendSnapshots(world, {}, now);
    network->deliver(now);
    EXPECT_TRUE(peer.snapshots().empty()) << "no datagram path yet";

    // Entries for ticks 4 and 30: tick 30 is acknowledged as received long before it is applied.
    peer.sendCommands(grant.token, 0, {{4, forward(0.5f)}, {30, forward(0.7f)}}, now);
    at(0.01);
    std::vector<std::uint32_t> sentAt;
    std::vector<SnapshotPacket> received;
    for (std::uint64_t tick = 4; tick <= 12; ++tick) {
        // Consumes the command for the step from tick - 1, so the applied tick advances with the
        // world.
        host->commands(tick - 1);
        world.tick = tick;
        // Each step raises one expiry whose shell id equals the new tick.
        host->sendSnapshots(
            world, {WorldEvent::ShellExpired{ShellID{static_cast<std::int64_t>(tick)}}}, now);
        network->deliver(now);
        for (auto& snapshot : peer.snapshots()) {
            sentAt.push_back(static_cast<std::uint32_t>(snapshot.snapshot.tick));
            received.push_back(snapshot);
        }
    }
    // Only ticks divisible by three, among 4 to 12, send a snapshot.
    EXPECT_EQ(sentAt, (std::vector<std::uint32_t>{6, 9, 12}));
    const SnapshotPacket& last = received.back();
    EXPECT_EQ(last.header.token, grant.token);
    EXPECT_EQ(last.ackedCommandTick, 30u);
    // Applied stays 4: nothing is buffered between ticks 4 and 30, and 30 is not yet due.
    EXPECT_EQ(last.appliedCommandTick, 4u);
    // The newest 8 steps' events, each stamped with the tick its step started from.
    std::vector<std::uint32_t> stamps;
    for (const auto& timed : last.events) {
        stamps.push_back(timed.tick);
        // The step to tick t raised shell t and is stamped t - 1, hence id equals stamp plus one.
        EXPECT_EQ(timed.event, WorldEvent(WorldEvent::ShellExpired{ShellID{timed.tick + 1}}));
    }
    // Nine steps, ticks 4 to 12, raised events stamped 3 to 11; the oldest, 3, falls outside the
    // newest eight.
    EXPECT_EQ(stamps, (std::vector<std::uint32_t>{4, 5, 6, 7, 8, 9, 10, 11}));

    // A new round starts the history afresh.
    world.round = 2;
    world.tick = 15;
    host->sendSnapshots(world, {WorldEvent::ShellExpired{ShellID{99}}}, now);
    network->deliver(now);
    const auto fresh = peer.snapshots();
    ASSERT_EQ(fresh.size(), 1u);
    ASSERT_EQ(fresh[0].events.size(), 1u);
    // In round 2 only this step's event remains, stamped 14 for the step to 15.
    EXPECT_EQ(fresh[0].events[0].tick, 14u);
}

TEST_F(HostSessionTest, ASnapshotThatCannotBeEncodedIsLoggedPerPlayerAndCostsOnlyItsTick) {
    startHost();
    RawPeer first = pendingPeer("First");
    const JoinGrant firstGrant = admit(first);
    RawPeer second = pendingPeer("Second");
    const JoinGrant secondGrant = admit(second);
    first.sendCommands(firstGrant.token, 0, {{1, forward(0.5f)}}, now);
    second.sendCommands(secondGrant.token, 0, {{1, forward(0.5f)}}, now);
    // Both players send a datagram so both have a bound path before the snapshot tick.
    at(0.01);

    LogCapture log;
    World broken = world;
    broken.tick = 3;
    broken.tanks.emplace_back(TankID{300}, 300, Vec2{0.0f, 0.0f}, 0.0f, 3);  // no wire form
    host->sendSnapshots(broken, {}, now);
    network->deliver(now);
    EXPECT_TRUE(first.snapshots().empty());
    EXPECT_TRUE(second.snapshots().empty());
    const std::string line = "Unable to encode snapshot: " +
                             safeLogDescription(WireError::malformed("tank id out of range"));
    const auto lines = log.messages("network");
    // Encoding is attempted for each player, so the same error line appears twice.
    EXPECT_EQ(std::count(lines.begin(), lines.end(), line), 2);

    world.tick = 6;
    host->sendSnapshots(world, {}, now);
    network->deliver(now);
    for (RawPeer* peer : {&first, &second}) {
        const auto next = peer->snapshots();
        ASSERT_EQ(next.size(), 1u);
        EXPECT_EQ(next[0].header.sequence, 1u) << "the lost snapshot kept its sequence number";
    }
}

TEST_F(HostSessionTest, AQuietPlayersTankFallsBackToIdleAndItsBufferIsAcknowledgedAsApplied) {
    startHost();
    RawPeer peer = pendingPeer("Guest");
    const JoinGrant grant = admit(peer);
    peer.sendCommands(grant.token, 0, {{1, forward(0.5f)}, {2, forward(0.5f)}, {3, forward(0.5f)}},
                      now);
    // Entries for ticks 1 to 3, delivered at 1.0, when the host last hears a datagram.
    at(1.0);
    EXPECT_EQ(host->commands(1).at(grant.tankID), forward(0.5f));
    // The ping keeps the stream alive, so only the datagram path goes quiet.
    peer.say(Msg::Ping{1});
    at(1.25);
    EXPECT_EQ(host->commands(2).at(grant.tankID), forward(0.5f))
        << "exactly 0.25 s holds nothing yet";
    at(1.26);
    // Past 0.25 s without datagrams the tank falls back to idle, and the buffered entry for tick 3
    // is given up.
    EXPECT_EQ(host->commands(3).at(grant.tankID), TankCommand::idle);
    world.tick = 6;
    host->sendSnapshots(world, {}, now);
    network->deliver(now);
    const auto snapshots = peer.snapshots();
    ASSERT_EQ(snapshots.size(), 1u);
    // Both report 2, the last applied tick; the given-up entry for tick 3 no longer counts as
    // received.
    EXPECT_EQ(snapshots[0].ackedCommandTick, 2u);
    EXPECT_EQ(snapshots[0].appliedCommandTick, 2u);
}

}  // namespace
}  // namespace rf
