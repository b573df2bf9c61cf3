/*
 * Tests NetworkReliableChannel. Most tests put a host-side channel against a raw TCP socket driven
 * byte by byte, to check the length-prefixed framing and its 1 MiB limit. Others cover how partial
 * frames are stored, end-of-stream and reset handling, the receive inbox limit, send order and
 * flushing on close. The rest connect a real client to a host to read kernel socket options on
 * both ends and check oversized sends. One test maps socket errors straight to LinkState values.
 */
#include "TankNetworking/Sockets/NetworkReliableChannel.hpp"

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include <gtest/gtest.h>
#include <asio/read.hpp>
#include <asio/write.hpp>

#include "Logging/Log.hpp"
#include "NetworkTestSupport.hpp"
#include "TankNetworking/Wire/WireFraming.hpp"

namespace rf::testing {
namespace {

// A TCP option as the kernel holds it on this process's IPv4 or IPv6 socket between the two
// ports, found among the open descriptors; nullopt when there is no such socket.
std::optional<int> tcpOptionBetween(std::uint16_t localPort, std::uint16_t peerPort, int option) {
    // Gives 0 for non-IP families, so such descriptors never match a real port.
    const auto portOf = [](const sockaddr_storage& address) -> std::uint16_t {
        if (address.ss_family == AF_INET) {
            return ntohs(reinterpret_cast<const sockaddr_in&>(address).sin_port);
        }
        if (address.ss_family == AF_INET6) {
            return ntohs(reinterpret_cast<const sockaddr_in6&>(address).sin6_port);
        }
        return 0;
    };
    // Matches on local and peer ports only, not addresses, and returns the first descriptor whose
    // getsockopt succeeds.
    for (int fd = 0; fd < 4096; ++fd) {
        sockaddr_storage local{}, peer{};
        socklen_t localSize = sizeof local, peerSize = sizeof peer;
        if (getsockname(fd, reinterpret_cast<sockaddr*>(&local), &localSize) != 0 ||
            getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peerSize) != 0 ||
            portOf(local) != localPort || portOf(peer) != peerPort) {
            continue;
        }
        int value = 0;
        socklen_t size = sizeof value;
        if (getsockopt(fd, IPPROTO_TCP, option, &value, &size) == 0) {
            return value;
        }
    }
    return std::nullopt;
}

// Little-endian, low byte first: 300 gives 2C 01 00 00.
Bytes lengthPrefix(std::uint32_t n) {
    return {static_cast<std::uint8_t>(n), static_cast<std::uint8_t>(n >> 8),
            static_cast<std::uint8_t>(n >> 16), static_cast<std::uint8_t>(n >> 24)};
}

// A host's channel facing a raw TCP socket that the test drives byte by byte.
struct RawPeer : ::testing::Test {
    // The raw socket is the host's only peer, so the first accepted channel is the one facing it.
    void SetUp() override {
        host = listeningHost(factory);
        ASSERT_TRUE(host->udpPort());
        raw.connect(asio::ip::tcp::endpoint(asio::ip::make_address(loopback), *host->tcpPort()));
        ASSERT_TRUE(waitUntil([&] {
            auto accepted = host->acceptChannels();
            if (!accepted.empty()) {
                channel = accepted.front();
            }
            return channel && channel->linkState().isReady();
        }));
    }

    void write(const Bytes& bytes) { asio::write(raw, asio::buffer(bytes)); }

    // Stops at count or at a terminal state, then drains once more so messages delivered together
    // with the terminal state are not lost.
    std::vector<Bytes> receiveUntil(std::size_t count) {
        std::vector<Bytes> all;
        waitUntil([&] {
            for (auto& m : channel->receive()) {
                all.push_back(std::move(m));
            }
            return all.size() >= count || channel->linkState().isTerminal();
        });
        for (auto& m : channel->receive()) {
            all.push_back(std::move(m));
        }
        return all;
    }

    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    std::shared_ptr<HostTransport> host;
    asio::io_context context;
    asio::ip::tcp::socket raw{context};
    std::shared_ptr<ReliableChannel> channel;
};

TEST_F(RawPeer, FramesAcrossChunksEmptyFramesSkippedLargestAccepted) {
    // Starts with an empty frame, which is skipped rather than delivered.
    Bytes stream = lengthPrefix(0);
    const Bytes small{0x52, 0x46, 0x02};
    const Bytes largest(1048576, 0xAB);
    for (const auto& part : {lengthPrefix(3), small, lengthPrefix(1048576), largest}) {
        stream.insert(stream.end(), part.begin(), part.end());
    }
    // Odd chunk sizes so frames straddle the reads.
    for (std::size_t at = 0; at < stream.size();) {
        // The first ten bytes go one at a time, which splits both length prefixes; writes of 65521
        // bytes then cut through the 1 MiB body.
        const std::size_t n = std::min<std::size_t>(at < 10 ? 1 : 65521, stream.size() - at);
        asio::write(raw, asio::buffer(stream.data() + at, n));
        at += n;
    }
    const auto received = receiveUntil(2);
    ASSERT_EQ(received.size(), 2u);
    EXPECT_EQ(received[0], small);
    EXPECT_EQ(received[1], largest);
    EXPECT_TRUE(channel->linkState().isReady());
}

TEST_F(RawPeer, OversizedAnnouncementFailsTheLink) {
    LogCapture capture;
    // One byte over 1048576, so the announcement alone fails the link before any body arrives.
    write(lengthPrefix(1048577));
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::unreadable("oversized message"));
    // Closing after the failure keeps the unreadable state rather than turning it into closed.
    channel->close();  // a failed link keeps its reason
    EXPECT_EQ(channel->linkState(), LinkState::unreadable("oversized message"));
    EXPECT_EQ(capture.messages("network"),
              std::vector<std::string>{"Connection with 127.0.0.1 failed: oversized message"});
}

