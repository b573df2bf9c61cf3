/*
 * Tests the socket-based client transport against a real host on loopback. It covers messages and
 * datagrams both ways, the size rules for datagrams, endpoints that fail before or while
 * connecting, time-outs and refused connections with player-facing reasons, and the peer-to-peer
 * service path. Work happens on background network queues, so each check polls with waitUntil
 * until the expected state or data shows up. A client is used once: after it has closed or failed,
 * connect changes nothing.
 */
#include "TankNetworking/Sockets/NetworkClientTransport.hpp"

#include <gtest/gtest.h>
#include <asio/connect.hpp>

#include "Logging/Log.hpp"
#include "NetworkTestSupport.hpp"

namespace rf::testing {
namespace {

// The factory uses loopback services and peer-to-peer only when no network is present; context
// serves the raw asio sockets the tests open themselves.
struct ClientFixture : ::testing::Test {
    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    asio::io_context context;
};

// Each drain hands items over once, so results are gathered across polls until at least count have
// arrived.
std::vector<Bytes> drainUntil(const std::function<std::vector<Bytes>()>& drain, std::size_t count) {
    std::vector<Bytes> all;
    waitUntil([&] {
        for (auto& b : drain()) {
            all.push_back(std::move(b));
        }
        return all.size() >= count;
    });
    return all;
}

TEST_F(ClientFixture, MessagesAndDatagramsBothWays) {
    auto host = listeningHost(factory);
    auto client = connectedClient(factory, *host);
    ASSERT_TRUE(client->linkState().isReady());
    std::shared_ptr<ReliableChannel> channel;
    // Accepted channels are handed over once, so the first one found is kept while later empty
    // polls leave it in place.
    ASSERT_TRUE(waitUntil([&] {
        auto accepted = host->acceptChannels();
        channel = accepted.empty() ? channel : accepted.front();
        return channel != nullptr;
    }));

    client->send(Bytes{1, 2});
    client->send(Bytes{3});
    EXPECT_EQ(drainUntil([&] { return channel->receive(); }, 2), (std::vector<Bytes>{{1, 2}, {3}}));
    channel->send(Bytes{4});
    EXPECT_EQ(drainUntil([&] { return client->receive(); }, 1), std::vector<Bytes>{{4}});

    // The 1401-byte and empty datagrams are refused, so only the 1400-byte one and {7} arrive, in
    // that order.
    client->sendDatagram(Bytes(1400, 5));
    client->sendDatagram(Bytes(1401, 6));
    client->sendDatagram(Bytes{});
    client->sendDatagram(Bytes{7});
    std::vector<ReceivedDatagram> datagrams;
    waitUntil([&] {
        for (auto& d : host->receiveDatagrams()) {
            datagrams.push_back(std::move(d));
        }
        return datagrams.size() >= 2;
    });
    ASSERT_EQ(datagrams.size(), 2u);
    EXPECT_EQ(datagrams[0].bytes, Bytes(1400, 5));
    EXPECT_EQ(datagrams[1].bytes, Bytes{7});
    host->send(Bytes{8}, datagrams[0].flow);
    EXPECT_EQ(drainUntil([&] { return client->receiveDatagrams(); }, 1), std::vector<Bytes>{{8}});

    client->close();
    EXPECT_EQ(client->linkState(), LinkState::closed());
    EXPECT_TRUE(client->receiveDatagrams().empty());
    // The host's end sees the close only after it crosses the socket, so the test polls for it.
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::closed());
    client->connect();  // used once
    EXPECT_EQ(client->linkState(), LinkState::closed());
}

TEST_F(ClientFixture, EndpointsThatCannotConnectFailAtOnce) {
    const struct {
        const char* name;
        SessionEndpoint endpoint;
        std::string reason;
    } cases[] = {
        {"memory", SessionEndpoint::memory("alpha"), "memory endpoints need a MemoryNetwork"},
        {"port 0", SessionEndpoint::hostPort(loopback, 0), "bad port"},
        {"service without a resolver",
         SessionEndpoint::service(ServiceEndpoint{"A", "_rumblefield._tcp", "local.", 0}, false),
         "service could not be resolved"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto client = factory.makeClient(c.endpoint);
        // A new client reads as connecting even before connect is called.
        EXPECT_TRUE(client->linkState().isConnecting());
        client->connect();
        EXPECT_TRUE(waitUntil([&] { return client->linkState().isTerminal(); }));
        EXPECT_EQ(client->linkState(), LinkState::failed(c.reason));
        client->connect();  // nothing more
        EXPECT_EQ(client->linkState(), LinkState::failed(c.reason));
        client->close();
        // Without a reliable link the transport reads closed; a failed link keeps failing.
        EXPECT_EQ(client->linkState(), c.endpoint.kind() == "service" ? LinkState::failed(c.reason)
                                                                      : LinkState::closed());
    }
}

TEST_F(ClientFixture, RefusedConnectionFails) {
    std::uint16_t port = 0;
    {
        // Binding port 0 lets the system pick a free port; the probe closes at the end of the
        // block, leaving nothing listening there, so the connect is refused.
        asio::ip::tcp::acceptor probe(context,
                                      asio::ip::tcp::endpoint(asio::ip::make_address(loopback), 0));
        port = probe.local_endpoint().port();
    }
    auto client = factory.makeClient(SessionEndpoint::hostPort(loopback, port));
    client->connect();
    EXPECT_TRUE(waitUntil([&] { return client->linkState().isTerminal(); }));
    // The player may read the reason: our words, not the system's.
    EXPECT_EQ(client->linkState(), LinkState::failed("Could not reach the host"));
}

TEST_F(ClientFixture, UnansweredConnectGivesUpAfterTheTimeOut) {
    // A listener that never accepts and has a full queue drops further handshakes.
    asio::ip::tcp::acceptor silent(context);
    silent.open(asio::ip::tcp::v4());
    silent.bind(asio::ip::tcp::endpoint(asio::ip::make_address(loopback), 0));
    // A backlog of 0 plus three pending connects fills the accept queue; poll starts those
    // connects without waiting for them.
    silent.listen(0);
    const auto target = silent.local_endpoint();
    std::vector<std::unique_ptr<asio::ip::tcp::socket>> fillers;
    for (int i = 0; i < 3; ++i) {
        fillers.push_back(std::make_unique<asio::ip::tcp::socket>(context));
        fillers.back()->async_connect(target, [](const std::error_code&) {});
    }
    context.poll();

    LogCapture capture;
    StreamParameters parameters = makeStreamParameters(false);
    // A 0.2 s time-out keeps the wait short, and the unanswered handshake is reported to the
    // player with the same words as a refusal.
    parameters.connectionTimeout = 0.2;
    NetworkQueue queue(factory.queue());
    // The channel is created and told to connect on the factory's network queue, and sync returns
    // it to the test thread.
    auto channel = queue.sync([&] {
        auto c = NetworkReliableChannel::makeOutgoing(factory.queue(), parameters, nullptr);
        c->connectTo(loopback, target.port());
        return c;
    });
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::failed("Could not reach the host"));
    // The log has the error's log-safe description, not the system's message.
    EXPECT_EQ(capture.messages("network"),
              std::vector<std::string>{
                  "Connection failed: " +
                  Log::describe(std::system_error(std::make_error_code(std::errc::timed_out)))});
}

TEST_F(ClientFixture, BeforeTheLinkIsReadyNothingIsSentOrOpened) {
    auto host = listeningHost(factory);
    auto client = std::dynamic_pointer_cast<NetworkClientTransport>(
        factory.makeClient(SessionEndpoint::hostPort(loopback, *host->tcpPort())));
    // A send before the link is ready leaves nothing to receive, and opening datagrams at that
    // point does not ready the path.
    client->send(Bytes{1});
    EXPECT_TRUE(client->receive().empty());
    client->openDatagramChannel(*host->udpPort());
    EXPECT_FALSE(client->isDatagramPathReady());
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return client->linkState().isReady(); }));
    client->openDatagramChannel(*host->udpPort());
    EXPECT_TRUE(client->isDatagramPathReady());
    // A second open keeps the first path.
    client->openDatagramChannel(static_cast<std::uint16_t>(*host->udpPort() + 1));
    // The datagram reaches the host, showing that the path still uses the first port.
    client->sendDatagram(Bytes{2});
    EXPECT_EQ(drainUntil(
                  [&] {
                      std::vector<Bytes> out;
                      for (auto& d : host->receiveDatagrams()) {
                          out.push_back(d.bytes);
                      }
                      return out;
                  },
                  1),
              std::vector<Bytes>{{2}});
}

