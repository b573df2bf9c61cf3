/*
 * Exercises the host transport that NetworkTransportFactory builds over loopback, with an
 * advertiser that appends every publish and withdraw to a shared log. The tests cover when the
 * service is published and withdrawn, how the UDP port is chosen, and the listen and stop
 * lifecycle. They also cover the limits on TCP connections that wait for the host, both overall
 * and per address, and how incoming datagrams become flows that are capped, aged out and numbered.
 * The fixture feeds one ManualClock into the factory, so tests move time with clock.set.
 * Time-based work runs through performMaintenance, reached by casting the host to
 * NetworkHostTransport.
 */
#include "TankNetworking/Sockets/NetworkHostTransport.hpp"

#include <algorithm>
#include <mutex>
#include <string>

#include <gtest/gtest.h>
#include <asio/read.hpp>

#include "NetworkTestSupport.hpp"
#include "TankNetworking/Transport/TransportError.hpp"

namespace rf::testing {
namespace {

// Records what the host transport asks its advertiser to do.
struct RecordingAdvertiser final : ServiceAdvertiser {
    // Arguments of one publish call; the defaulted equality lets tests compare whole TXT records.
    struct Published {
        std::string name;
        std::uint16_t port = 0;
        TxtRecord record;
        bool operator==(const Published&) const = default;
    };
    // Shared by the fixture and every advertiser the factory creates, so the calls stay readable
    // after an advertiser is destroyed.
    struct Log {
        std::mutex lock;
        std::vector<std::optional<Published>> calls;  // none: withdraw
        // Copies under the lock, so a reader never sees the vector in the middle of an append.
        std::vector<std::optional<Published>> snapshot() {
            std::lock_guard guard(lock);
            return calls;
        }
    };
    explicit RecordingAdvertiser(std::shared_ptr<Log> log) : log(std::move(log)) {}
    void publish(std::string_view name, std::uint16_t port, const TxtRecord& record) override {
        std::lock_guard guard(log->lock);
        log->calls.emplace_back(Published{std::string(name), port, record});
    }
    void withdraw() override {
        std::lock_guard guard(log->lock);
        log->calls.emplace_back(std::nullopt);
    }
    std::shared_ptr<Log> log;
};

struct HostFixture : ::testing::Test {
    NetworkServices services() {
        auto s = loopbackServices(clock);
        // Captures the shared_ptr by value, so every advertiser the host creates appends to the
        // same Log the test inspects.
        s.advertiserFactory = [log = advertised] {
            return std::make_unique<RecordingAdvertiser>(log);
        };
        return s;
    }
    ManualClock clock;
    std::shared_ptr<RecordingAdvertiser::Log> advertised =
        std::make_shared<RecordingAdvertiser::Log>();
    // Declared after clock and advertised on purpose: members initialise in declaration order, and
    // services() reads both.
    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, services()};
    asio::io_context context;