TEST_F(RawPeer, APartialFrameHoldsOnlyWhatArrived) {
    const Bytes message(1048576, 0x5A);
    write(lengthPrefix(1048576));
    write(Bytes(message.begin(), message.begin() + 100));
    auto& network = dynamic_cast<NetworkReliableChannel&>(*channel);
    ASSERT_TRUE(waitUntil([&] { return network.partialMessageStorage() >= 100; }));
    // Storage grows with what arrives, not with the announced 1 MiB.
    EXPECT_LE(network.partialMessageStorage(), 200u);
    write(Bytes(message.begin() + 100, message.end()));
    const auto received = receiveUntil(1);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], message);
    // Storage drops to zero once the frame is complete.
    EXPECT_EQ(network.partialMessageStorage(), 0u);
}

TEST_F(RawPeer, MessageArrivingWithTheEndOfStreamIsDeliveredThenClosed) {
    Bytes frame = lengthPrefix(2);
    frame.push_back(7);
    frame.push_back(8);
    write(frame);
    raw.shutdown(asio::ip::tcp::socket::shutdown_send);
    // Asking for two makes the wait end on the terminal state, which proves no second message
    // appears.
    const auto received = receiveUntil(2);
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0], (Bytes{7, 8}));
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::closed());
}

TEST_F(RawPeer, PeerClosingInsideAFrameGivesClosed) {
    Bytes partial = lengthPrefix(10);
    partial.push_back(1);
    write(partial);
    raw.shutdown(asio::ip::tcp::socket::shutdown_send);
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    // A stream that ends inside a frame is closed rather than failed, and the incomplete frame is
    // discarded.
    EXPECT_EQ(channel->linkState(), LinkState::closed());
    EXPECT_TRUE(channel->receive().empty());
}

// A host that quits with a message still unread resets the stream: the peer has closed it.
TEST_F(RawPeer, PeerResettingTheStreamGivesClosed) {
    LogCapture capture;
    write(Framing::frame(Bytes{1, 2}));
    ASSERT_EQ(receiveUntil(1).size(), 1u);
    // Linger with a zero timeout makes close send a reset instead of a normal end of stream.
    raw.set_option(asio::socket_base::linger(true, 0));
    raw.close();
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::closed());
    const auto lines = capture.messages("network");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_NE(lines[0].find("(code 104)"), std::string::npos) << lines[0];  // ECONNRESET, no text
}

TEST_F(RawPeer, FullReceiveInboxFailsTheLink) {
    LogCapture capture;
    Bytes frames;
    // The test reads nothing until the link fails, so all 257 frames pile up against an inbox that
    // holds 256.
    for (int i = 0; i < 257; ++i) {
        const Bytes frame = Framing::frame(Bytes{static_cast<std::uint8_t>(i)});
        frames.insert(frames.end(), frame.begin(), frame.end());
    }
    write(frames);
    EXPECT_TRUE(waitUntil([&] { return channel->linkState().isTerminal(); }));
    EXPECT_EQ(channel->linkState(), LinkState::failed("reliable receive buffer exceeded"));
    EXPECT_EQ(channel->receive().size(), 256u);  // what was taken stays readable
    EXPECT_EQ(capture.messages("network"),
              std::vector<std::string>{
                  "Connection with 127.0.0.1 failed: reliable receive buffer exceeded"});
}

TEST_F(RawPeer, SentMessagesAreFramedInOrder) {
    channel->send(Bytes{1, 2, 3});
    channel->send(Bytes(300, 9));
    Bytes header(4);
    asio::read(raw, asio::buffer(header));
    EXPECT_EQ(header, lengthPrefix(3));
    Bytes body(3);
    asio::read(raw, asio::buffer(body));
    EXPECT_EQ(body, (Bytes{1, 2, 3}));
    asio::read(raw, asio::buffer(header));
    // The second message's prefix is 300 in little-endian.
    EXPECT_EQ(header, (Bytes{0x2C, 0x01, 0x00, 0x00}));
    Bytes second(300);
    asio::read(raw, asio::buffer(second));
    EXPECT_EQ(second, Bytes(300, 9));
}

