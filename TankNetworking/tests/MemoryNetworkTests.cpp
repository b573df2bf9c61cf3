/*
 * Exercises the simulated in-memory network: a host listening by name, clients reaching it through
 * memory endpoints, and reliable streams and datagrams crossing with seeded latency, jitter, loss
 * and reorder. It also covers the limits that fail or drop traffic. Time moves only when the test
 * calls advance, which steps by a duration, or deliver, which runs to an absolute time. Items due
 * by then land in inboxes, and receive calls hand each item over once. Match builds the common
 * starting point, and runScript replays a fixed exchange so that two runs can be compared.
 */
#include "TankNetworking/Transport/MemoryNetwork.hpp"

#include <gtest/gtest.h>

#include "TankNetworking/Transport/TransportError.hpp"

namespace rf::testing {
namespace {

using Conditions = MemoryNetwork::Conditions;

// No latency, jitter, loss or reorder, so advance(0) hands over everything sent so far.
constexpr Conditions perfect{0, 0, 0, 0};

Bytes bytesOf(std::initializer_list<std::uint8_t> values) { return Bytes(values); }

// A host listening as "alpha" and one connected client with its datagram path open.
struct Match {
    // Listening, connecting and opening the datagram path all happen before any advance, so the
    // channel is already acceptable. The constructor expects exactly one accepted channel and
    // leaves serverEnd null otherwise.
    explicit Match(Conditions conditions, std::uint64_t seed = 1)
        : network(MemoryNetwork::make(seed, conditions)) {
        host = network->makeHost();
        host->listen(std::nullopt, Advertisement{"alpha", 7, 1, 10, std::nullopt});
        client = addClient();
        auto channels = host->acceptChannels();
        EXPECT_EQ(channels.size(), 1u);
        serverEnd = channels.empty() ? nullptr : channels.front();
    }

    std::shared_ptr<ClientTransport> addClient() {
        auto c = network->makeClient(SessionEndpoint::memory("alpha"));
        c->connect();
        c->openDatagramChannel(1);
        return c;
    }