    // Connects one more peer from `source` and takes the channel the host hands out for it.
    void connectAndTake(HostTransport& host, const std::string& source,
                        std::vector<std::unique_ptr<asio::ip::tcp::socket>>& peers,
                        std::vector<std::shared_ptr<ReliableChannel>>& taken) {
        peers.push_back(connectFrom(context, source, *host.tcpPort()));
        // One more than already taken, so the wait ends only once this peer's channel has been
        // handed out.
        const auto expected = taken.size() + 1;
        ASSERT_TRUE(waitUntil([&] {
            // Drains every poll, because acceptChannels hands each channel out once and may return
            // several at a time.
            for (auto& channel : host.acceptChannels()) {
                taken.push_back(channel);
            }
            return taken.size() >= expected;
        }));
    }
};

TEST_F(HostFixture, PublishesOnceBothPortsAreKnownAndWithdrawsOnStop) {
    // The fifth field is the advertisement's own UDP port, which the host ignores; the third
    // appears in the TXT record as "players".
    const Advertisement ad{"Alice", 77, 1, 10, 9999};
    auto host = listeningHost(factory, ad);
    ASSERT_TRUE(host->tcpPort());
    EXPECT_EQ(host->udpPort(), host->tcpPort());  // the TCP port's number was free for UDP
    auto calls = advertised->snapshot();
    ASSERT_FALSE(calls.empty());
    // The last logged call must be a publish, not a withdraw.
    ASSERT_TRUE(calls.back());
    EXPECT_EQ(calls.back()->name, "Alice");
    EXPECT_EQ(calls.back()->port, *host->tcpPort());
    // The advertisement's own udpPort is not used; equal ports leave "udp" out.
    EXPECT_EQ(calls.back()->record, makeTXTRecord(Advertisement{"Alice", 77, 1, 10, std::nullopt}));

    // Updating while listening republishes at once, with no maintenance call needed.
    host->updateAdvertisement(Advertisement{"Alice", 77, 2, 10, std::nullopt});
    calls = advertised->snapshot();
    EXPECT_EQ(calls.back()->record.value("players"), "2");

    // Stopping withdraws the service and forgets both port numbers.
    host->stop();
    calls = advertised->snapshot();
    EXPECT_EQ(calls.back(), std::nullopt);
    EXPECT_EQ(host->tcpPort(), std::nullopt);
    EXPECT_EQ(host->udpPort(), std::nullopt);
}

TEST_F(HostFixture, DatagramPortFallsBackWhenTheTcpNumberIsTaken) {
    const auto port = freeUdpPort();
    // Holding this number for UDP forces the host to take another UDP port while TCP keeps the
    // requested one.
    asio::ip::udp::socket squatter(context,
                                   asio::ip::udp::endpoint(asio::ip::make_address(loopback), port));
    auto host = factory.makeHost();
    host->listen(port, Advertisement{"Bob", 5, 1, 4, std::nullopt});
    // The UDP port shows up asynchronously, so the test polls for it.
    ASSERT_TRUE(waitUntil([&] { return host->udpPort().has_value(); }));
    EXPECT_EQ(host->tcpPort(), port);
    EXPECT_NE(host->udpPort(), port);
    const auto calls = advertised->snapshot();
    // When the two ports differ, the TXT record carries the UDP port under "udp".
    EXPECT_EQ(calls.back()->record.value("udp"), std::to_string(*host->udpPort()));
}

TEST_F(HostFixture, AdvertisementOnlyWhileListening) {
    auto host = factory.makeHost();
    // An update before listen is not published, and a listen without an advertisement publishes
    // nothing.
    host->updateAdvertisement(Advertisement{"early", 1, 1, 2, std::nullopt});
    host->listen(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return host->udpPort().has_value(); }));
    EXPECT_TRUE(advertised->snapshot().empty());
    host->updateAdvertisement(Advertisement{"later", 1, 1, 2, std::nullopt});
    // The first update made while listening publishes exactly once.
    ASSERT_EQ(advertised->snapshot().size(), 1u);
    EXPECT_EQ(advertised->snapshot()[0]->name, "later");
}

TEST_F(HostFixture, SecondListenThrowsAndStopAllowsANewListen) {
    auto host = listeningHost(factory);
    try {
        host->listen(std::nullopt, std::nullopt);
        FAIL() << "listened twice";
    } catch (const TransportError& error) {
        // The refusal is a TransportError whose text the test matches.
        EXPECT_EQ(error.text(), "already listening");
    }
    host->stop();
    host->stop();  // again: harmless
    EXPECT_NO_THROW(host->listen(std::nullopt, std::nullopt));
    EXPECT_TRUE(waitUntil([&] { return host->udpPort().has_value(); }));
}

TEST_F(HostFixture, ListenerThatCannotBindThrowsAndStaysIdle) {
    auto first = listeningHost(factory);
    auto second = factory.makeHost();
    // The port is still held by the first host, so binding fails with system_error and the second
    // host keeps no port.
    EXPECT_THROW(second->listen(*first->tcpPort(), std::nullopt), std::system_error);
    EXPECT_EQ(second->tcpPort(), std::nullopt);
    // The failed listen leaves the host idle, so a later listen on any port succeeds.
    EXPECT_NO_THROW(second->listen(std::nullopt, std::nullopt));
}

bool hostLogContains(const std::vector<std::string>& lines, const std::string& line) {
    return std::find(lines.begin(), lines.end(), line) != lines.end();
}