TEST_F(RawPeer, CloseFlushesWhatWasSentThenEndsTheStream) {
    // The peer reads nothing until after close(), so most of the 4 MiB still waits on the
    // host's side when the channel closes.
    const std::size_t messageSize = 1048576;
    for (int i = 0; i < 4; ++i) {
        channel->send(Bytes(messageSize, static_cast<std::uint8_t>(i + 1)));
    }
    channel->close();
    EXPECT_EQ(channel->linkState(), LinkState::closed());
    // After close the channel is not ready, so this message is never written.
    channel->send(Bytes{6});  // dropped: not ready
    // All 4 MiB sent before close still arrive in order, followed by end of stream.
    for (int i = 0; i < 4; ++i) {
        Bytes header(4);
        asio::read(raw, asio::buffer(header));
        EXPECT_EQ(header, lengthPrefix(messageSize));
        Bytes body(messageSize);
        asio::read(raw, asio::buffer(body));
        EXPECT_EQ(body, Bytes(messageSize, static_cast<std::uint8_t>(i + 1))) << i;
    }
    std::error_code end;
    Bytes more(1);
    asio::read(raw, asio::buffer(more), end);
    EXPECT_EQ(end, asio::error::eof);
}

TEST(NetworkReliableChannel, BothEndsAreThinStreamsWithoutDelayAndABoundOnUndeliveredData) {
    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    auto host = listeningHost(factory);
    auto client = connectedClient(factory, *host);
    ASSERT_TRUE(client->linkState().isReady());
    std::vector<std::shared_ptr<ReliableChannel>> accepted;
    ASSERT_TRUE(waitUntil([&] {
        accepted = host->acceptChannels();
        return !accepted.empty();
    }));
    // The accepted channel's remote endpoint gives the client's port, so the scan can find both
    // ends within this process.
    const auto endpoint = dynamic_cast<NetworkReliableChannel&>(*accepted.front()).remoteEndpoint();
    ASSERT_TRUE(endpoint);
    const std::uint16_t hostPort = *host->tcpPort(), clientPort = endpoint->port();
    // Both options read back as 1 at each end.
    for (const int option : {TCP_NODELAY, TCP_THIN_LINEAR_TIMEOUTS}) {
        EXPECT_EQ(tcpOptionBetween(hostPort, clientPort, option), 1) << "host end, " << option;
        EXPECT_EQ(tcpOptionBetween(clientPort, hostPort, option), 1) << "client end, " << option;
    }
    // TCP_USER_TIMEOUT reads 30000 milliseconds at both ends.
    EXPECT_EQ(tcpOptionBetween(hostPort, clientPort, TCP_USER_TIMEOUT), 30000) << "host end";
    EXPECT_EQ(tcpOptionBetween(clientPort, hostPort, TCP_USER_TIMEOUT), 30000) << "client end";
}

// The player may read a link's reason; the system's words for the error only reach the log.
TEST(NetworkReliableChannel, LinkEndsOnSocketErrorsInOurOwnWords) {
    const std::string lost = "Lost the connection to the host";
    const std::string unreachable = "Could not reach the host";
    const struct {
        std::error_code error;
        bool wasReady;
        LinkState expected;
    } cases[] = {
        {asio::error::eof, true, LinkState::closed()},
        {asio::error::connection_reset, true, LinkState::closed()},
        {asio::error::connection_aborted, true, LinkState::closed()},
        {asio::error::broken_pipe, true, LinkState::closed()},
        {asio::error::timed_out, true, LinkState::failed(lost)},
        {asio::error::host_unreachable, true, LinkState::failed(lost)},
        {asio::error::connection_refused, false, LinkState::failed(unreachable)},
        {asio::error::connection_reset, false, LinkState::failed(unreachable)},
        {std::make_error_code(std::errc::timed_out), false, LinkState::failed(unreachable)},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(linkStateAfter(c.error, c.wasReady), c.expected)
            << c.error.message() << (c.wasReady ? ", ready" : ", connecting");
    }
}

TEST(NetworkReliableChannel, OverlongMessageFailsTheSender) {
    NetworkTransportFactory factory{PeerToPeerMode::whenNoNetwork, loopbackServices()};
    auto host = listeningHost(factory);
    auto client = connectedClient(factory, *host);
    ASSERT_TRUE(client->linkState().isReady());
    LogCapture capture;
    // One byte over 1048576. The state is checked right after the call with no wait, so the send
    // fails the link before it returns.
    client->send(Bytes(1048577, 0));
    EXPECT_EQ(client->linkState(), LinkState::failed("reliable send buffer exceeded"));
    EXPECT_EQ(capture.messages("network"),
              std::vector<std::string>{
                  "Connection with 127.0.0.1 failed: reliable send buffer exceeded"});
}

}  // namespace
}  // namespace rf::testing
