// Host and client sessions together: a whole quick match over a lossy in-memory network,
// and one match start over real loopback sockets.

#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "SessionTestSupport.hpp"
#include "TankNetworking/Sessions/ClientSession.hpp"
#include "TankNetworking/Sessions/HostSession.hpp"
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"

namespace rf {
namespace {

using testing::HostedMatch;
using testing::player;
using State = ClientSession::State;

// A player who weaves, turns the turret and fires now and then, differently per seat.
TankCommand pilot(int seat, int frame) {
    TankCommand command;
    command.throttle = (frame / 90 + seat) % 3 == 0 ? -0.6f : 1.0f;
    command.steer = (frame / 45 + seat) % 2 == 0 ? 0.7f : -0.4f;
    command.turretRate = seat % 2 == 0 ? 0.5f : -0.5f;
    command.turretDelta = frame % 11 == seat ? 0.05f : 0.0f;
    command.fire = frame % 23 == seat * 5;
    return command;
}

// Everything of a world that a client can know, apart from the tick it was drawn at.
WorldSnapshot comparable(const World& world) {
    WorldSnapshot snapshot = world.snapshot();
    snapshot.tick = 0;
    return snapshot;
}

TEST(HostAndClientSession, AWholeQuickMatchOverALossyNetworkKeepsEveryoneJoinedAndConverges) {
    auto network = MemoryNetwork::make(2026, MemoryNetwork::Conditions{0.100, 0.050, 0.20, 0.0});
    HostedMatch match(network->makeHost(), MatchRules{3, 20.0f});

    std::vector<std::unique_ptr<ClientSession>> clients;
    for (int seat = 0; seat < 3; ++seat) {
        clients.push_back(
            std::make_unique<ClientSession>("Player " + std::to_string(seat + 1),
                                            network->makeClient(SessionEndpoint::memory("host"))));
        clients.back()->connect(0.0);
    }

    constexpr double frameTime = 1.0 / 60.0;
    int frame = 0;
    int framesAfterEnd = 0;
    std::vector<std::size_t> eventsTaken(clients.size(), 0);
    // The match runs to its end, then three more seconds while the host keeps stepping.
    while (framesAfterEnd < 180) {
        const double now = frame * frameTime;
        network->deliver(now);
        match.frame(now, pilot(3, frame));
        for (std::size_t seat = 0; seat < clients.size(); ++seat) {
            ClientSession& client = *clients[seat];
            client.update(now);
            if (client.state() == State::joined()) {
                client.step(pilot(static_cast<int>(seat), frame), now);
                eventsTaken[seat] += client.takeEvents().size();
                ASSERT_TRUE(client.renderWorld(now, 1.0f).has_value());
            }
        }
        if (match.world.isMatchOver()) {
            ++framesAfterEnd;
        }
        ++frame;
        ASSERT_LT(frame, 60 * 60) << "the quick match never ended";
    }

    EXPECT_EQ(match.playersLeft, 0);
    EXPECT_EQ(match.host.remotePlayers().size(), 3u);
    const double now = frame * frameTime;
    for (std::size_t seat = 0; seat < clients.size(); ++seat) {
        SCOPED_TRACE(seat);
        ClientSession& client = *clients[seat];
        EXPECT_EQ(client.state(), State::joined());
        EXPECT_GT(eventsTaken[seat], 0u) << "the host's events reached the client";
        EXPECT_GT(client.quality().lossPercent, 0.0);
        // The match is over and the world stands still: the last snapshot is the host's world.
        const auto drawn = client.renderWorld(now + 1.0, 1.0f);
        ASSERT_TRUE(drawn.has_value());
        EXPECT_EQ(comparable(*drawn), comparable(match.world));
    }
}

TEST(HostAndClientSession, APlayerJoinsAndPlaysOverRealLoopbackSockets) {
    NetworkServices services;
    services.listenAddress = "127.0.0.1";
    services.interfaces = [] { return std::vector<NetworkInterface>{}; };
    NetworkTransportFactory factory(PeerToPeerMode::whenNoNetwork, services);
    HostedMatch match(factory.makeHost(), MatchRules::standard);
    ASSERT_TRUE(match.host.listeningPort().has_value());

    ClientSession client("Looper", factory.makeClient(SessionEndpoint::hostPort(
                                       "127.0.0.1", *match.host.listeningPort())));
    const auto start = std::chrono::steady_clock::now();
    auto seconds = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    client.connect(seconds());

    // Real sockets deliver when they deliver: poll frames for at most a few seconds.
    int frame = 0;
    std::size_t snapshotsSeen = 0;
    while (seconds() < 8.0 && snapshotsSeen < 30) {
        const double now = seconds();
        match.frame(now, TankCommand::idle);
        client.update(now);
        if (client.isFinished()) {
            break;
        }
        if (client.state() == State::joined()) {
            client.step(pilot(0, frame), now);
            snapshotsSeen = static_cast<std::size_t>(client.quality().snapshotsPerSecond);
        }
        ++frame;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(client.state(), State::joined());
    EXPECT_EQ(client.localTankID(), TankID{1});
    EXPECT_EQ(match.host.remotePlayers().size(), 1u);
    EXPECT_GE(snapshotsSeen, 10u) << "snapshots flow over the datagram path";
    const Tank remote = *match.world.tank(TankID{1});
    EXPECT_NE(remote.position, match.world.arena.spawnPoints[1].position)
        << "the host drove the client's tank";

    client.leave();
    for (int i = 0; i < 200 && match.host.hasJoinedClients(); ++i) {
        match.frame(seconds(), TankCommand::idle);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_FALSE(match.host.hasJoinedClients());
    match.host.stop("done");
}

}  // namespace
}  // namespace rf