// None of the channels is taken, so all 33 stay pending and the 33rd goes over the 32 cap.
TEST_F(HostFixture, ConnectionsBeyond32PendingAreRefusedAndLogged) {
    LogCapture capture;
    auto host = listeningHost(factory);
    // Each from its own address, so only the global limit applies.
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> peers;
    for (int i = 0; i < 33; ++i) {
        peers.push_back(connectFrom(context, "127.0.1." + std::to_string(i + 1), *host->tcpPort()));
    }
    int ended = 0;
    ASSERT_TRUE(waitUntil([&] {
        ended = 0;
        for (auto& peer : peers) {
            ended += endedByHost(*peer) ? 1 : 0;
        }
        return ended >= 1;
    }));
    // Exactly one peer is ended, and the next check shows it is the last one to connect.
    EXPECT_EQ(ended, 1);
    EXPECT_TRUE(endedByHost(*peers.back()));
    EXPECT_EQ(host->acceptChannels().size(), 32u);
    EXPECT_TRUE(
        hostLogContains(capture.messages("network"),
                        "Refused a connection from 127.0.1.33: 32 connections not yet taken"));
}

TEST_F(HostFixture, OneAddressKeepsAtMostFourWaitingConnections) {
    LogCapture capture;
    auto host = listeningHost(factory);
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> peers;
    std::vector<std::shared_ptr<ReliableChannel>> taken;
    // The counts below follow from one rule: channels that are handed out but not authenticated
    // still wait, up to four per address.
    auto connect = [&](const std::string& source) { connectAndTake(*host, source, peers, taken); };
    for (int i = 0; i < 4; ++i) {
        connect("127.0.0.1");
    }
    host->authenticateChannel(*taken[1]);  // an admitted player's: no longer waiting
    connect("127.0.0.1");
    connect("127.0.0.2");  // another address has its own allowance
    EXPECT_FALSE(endedByHost(*peers[0]));

    connect("127.0.0.1");  // a fifth waiting one: the oldest waiting one goes
    ASSERT_TRUE(waitUntil([&] { return endedByHost(*peers[0]); }));
    // The dropped channel reports closed, not failed.
    EXPECT_EQ(taken[0]->linkState(), LinkState::closed());
    for (std::size_t i = 1; i < taken.size(); ++i) {
        EXPECT_TRUE(taken[i]->linkState().isReady()) << i;
    }
    const std::string dropped =
        "Dropped the oldest silent connection from 127.0.0.1: 4 waiting from one address";
    EXPECT_TRUE(hostLogContains(capture.messages("network"), dropped));

    // The next drop within the interval is only counted, and reported at maintenance once
    // the interval has passed.
    connect("127.0.0.1");
    // Waiting are now peers 2, 3, 4, 6 and 7, so peer 2 goes; its log line is held back because
    // the first drop's line was written within the interval.
    ASSERT_TRUE(waitUntil([&] { return endedByHost(*peers[2]); }));
    auto network = std::dynamic_pointer_cast<NetworkHostTransport>(host);
    network->performMaintenance();
    const auto lines = capture.messages("network");
    EXPECT_EQ(std::count(lines.begin(), lines.end(), dropped), 1);
    // Moving the clock forward by one interval lets the next maintenance pass report the held-back
    // count.
    clock.set(NetworkHostTransport::refusalLogInterval);
    network->performMaintenance();
    EXPECT_TRUE(
        hostLogContains(capture.messages("network"), "1 more refused connections not logged"));
}