    std::shared_ptr<MemoryNetwork> network;
    std::shared_ptr<HostTransport> host;
    std::shared_ptr<ClientTransport> client;
    std::shared_ptr<ReliableChannel> serverEnd;
};

// Keeps only the payloads, so expected arrivals can be compared without flow identities.
std::vector<Bytes> payloadsOf(const std::vector<ReceivedDatagram>& datagrams) {
    std::vector<Bytes> out;
    for (const auto& d : datagrams) {
        out.push_back(d.bytes);
    }
    return out;
}

TEST(MemoryNetwork, PerfectNetworkDeliversEverythingInSendingOrderBothWays) {
    Match m(perfect);
    ASSERT_TRUE(m.client->linkState().isReady());
    m.client->send(bytesOf({1}));
    m.client->send(bytesOf({2, 2}));
    m.client->sendDatagram(bytesOf({3}));
    m.serverEnd->send(bytesOf({4}));
    m.network->advance(0);

    EXPECT_EQ(m.serverEnd->receive(), (std::vector<Bytes>{bytesOf({1}), bytesOf({2, 2})}));
    auto datagrams = m.host->receiveDatagrams();
    ASSERT_EQ(datagrams.size(), 1u);
    EXPECT_EQ(datagrams[0].bytes, bytesOf({3}));
    EXPECT_EQ(m.client->receive(), std::vector<Bytes>{bytesOf({4})});

    // The reply goes to the flow the datagram came in on, which routes it back to this client.
    m.host->send(bytesOf({5}), datagrams[0].flow);
    m.network->advance(0);
    EXPECT_EQ(m.client->receiveDatagrams(), std::vector<Bytes>{bytesOf({5})});
    // Each item once.
    EXPECT_TRUE(m.client->receiveDatagrams().empty());
    EXPECT_TRUE(m.serverEnd->receive().empty());
}

TEST(MemoryNetwork, DatagramTimesFollowTheSeededJitter) {
    // Seed 7 draws 0.38983, 0.01679, 0.90076: delays of latency + jitter * u.
    Match m(Conditions{0.05, 0.02, 0, 0}, 7);
    for (std::uint8_t i = 1; i <= 3; ++i) {
        m.client->sendDatagram(bytesOf({i}));
    }
    // Each arrival time is checked twice: a step just below it must bring nothing, and the step at
    // it brings the datagram. With latency 0.05 and jitter 0.02, datagram 2 draws 0.01679 and is
    // due at 0.05 + 0.02 × 0.01679 ≈ 0.050336. That is before datagram 1 at about 0.057797, so
    // sending order is not kept.
    const struct {
        double time;
        std::vector<Bytes> arrived;
    } steps[] = {
        {0.0503357658905631, {}},
        {0.05033576589056313, {bytesOf({2})}},
        {0.05779659496782543, {bytesOf({1})}},
        {0.0680152136121376, {}},
        {0.06801521361213766, {bytesOf({3})}},
    };
    for (const auto& step : steps) {
        m.network->deliver(step.time);
        EXPECT_EQ(payloadsOf(m.host->receiveDatagrams()), step.arrived) << step.time;
    }
}

// Sends a fixed mix both ways and records, per 5 ms step, what arrived where.
std::vector<std::string> runScript(std::uint64_t seed, std::int64_t& dropped) {
    Match m(Conditions{0.03, 0.04, 0.25, 0.3}, seed);
    std::vector<std::string> log;
    for (std::uint8_t i = 0; i < 40; ++i) {
        m.client->sendDatagram(bytesOf({i}));
        m.client->send(bytesOf({static_cast<std::uint8_t>(100 + i)}));
        for (const auto& d : m.host->receiveDatagrams()) {
            m.host->send(d.bytes, d.flow);
            log.push_back("h" + std::to_string(d.bytes[0]));
        }
        for (const auto& b : m.client->receiveDatagrams()) {
            log.push_back("c" + std::to_string(b[0]));
        }
        for (const auto& b : m.serverEnd->receive()) {
            log.push_back("s" + std::to_string(b[0]));
        }
        m.network->advance(0.005);
        log.push_back("|");
    }
    // The final second lets everything still in flight land or be dropped before the count is
    // read.
    m.network->advance(1);
    dropped = m.network->droppedCount();
    return log;
}

TEST(MemoryNetwork, SameSeedRepeatsDeliveriesAndDrops) {
    std::int64_t droppedA = 0;
    std::int64_t droppedB = 0;
    std::int64_t droppedC = 0;
    const auto a = runScript(99, droppedA);
    const auto b = runScript(99, droppedB);
    const auto c = runScript(100, droppedC);
    EXPECT_EQ(a, b);
    EXPECT_EQ(droppedA, droppedB);
    // With loss at 0.25 over 40 datagram sends plus their echoes, seed 99 must drop at least one;
    // the other seed must change the log.
    EXPECT_GT(droppedA, 0);
    EXPECT_NE(a, c);
}

TEST(MemoryNetwork, StreamMessagesKeepOrderUnderJitterAndTheCloseComesLast) {
    // A jitter of 0.5 s dwarfs the 0.01 s latency, yet the 50 messages must arrive in sending
    // order, with the close delivered only after them.
    Match m(Conditions{0.01, 0.5, 0, 0}, 3);
    for (std::uint8_t i = 0; i < 50; ++i) {
        m.client->send(bytesOf({i}));
    }
    m.client->close();
    std::vector<Bytes> received;
    // The loop ends when the close reaches serverEnd; the 2 s guard stops it from running forever
    // if the close never lands.
    while (m.serverEnd->linkState().isReady()) {
        m.network->advance(0.01);
        for (auto& b : m.serverEnd->receive()) {
            received.push_back(b);
        }
        ASSERT_LT(m.network->currentTime(), 2.0);
    }
    EXPECT_EQ(m.serverEnd->linkState(), LinkState::closed());
    ASSERT_EQ(received.size(), 50u);
    for (std::uint8_t i = 0; i < 50; ++i) {
        EXPECT_EQ(received[i], bytesOf({i}));
    }
}

TEST(MemoryNetwork, FullLossDropsEveryDatagramButNotStreams) {
    Match m(Conditions{0.01, 0, 1, 0});
    for (int i = 0; i < 5; ++i) {
        m.client->sendDatagram(bytesOf({1}));
    }
    m.client->send(bytesOf({9}));
    m.network->advance(1);
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
    // Five sends give five drops, so each lost datagram is counted.
    EXPECT_EQ(m.network->droppedCount(), 5);
    EXPECT_EQ(m.serverEnd->receive(), std::vector<Bytes>{bytesOf({9})});
}

TEST(MemoryNetwork, FullReorderWithoutJitterAddsOneMillisecond) {
    // With reorder 1 and no jitter the datagram is due at 0.02 + 0.001 = 0.021, so 0.0209 is still
    // too early.
    Match m(Conditions{0.02, 0, 0, 1});
    m.client->sendDatagram(bytesOf({1}));
    m.network->deliver(0.0209);
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
    m.network->deliver(0.02 + 0.001);
    EXPECT_EQ(m.host->receiveDatagrams().size(), 1u);
}

TEST(MemoryNetwork, StreamMessageWaitsForTheDatagramScheduledJustBeforeIt) {
    // The held-back datagram is due at 0.011 s; the stream message sent after it may not
    // overtake it, although its own latency is only 0.01 s.
    Match m(Conditions{0.01, 0, 0, 1});
    m.client->sendDatagram(bytesOf({1}));
    m.client->send(bytesOf({2}));
    m.network->deliver(0.0105);
    EXPECT_TRUE(m.serverEnd->receive().empty());
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
    m.network->deliver(0.01 + 0.001);
    EXPECT_EQ(m.serverEnd->receive(), std::vector<Bytes>{bytesOf({2})});
    EXPECT_EQ(m.host->receiveDatagrams().size(), 1u);
}

TEST(MemoryNetwork, DeliverToAnEarlierTimeKeepsTheClock) {
    Match m(Conditions{0.1, 0, 0, 0});
    // deliver takes an absolute time, so this moves the clock to 0.5; the later deliver(0.2) lies
    // behind it and changes nothing.
    m.network->deliver(0.5);
    m.client->sendDatagram(bytesOf({1}));  // due at 0.6
    m.network->deliver(0.2);
    EXPECT_DOUBLE_EQ(m.network->currentTime(), 0.5);
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
    // advance is relative: 0.5 + 0.1 reaches the datagram's due time of 0.6.
    m.network->advance(0.1);
    EXPECT_EQ(m.host->receiveDatagrams().size(), 1u);
}

TEST(MemoryNetwork, StopDiscardsDatagramsAlreadyInFlight) {
    Match m(Conditions{0.01, 0, 0, 0});
    m.client->sendDatagram(bytesOf({1}));
    m.network->advance(0.02);
    const auto flow = m.host->receiveDatagrams().at(0).flow;
    m.host->send(bytesOf({2}), flow);
    // The reply sent just before stop is still in flight, and stop discards it; the host also
    // stops reporting a port and no longer authenticates the old flow.
    m.host->stop();
    m.network->advance(0.02);
    EXPECT_TRUE(m.client->receiveDatagrams().empty());
    EXPECT_EQ(m.host->tcpPort(), std::nullopt);
    EXPECT_FALSE(m.host->authenticate(flow));
}

TEST(MemoryNetwork, ClientCloseDiscardsItsDatagramsAndForgetsItsFlowAtOnce) {
    Match m(Conditions{0.01, 0, 0, 0});
    m.client->sendDatagram(bytesOf({1}));
    m.network->advance(0.02);
    const auto flow = m.host->receiveDatagrams().at(0).flow;
    EXPECT_TRUE(m.host->authenticate(flow));
    m.client->sendDatagram(bytesOf({2}));
    // Closing forgets the flow at once, before any time passes, and the second datagram, sent
    // before the close, never arrives.
    m.client->close();
    EXPECT_FALSE(m.host->authenticate(flow));
    EXPECT_EQ(m.client->linkState(), LinkState::closed());
    m.network->advance(0.02);
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
    EXPECT_EQ(m.serverEnd->linkState(), LinkState::closed());
}

TEST(MemoryNetwork, DatagramsOfBadSizeOrOnAClosedPathAreDropped) {
    Match m(perfect);
    // An empty datagram and one of 1401 bytes are refused; 1400 bytes is the largest accepted.
    m.client->sendDatagram(Bytes{});
    m.client->sendDatagram(Bytes(1401, 1));
    m.client->sendDatagram(Bytes(1400, 1));
    m.network->advance(0);
    const auto received = m.host->receiveDatagrams();
    ASSERT_EQ(received.size(), 1u);
    EXPECT_EQ(received[0].bytes.size(), 1400u);
    EXPECT_EQ(m.network->droppedCount(), 0);  // size refusals are not losses

    auto notOpened = m.network->makeClient(SessionEndpoint::memory("alpha"));
    notOpened->openDatagramChannel(1);  // before connect: stays closed
    notOpened->connect();
    // Connecting afterwards does not open the path, so this datagram never reaches the host.
    notOpened->sendDatagram(bytesOf({1}));
    m.network->advance(0);
    EXPECT_TRUE(m.host->receiveDatagrams().empty());
}

TEST(MemoryNetwork, ListeningNamesAreUniqueAmongLiveHosts) {
    auto network = MemoryNetwork::make(1, perfect);
    auto first = network->makeHost();
    first->listen(std::nullopt, std::nullopt);  // registers as "host"
    EXPECT_EQ(first->tcpPort(), 1);
    try {
        first->listen(std::nullopt, std::nullopt);
        FAIL() << "second listen succeeded";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.text(), "already listening");
    }
    auto second = network->makeHost();
    try {
        second->listen(std::nullopt, std::nullopt);
        FAIL() << "a live host's name was taken";
    } catch (const TransportError& e) {
        EXPECT_EQ(e.text(), "name in use");
    }
    // Destroying the first host releases its name, so the second may now take it.
    first.reset();
    EXPECT_NO_THROW(second->listen(std::nullopt, std::nullopt));