TEST_F(ClientFixture, RefusedDatagramReceiveIsTransient) {
    auto host = listeningHost(factory);
    // The port is free when chosen, and nothing is bound to it until the late socket below.
    const auto port = freeUdpPort();
    auto client = factory.makeClient(SessionEndpoint::hostPort(loopback, *host->tcpPort()));
    client->connect();
    ASSERT_TRUE(waitUntil([&] { return client->linkState().isReady(); }));
    // Datagrams now go to a port with no socket bound to it.
    client->openDatagramChannel(port);
    // Nobody listens yet: the kernel answers with port unreachable, which the next receive
    // reports as refused.
    client->sendDatagram(Bytes{1});
    client->sendDatagram(Bytes{1});
    asio::ip::udp::socket late(context,
                               asio::ip::udp::endpoint(asio::ip::make_address(loopback), port));
    asio::ip::udp::endpoint clientEnd;
    Bytes buffer(16);
    late.non_blocking(true);
    // Sending keeps going until the late socket receives one, which also yields the client's
    // address to reply to.
    ASSERT_TRUE(waitUntil([&] {
        client->sendDatagram(Bytes{2});
        std::error_code error;
        late.receive_from(asio::buffer(buffer), clientEnd, 0, error);
        return !error;
    }));
    late.send_to(asio::buffer(Bytes{3}), clientEnd);
    // The reply still arrives, so the earlier refusal did not end the client's datagram receiving.
    EXPECT_EQ(drainUntil([&] { return client->receiveDatagrams(); }, 1), std::vector<Bytes>{{3}});
}