TEST_F(HostFixture, AChannelWhosePeerSaidHelloIsNeverPushedOutForAnother) {
    LogCapture capture;
    auto host = listeningHost(factory);
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> peers;
    std::vector<std::shared_ptr<ReliableChannel>> taken;
    auto connect = [&] { connectAndTake(*host, loopback, peers, taken); };
    for (int i = 0; i < 4; ++i) {
        connect();
    }
    host->channelSaidHello(*taken[0]);
    host->channelSaidHello(*taken[2]);
    // The silent ones are peers 1 and 3. The fifth connection pushes out peer 1 and the sixth
    // pushes out peer 3.
    connect();  // the oldest silent ones go, the ones that said hello stay
    connect();
    ASSERT_TRUE(waitUntil([&] { return endedByHost(*peers[1]) && endedByHost(*peers[3]); }));
    for (const std::size_t kept : {0u, 2u, 4u, 5u}) {
        EXPECT_TRUE(taken[kept]->linkState().isReady()) << kept;
    }

    // With all four of the address's waiting its turn, the next connection is refused (and
    // logged, the interval since the drops' line having passed).
    host->channelSaidHello(*taken[4]);
    host->channelSaidHello(*taken[5]);
    clock.set(NetworkHostTransport::refusalLogInterval);
    // The seventh connection finds four waiting and none of them silent, so it is refused rather
    // than any being dropped.
    peers.push_back(connectFrom(context, loopback, *host->tcpPort()));
    ASSERT_TRUE(waitUntil([&] { return endedByHost(*peers.back()); }));
    EXPECT_TRUE(host->acceptChannels().empty());
    const auto lines = capture.messages("network");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& line) {
        // The line also counts the drop held back within the interval.
        return line.starts_with(
            "Refused a connection from 127.0.0.1: 4 from one address wait for the host");
    }));

    // An admitted player's channel frees its place.
    host->authenticateChannel(*taken[0]);
    // With taken[0] authenticated only three wait (2, 4 and 5), so this connection is admitted and
    // nobody is pushed out.
    connect();
    EXPECT_FALSE(endedByHost(*peers.back()));
    for (const std::size_t kept : {0u, 2u, 4u, 5u}) {
        EXPECT_TRUE(taken[kept]->linkState().isReady()) << kept;
    }
}

// A UDP socket bound to an ephemeral loopback port, so each instance is a distinct sender endpoint
// and therefore a distinct flow.
struct DatagramPeer {
    DatagramPeer(asio::io_context& context, std::uint16_t hostPort)
        : socket(context, asio::ip::udp::endpoint(asio::ip::make_address(loopback), 0)),
          host(asio::ip::make_address(loopback), hostPort) {}
    void send(const Bytes& bytes) { socket.send_to(asio::buffer(bytes), host); }
    asio::ip::udp::socket socket;
    asio::ip::udp::endpoint host;
};

// Gathers across polls, because receiveDatagrams drains what it returns. On a timeout it returns
// what did arrive, so callers check the size themselves.
std::vector<ReceivedDatagram> receiveAtLeast(HostTransport& host, std::size_t count) {
    std::vector<ReceivedDatagram> all;
    waitUntil([&] {
        for (auto& d : host.receiveDatagrams()) {
            all.push_back(std::move(d));
        }
        return all.size() >= count;
    });
    return all;
}

TEST_F(HostFixture, DatagramsBecomeFlowsPerSenderAndBadSizesAreSkipped) {
    auto host = listeningHost(factory);
    DatagramPeer a(context, *host->udpPort());
    DatagramPeer b(context, *host->udpPort());
    // The 1401-byte datagram is dropped, so only three of the four datagrams are received.
    a.send(Bytes(1401, 1));
    a.send(Bytes{1});
    b.send(Bytes(1400, 2));
    a.send(Bytes{3});
    auto received = receiveAtLeast(*host, 3);
    ASSERT_EQ(received.size(), 3u);
    std::map<std::uint8_t, std::int64_t> flowOf;
    // Each payload's first byte names its datagram, so the map gives the flow of each one.
    for (const auto& d : received) {
        flowOf[d.bytes[0]] = d.flow.id;
    }
    EXPECT_EQ(flowOf[1], flowOf[3]);
    EXPECT_NE(flowOf[1], flowOf[2]);
    // The 1400-byte datagram from b arrives second and is kept whole, so 1400 bytes is accepted.
    EXPECT_EQ(received[1].bytes.size(), 1400u);
    EXPECT_EQ(std::dynamic_pointer_cast<NetworkHostTransport>(host)->flowCount(),
              2u);  // the oversized datagram made no flow of its own

    // Host to peer; bad sizes and unknown flows are dropped.
    host->send(Bytes{9, 9}, DatagramFlow{flowOf[2]});
    host->send(Bytes{}, DatagramFlow{flowOf[2]});
    host->send(Bytes(1401, 0), DatagramFlow{flowOf[2]});
    host->send(Bytes{8}, DatagramFlow{12345});
    Bytes reply(1500);
    asio::ip::udp::endpoint from;
    const auto n = b.socket.receive_from(asio::buffer(reply), from);
    EXPECT_EQ(Bytes(reply.begin(), reply.begin() + static_cast<std::ptrdiff_t>(n)), (Bytes{9, 9}));
    // A non-blocking read that would block shows that b received nothing after the single reply.
    b.socket.non_blocking(true);
    std::error_code nothing;
    b.socket.receive_from(asio::buffer(reply), from, 0, nothing);
    EXPECT_EQ(nothing, asio::error::would_block);

    host->closeFlow(DatagramFlow{flowOf[2]});
    // A closed flow can no longer be authenticated, while a flow that is still open can.
    EXPECT_FALSE(host->authenticate(DatagramFlow{flowOf[2]}));
    EXPECT_TRUE(host->authenticate(DatagramFlow{flowOf[1]}));
}