    auto named = std::dynamic_pointer_cast<MemoryHostTransport>(network->makeHost());
    // Clients look up the configured name, not the advertisement's name, and the advertisement is
    // kept as given.
    named->setConfiguredName("beta");
    named->listen(std::nullopt, Advertisement{"ignored", 1, 0, 2, std::nullopt});
    auto client = network->makeClient(SessionEndpoint::memory("beta"));
    client->connect();
    EXPECT_TRUE(client->linkState().isReady());
    EXPECT_EQ(named->currentAdvertisement()->name, "ignored");
}

TEST(MemoryNetwork, ConnectFailures) {
    auto network = MemoryNetwork::make(1, perfect);
    auto host = network->makeHost();
    // Connecting before the host listens fails, and so does a host-and-port endpoint, which a
    // memory network cannot reach.
    auto early = network->makeClient(SessionEndpoint::memory("host"));
    early->connect();
    EXPECT_EQ(early->linkState(), LinkState::failed("no such host"));

    auto wrongKind = network->makeClient(SessionEndpoint::hostPort("host", 1));
    wrongKind->connect();
    EXPECT_EQ(wrongKind->linkState(), LinkState::failed("no such host"));

    host->listen(std::nullopt, std::nullopt);
    std::vector<std::shared_ptr<ClientTransport>> clients;
    // Thirty-two connections the host has not yet accepted are the most it holds pending; the 33rd
    // fails.
    for (int i = 0; i < 32; ++i) {
        clients.push_back(network->makeClient(SessionEndpoint::memory("host")));
        clients.back()->connect();
        ASSERT_TRUE(clients.back()->linkState().isReady()) << i;
    }
    auto extra = network->makeClient(SessionEndpoint::memory("host"));
    extra->connect();
    EXPECT_EQ(extra->linkState(), LinkState::failed("host connection limit exceeded"));
    extra->connect();  // failed clients do not try again
    EXPECT_EQ(extra->linkState(), LinkState::failed("host connection limit exceeded"));

    // Accepting frees the unaccepted slots; 64 open channels is the next limit.
    auto accepted = host->acceptChannels();
    EXPECT_EQ(accepted.size(), 32u);
    // Each new connection is accepted at once, so pending slots stay free and the 64 open channels
    // become the limit that refuses the next one.
    for (int i = 0; i < 32; ++i) {
        clients.push_back(network->makeClient(SessionEndpoint::memory("host")));
        clients.back()->connect();
        ASSERT_TRUE(clients.back()->linkState().isReady()) << i;
        accepted.push_back(host->acceptChannels().at(0));
    }
    auto over = network->makeClient(SessionEndpoint::memory("host"));
    over->connect();
    EXPECT_EQ(over->linkState(), LinkState::failed("host connection limit exceeded"));
}

TEST(MemoryNetwork, SendLimitsFailTheSenderAndCloseItsPeer) {
    {
        Match m(perfect);
        // 1048577 bytes is one byte over 1 MiB of send buffer; the sender fails and its peer sees
        // a plain close.
        m.client->send(Bytes(1048577, 0));
        EXPECT_EQ(m.client->linkState(), LinkState::failed("reliable send buffer exceeded"));
        EXPECT_EQ(m.serverEnd->linkState(), LinkState::closed());
    }
    {
        Match m(perfect);
        // Without an advance nothing leaves, so 256 queued messages fit and the 257th overflows
        // the send buffer.
        for (int i = 0; i < 256; ++i) {
            m.client->send(bytesOf({1}));
        }
        EXPECT_TRUE(m.client->linkState().isReady());
        m.client->send(bytesOf({1}));
        EXPECT_EQ(m.client->linkState(), LinkState::failed("reliable send buffer exceeded"));
    }
    {
        // 256 delivered messages fill the receiver's inbox; the next one fails it.
        Match m(perfect);
        for (int round = 0; round < 2; ++round) {
            for (int i = 0; i < (round == 0 ? 256 : 1); ++i) {
                m.client->send(bytesOf({1}));
            }
            m.network->advance(0);
        }
        EXPECT_EQ(m.serverEnd->linkState(), LinkState::failed("reliable receive buffer exceeded"));
        EXPECT_EQ(m.client->linkState(), LinkState::closed());
    }
}

TEST(MemoryNetwork, FullNetworkBudgetFailsAStreamAndDropsADatagram) {
    // A latency of one second keeps every send in flight, so the network's shared budget fills.
    auto network = MemoryNetwork::make(1, Conditions{1, 0, 0, 0});
    auto host = network->makeHost();
    host->listen(std::nullopt, std::nullopt);
    std::vector<std::shared_ptr<ClientTransport>> clients;
    // Eight channels with 4 MiB each in flight fill the 32 MiB budget.
    const Bytes mebibyte(1048576, 0);
    for (int i = 0; i < 9; ++i) {
        clients.push_back(network->makeClient(SessionEndpoint::memory("host")));
        clients.back()->connect();
        clients.back()->openDatagramChannel(1);
    }
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 4; ++k) {
            clients[i]->send(mebibyte);
        }
        ASSERT_TRUE(clients[i]->linkState().isReady());
    }
    // With the budget full, the datagram is dropped and counted as a loss, while the stream send
    // fails its client.
    clients[8]->sendDatagram(bytesOf({1}));
    EXPECT_EQ(network->droppedCount(), 1);
    clients[8]->send(bytesOf({1}));
    EXPECT_EQ(clients[8]->linkState(), LinkState::failed("network delivery buffer exceeded"));
}