// Gathers datagrams across polls until at least one has arrived.
std::vector<ReceivedDatagram> receiveAll(HostTransport& host) {
    std::vector<ReceivedDatagram> all;
    waitUntil([&] {
        for (auto& d : host.receiveDatagrams()) {
            all.push_back(std::move(d));
        }
        return !all.empty();
    });
    return all;
}

// Resolves every service to the host on loopback.
struct LoopbackResolver final : ServiceResolver {
    explicit LoopbackResolver(std::uint16_t port) : port(port) {}
    // Calls the completion at once, on the caller's thread, with the host's loopback port.
    void resolve(const ServiceEndpoint&,
                 std::function<void(std::optional<ResolvedService>)> completion) override {
        completion(ResolvedService{loopback, port});
    }
    std::uint16_t port;
};

TEST(NetworkClientTransport, PeerToPeerServiceOpensDatagramsThroughTheService) {
    NetworkTransportFactory hostFactory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    auto host = listeningHost(hostFactory);
    // In this mode the host uses one port number for both streams and datagrams.
    ASSERT_EQ(host->udpPort(), host->tcpPort());
    const auto service =
        SessionEndpoint::service(ServiceEndpoint{"Alice", "_rumblefield._tcp", "local.", 0}, true);
    // With samePort, the datagram channel opens through the resolved service and says so in the
    // log; with another port that line is absent, though both runs connect over the network.
    for (const bool samePort : {true, false}) {
        SCOPED_TRACE(samePort);
        auto services = loopbackServices();
        services.resolver = std::make_shared<LoopbackResolver>(*host->tcpPort());
        NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, services};
        LogCapture capture;
        auto client = factory.makeClient(service);
        client->connect();
        ASSERT_TRUE(waitUntil([&] { return client->linkState().isReady(); }));
        const auto port = samePort ? *host->udpPort() : freeUdpPort();
        client->openDatagramChannel(port);
        const auto lines = capture.messages("network");
        const bool logged =
            std::find(lines.begin(), lines.end(),
                      "Opening the datagram channel through the service") != lines.end();
        EXPECT_EQ(logged, samePort);
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Connecting, peer-to-peer Wi-Fi on"),
                  lines.end());
        EXPECT_NE(std::find(lines.begin(), lines.end(), "Connected over the network"), lines.end());
        // Datagrams are checked only on the service path, where the host actually listens on that
        // port.
        if (samePort) {
            client->sendDatagram(Bytes{1});
            EXPECT_EQ(receiveAll(*host).size(), 1u);
        }
    }
}

}  // namespace
}  // namespace rf::testing
