// Sessions over real loopback sockets against peers that misbehave: idle connections from
// a player's own address, a connection that never says hello, datagrams that must be
// dropped and counted, and a host whose first answer is none this version can read.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <asio/write.hpp>

#include "Logging/Log.hpp"
#include "NetworkTestSupport.hpp"
#include "SessionTestSupport.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Wire/WireFraming.hpp"

namespace rf::testing {
namespace {

using Msg = SessionMessage;

bool contains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// A host session on loopback that admits every join request as the next tank.
struct LoopbackHost : ::testing::Test {
    LoopbackHost() {
        waitUntil([&] {
            host.update(now);
            return host.datagramPort().has_value();
        });
    }

    // Updates the host until the condition holds or 5 seconds pass.
    bool updateUntil(const std::function<bool()>& condition) {
        return waitUntil([&] {
            host.update(now);
            return condition();
        });
    }

    // A player that said hello from 127.0.0.1 and was admitted.
    std::unique_ptr<RawPeer> joinedPlayer() {
        auto peer = std::make_unique<RawPeer>(connectedClient(factory, *transport));
        peer->say(Msg::Hello{"Player"});
        const bool joined = updateUntil([&] {
            peer->read();
            return peer->grant().has_value();
        });
        EXPECT_TRUE(joined);
        return peer;
    }

    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    std::shared_ptr<HostTransport> transport = factory.makeHost();
    HostedMatch match{transport, MatchRules::standard};
    HostSession& host = match.host;
    double now = 1.0;
    asio::io_context context;
};

TEST_F(LoopbackHost, AnAdmittedPlayerOutlastsIdleConnectionsFromItsAddress) {
    auto player = joinedPlayer();
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> idle;
    for (int i = 0; i < 5; ++i) {
        idle.push_back(connectFrom(context, loopback, *host.listeningPort()));
    }
    // The fifth idle connection pushes out the first; the player's is not a waiting one.
    ASSERT_TRUE(updateUntil([&] { return endedByHost(*idle[0]); }));
    for (int i = 1; i < 5; ++i) {
        EXPECT_FALSE(endedByHost(*idle[i])) << i;
    }
    EXPECT_TRUE(player->transport->linkState().isReady());
    EXPECT_TRUE(host.hasJoinedClients());
    EXPECT_EQ(match.playersLeft, 0);

    // Someone from another address still gets in.
    auto newcomer = connectFrom(context, "127.0.0.2", *host.listeningPort());
    newcomer->non_blocking(false);
    asio::write(*newcomer, asio::buffer(Framing::frame(WireCodec::encode(Msg::Hello{"New"}))));
    EXPECT_TRUE(updateUntil([&] { return host.roster().players.size() == 3; }));
}

TEST_F(LoopbackHost, AJoinerWaitingForTheHostOutlastsFloodsOfSilentConnectionsFromItsAddress) {
    match.autoAccept = false;
    ClientSession joiner(
        "Joiner", factory.makeClient(SessionEndpoint::hostPort(loopback, *host.listeningPort())));
    joiner.connect(now);
    const auto updateBoth = [&](const std::function<bool()>& condition) {
        return updateUntil([&] {
            joiner.update(now);
            return condition();
        });
    };
    ASSERT_TRUE(updateBoth([&] { return joiner.isWaitingForHost(); }));
    ASSERT_EQ(match.waitingRequests.size(), 1u);

    // Connections from the joiner's own address that never send a byte: 4, then 50 more.
    // Each one beyond the address's allowance pushes out the oldest silent one, never the
    // joiner, which has said hello and waits for the host's decision.
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> silent;
    for (const std::size_t flood : {4u, 50u}) {
        for (std::size_t i = 0; i < flood; ++i) {
            silent.push_back(connectFrom(context, loopback, *host.listeningPort()));
        }
        // Everything older than the newest three is pushed out: with the joiner they make
        // the address's four.
        const std::size_t kept = 3;
        ASSERT_TRUE(updateBoth([&] {
            return joiner.isFinished() || endedByHost(*silent[silent.size() - kept - 1]);
        })) << flood;
        EXPECT_TRUE(joiner.isWaitingForHost()) << joiner.state().logName() << " after " << flood;
        for (std::size_t i = silent.size() - kept; i < silent.size(); ++i) {
            EXPECT_FALSE(endedByHost(*silent[i])) << i;
        }
    }
    EXPECT_EQ(host.pendingJoinRequests().size(), 1u);

    ASSERT_TRUE(match.admit(match.waitingRequests.front()));
    EXPECT_TRUE(updateBoth([&] { return joiner.state() == ClientSession::State::joined(); }));
    EXPECT_TRUE(host.hasJoinedClients());
}

TEST_F(LoopbackHost, JoinersWaitingForTheHostBoundTheirAddressWithoutLosingTheirPlace) {
    match.autoAccept = false;
    LogCapture capture;
    std::vector<std::unique_ptr<ClientSession>> joiners;
    for (int i = 0; i < 4; ++i) {
        joiners.push_back(std::make_unique<ClientSession>(
            "Joiner",
            factory.makeClient(SessionEndpoint::hostPort(loopback, *host.listeningPort()))));
        joiners.back()->connect(now);
    }
    const auto updateAll = [&](const std::function<bool()>& condition) {
        return updateUntil([&] {
            for (auto& joiner : joiners) {
                joiner->update(now);
            }
            return condition();
        });
    };
    const auto allWaiting = [&] {
        return std::all_of(joiners.begin(), joiners.end(),
                           [](const auto& joiner) { return joiner->isWaitingForHost(); });
    };
    ASSERT_TRUE(updateAll(allWaiting));

    // A flood of hellos from one address must not hold the whole pool: with four of its
    // joiners waiting, the address's next connection is turned away, and no waiting one goes.
    auto fifth = connectFrom(context, loopback, *host.listeningPort());
    ASSERT_TRUE(updateAll([&] { return endedByHost(*fifth) || !allWaiting(); }));
    EXPECT_TRUE(allWaiting());
    EXPECT_TRUE(
        contains(capture.messages("network"),
                 "Refused a connection from 127.0.0.1: 4 from one address wait for the host"));

    // Another address is not held back.
    auto other = connectFrom(context, "127.0.0.2", *host.listeningPort());
    other->non_blocking(false);
    asio::write(*other, asio::buffer(Framing::frame(WireCodec::encode(Msg::Hello{"Other"}))));
    EXPECT_TRUE(updateAll([&] { return host.pendingJoinRequests().size() == 5; }));
    EXPECT_TRUE(allWaiting());
}

TEST_F(LoopbackHost, AConnectionThatNeverSaysHelloIsDroppedWithItsReasonLogged) {
    LogCapture capture;
    auto silent = connectFrom(context, loopback, *host.listeningPort());
    ASSERT_TRUE(
        updateUntil([&] { return contains(capture.messages("network"), "Connection received"); }));
    now += HostSession::helloLimit + 0.1;
    host.update(now);
    EXPECT_TRUE(contains(capture.messages("network"), "Connection dropped: no hello"));
    EXPECT_TRUE(waitUntil([&] { return endedByHost(*silent); }));
}

// A host that took the connection and answered has been reached: when its first answer is
// none this version can read, the joiner says so rather than that the host was not reached.
TEST(UnreadableHost, AFirstAnswerThisVersionCannotReadIsAnInvalidMessageFromTheHost) {
    const struct {
        const char* why;
        Bytes answer;
    } rows[] = {
        // 1,048,577 bytes announced, one beyond the largest message.
        {"a first frame beyond the protocol's limit", {0x01, 0x00, 0x10, 0x00}},
        {"a first frame that is no message of ours", Framing::frame(Bytes{0x00, 0x01, 0x02, 0x03})},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        asio::io_context context;
        asio::ip::tcp::acceptor acceptor(
            context, asio::ip::tcp::endpoint(asio::ip::make_address(loopback), 0));
        NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
        ClientSession joiner("Joiner", factory.makeClient(SessionEndpoint::hostPort(
                                           loopback, acceptor.local_endpoint().port())));
        joiner.connect(1.0);
        asio::ip::tcp::socket host = acceptor.accept();
        asio::write(host, asio::buffer(row.answer));
        ASSERT_TRUE(waitUntil([&] {
            joiner.update(1.5);
            return joiner.isFinished();
        }));
        EXPECT_EQ(joiner.state().logName(), "failed");
        EXPECT_EQ(joiner.state().reason(), "The host sent an invalid session message");
    }
}

TEST_F(LoopbackHost, DroppedCommandDatagramsAreCountedByReason) {
    auto player = joinedPlayer();
    const auto grant = *player->grant();
    const auto packet = [&](std::uint32_t token, std::uint32_t lastSnapshotTick) {
        const auto header = player->acks.nextHeader(now);
        return WireCodec::encode(GamePacket{
            CommandPacket{DatagramHeader{token, header.sequence, header.ack, header.ackBits},
                          lastSnapshotTick,
                          {TimedCommand{1, TankCommand{}}}}});
    };
    const auto send = [&](const Bytes& bytes) { player->transport->sendDatagram(bytes); };
    // Until its datagram path is up the client's sends vanish, so it repeats its first
    // packet; the copies that arrive after the first count as duplicates.
    LogCapture capture;
    Bytes accepted;
    ASSERT_TRUE(updateUntil([&] {
        accepted = packet(grant.token, 0);
        send(accepted);
        return contains(capture.messages("network"), "Datagram path established");
    }));
    host.update(now);
    DroppedDatagrams expected = host.droppedDatagrams();
    send(accepted);                                         // the same datagram again
    send(packet(grant.token + 1, 0));                       // nobody's token
    send(packet(grant.token, 1));                           // a snapshot the host never sent
    send(Bytes(accepted.begin(), accepted.begin() + 10));   // cut inside its header
    send(WireCodec::encode(GamePacket{SnapshotPacket{}}));  // the host's kind of packet
    expected.duplicate += 1;
    expected.badToken += 1;
    expected.futureTick += 1;
    expected.badSize += 1;
    expected.malformed += 1;
    EXPECT_TRUE(updateUntil([&] { return host.droppedDatagrams().total() >= expected.total(); }));
    EXPECT_EQ(host.droppedDatagrams(), expected);
}

TEST(LoopbackClient, DroppedSnapshotDatagramsAreCountedByReason) {
    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    RawHost raw(listeningHost(factory));
    ClientSession client("Player", factory.makeClient(SessionEndpoint::hostPort(
                                       loopback, *raw.transport->tcpPort())));
    double now = 0.0;
    client.connect(now);
    const auto update = [&](const std::function<bool()>& condition) {
        return waitUntil([&] {
            now += 0.01;
            client.update(now);
            return condition();
        });
    };
    ASSERT_TRUE(update([&] { return raw.acceptOne() && !raw.read().empty(); }));  // hello

    const World world = makeWorld(2);
    const JoinGrant grant{TankID{1},
                          1,
                          42,
                          *raw.transport->udpPort(),
                          77,
                          "Hosty",
                          world.arena,
                          world.tuning,
                          world.rules,
                          world.snapshot(),
                          Roster({player(0, "Hosty", Player::Kind::host),
                                  player(1, "Player", Player::Kind::remote)})};
    raw.say(Msg::JoinPending{"Hosty"});
    raw.say(Msg::JoinAccepted{grant});
    ASSERT_TRUE(update([&] { return client.state() == ClientSession::State::joined(); }));

    // The client's first command datagram shows the host its flow.
    std::optional<DatagramFlow> flow;
    ASSERT_TRUE(update([&] {
        client.step(TankCommand{}, now);
        for (const auto& datagram : raw.transport->receiveDatagrams()) {
            flow = datagram.flow;
        }
        return flow.has_value();
    }));
    World later = world;
    later.step({});
    const auto snapshot = [&](std::uint32_t token, std::uint16_t sequence) {
        SnapshotPacket packet;
        packet.header = DatagramHeader{token, sequence, 0, 0};
        packet.snapshot = later.snapshot();
        return WireCodec::encode(GamePacket{packet});
    };
    const auto send = [&](const Bytes& bytes) { raw.transport->send(bytes, *flow); };
    // Loopback keeps their order: the first copy is taken, the second is not.
    const auto accepted = snapshot(42, 1);
    send(accepted);
    send(accepted);                                        // the same snapshot again
    send(snapshot(43, 2));                                 // not the granted token
    send(Bytes(accepted.begin(), accepted.end() - 1));     // cut short
    send(WireCodec::encode(GamePacket{CommandPacket{}}));  // the client's kind of packet
    DroppedDatagrams expected;
    expected.duplicate = 1;
    expected.badToken = 1;
    expected.badSize = 1;
    expected.malformed = 1;
    EXPECT_TRUE(update([&] { return client.droppedDatagrams().total() >= 4; }));
    EXPECT_EQ(client.droppedDatagrams(), expected);
}

}  // namespace
}  // namespace rf::testing