TEST(MemoryNetwork, HostStopClosesUnacceptedChannelsAfterTheLatency) {
    auto network = MemoryNetwork::make(1, Conditions{0.05, 0, 0, 0});
    auto host = network->makeHost();
    host->listen(std::nullopt, std::nullopt);
    auto client = network->makeClient(SessionEndpoint::memory("host"));
    client->connect();
    // The close reaches the unaccepted client only after the 0.05 s latency, while the host may
    // listen again straight away.
    host->stop();
    EXPECT_TRUE(client->linkState().isReady());
    network->advance(0.05);
    EXPECT_EQ(client->linkState(), LinkState::closed());
    EXPECT_NO_THROW(host->listen(std::nullopt, std::nullopt));
}

TEST(MemoryNetwork, AdvertisementUpdatesOnlyWhileListening) {
    auto network = MemoryNetwork::make(1, perfect);
    auto host = std::dynamic_pointer_cast<MemoryHostTransport>(network->makeHost());
    // An update before listen is ignored, and listen with no advertisement leaves none until an
    // update arrives.
    host->updateAdvertisement(Advertisement{"early", 1, 1, 2, std::nullopt});
    EXPECT_EQ(host->currentAdvertisement(), std::nullopt);
    host->listen(std::nullopt, std::nullopt);
    EXPECT_EQ(host->currentAdvertisement(), std::nullopt);
    const Advertisement later{"later", 1, 2, 2, 5};
    host->updateAdvertisement(later);
    EXPECT_EQ(host->currentAdvertisement(), later);
}

}  // namespace
}  // namespace rf::testing