TEST_F(HostFixture, The65thUnauthenticatedFlowEvictsTheOldestOne) {
    auto host = listeningHost(factory);
    std::vector<std::unique_ptr<DatagramPeer>> peers;
    std::vector<DatagramFlow> flows;
    // 66 senders with flow 0 authenticated means 65 unauthenticated: one over a limit of 64, so
    // one flow is evicted.
    for (int i = 0; i < 66; ++i) {
        // Distinct times, all within the silence limit, so a maintenance tick of the real
        // timer in between closes nothing.
        clock.set(i * 0.01);
        peers.push_back(std::make_unique<DatagramPeer>(context, *host->udpPort()));
        peers.back()->send(Bytes{1});
        auto received = receiveAtLeast(*host, 1);
        ASSERT_EQ(received.size(), 1u) << i;
        flows.push_back(received[0].flow);
        if (i == 0) {
            ASSERT_TRUE(host->authenticate(flows[0]));  // never counts toward the limit
        }
    }
    // 66 flows arrived and one was evicted.
    EXPECT_EQ(std::dynamic_pointer_cast<NetworkHostTransport>(host)->flowCount(), 65u);
    // Authenticating an already authenticated flow again still succeeds.
    EXPECT_TRUE(host->authenticate(flows[0]));
    EXPECT_FALSE(host->authenticate(flows[1]));  // the oldest unauthenticated one
    EXPECT_TRUE(host->authenticate(flows[2]));
    EXPECT_TRUE(host->authenticate(flows[65]));
}

TEST_F(HostFixture, MaintenanceClosesFlowsSilentForMoreThanFiveSeconds) {
    auto host = listeningHost(factory);
    DatagramPeer old(context, *host->udpPort());
    DatagramPeer recent(context, *host->udpPort());
    // The old flow is last heard at 100.0 and the recent one at 100.15. At 105.05 they have been
    // silent for 5.05 s and 4.9 s.
    clock.set(100.0);
    old.send(Bytes{1});
    const auto oldFlow = receiveAtLeast(*host, 1).at(0).flow;
    ASSERT_TRUE(host->authenticate(oldFlow));  // authenticated flows go the same way
    clock.set(100.15);
    recent.send(Bytes{2});
    const auto recentFlow = receiveAtLeast(*host, 1).at(0).flow;
    clock.set(105.05);
    auto network = std::dynamic_pointer_cast<NetworkHostTransport>(host);
    network->performMaintenance();
    EXPECT_FALSE(host->authenticate(oldFlow));
    EXPECT_TRUE(host->authenticate(recentFlow));  // silent for 4.9 s
}

TEST_F(HostFixture, FlowIdsKeepRisingAcrossStopAndListen) {
    auto host = listeningHost(factory);
    DatagramPeer peer(context, *host->udpPort());
    peer.send(Bytes{1});
    const auto first = receiveAtLeast(*host, 1).at(0).flow;
    host->stop();
    host->listen(std::nullopt, std::nullopt);
    ASSERT_TRUE(waitUntil([&] { return host->udpPort().has_value(); }));
    DatagramPeer again(context, *host->udpPort());
    again.send(Bytes{2});
    const auto second = receiveAtLeast(*host, 1).at(0).flow;
    // The flow counter survives stop and listen, so ids are not reused across sessions.
    EXPECT_GT(second.id, first.id);
}

}  // namespace
}  // namespace rf::testing
