// Round trips through the real transports over loopback, and the inbox under contention.
// Round-trip benchmarks report the median and 99th percentile in microseconds as counters.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>

#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"
#include "TankNetworking/Transport/Inbox.hpp"

namespace rf {
namespace {

using Clock = std::chrono::steady_clock;

struct Loopback {
    Loopback() {
        // The services listen only on the loopback address, with no advertiser factory and an
        // empty interface list.
        NetworkServices services;
        services.listenAddress = "127.0.0.1";
        services.advertiserFactory = nullptr;
        services.interfaces = [] { return std::vector<NetworkInterface>{}; };
        factory =
            std::make_unique<NetworkTransportFactory>(PeerToPeerMode::whenNoNetwork, services);
        host = factory->makeHost();
        host->listen(std::nullopt, std::nullopt);
        spin([&] { return host->udpPort().has_value(); });
        client = factory->makeClient(SessionEndpoint::hostPort("127.0.0.1", *host->tcpPort()));
        client->connect();
        spin([&] { return client->linkState().isReady(); });
        client->openDatagramChannel(*host->udpPort());
        // acceptChannels is called again on each pass, and the first channel it returns is kept.
        // The wait ends only when that channel reports its link ready.
        spin([&] {
            auto accepted = host->acceptChannels();
            if (!accepted.empty()) {
                channel = accepted.front();
            }
            return channel && channel->linkState().isReady();
        });
        // The first datagram makes the host's flow.
        client->sendDatagram(Bytes{0});
        // The one-byte datagram is taken off the host here, so the first timed iteration starts
        // with nothing waiting at the host.
        spin([&] {
            auto received = host->receiveDatagrams();
            if (!received.empty()) {
                flow = received.front().flow;
                return true;
            }
            return false;
        });
    }

    template <typename Condition>
    static void spin(Condition condition) {
        // Busy-waits with no sleep between checks. After 5 seconds it throws, so a set-up that
        // never completes fails the benchmark instead of blocking it.
        const auto deadline = Clock::now() + std::chrono::seconds(5);
        while (!condition()) {
            if (Clock::now() > deadline) {
                throw std::runtime_error("loopback set-up timed out");
            }
        }
    }

    // Members are destroyed in reverse order: flow, channel, client, host, then the factory that
    // made them.
    std::unique_ptr<NetworkTransportFactory> factory;
    std::shared_ptr<HostTransport> host;
    std::shared_ptr<ClientTransport> client;
    std::shared_ptr<ReliableChannel> channel;
    DatagramFlow flow;
};

// Sorts the samples in place. With an even count, the median is the upper of the two middle
// values. For 5000 samples the median is index 2500 and p99 is index 4950. With one sample, both
// counters read index 0. With no samples, no counter is set.
void reportPercentiles(benchmark::State& state, std::vector<double>& micros) {
    if (micros.empty()) {
        return;
    }
    std::sort(micros.begin(), micros.end());
    state.counters["median_us"] = micros[micros.size() / 2];
    state.counters["p99_us"] = micros[std::min(micros.size() - 1, micros.size() * 99 / 100)];
}

// Times one echo: the client sends, the host's accepted channel returns the message, and the
// client receives it back. The timer runs from just before the send until the client's receive is
// non-empty. The argument is the message size in bytes.
void BM_StreamMessageRoundTrip(benchmark::State& state) {
    Loopback loop;
    const Bytes message(static_cast<std::size_t>(state.range(0)), 0x5A);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        loop.client->send(message);
        std::vector<Bytes> atHost;
        // Polls with no sleep, so each sample holds only transport time and no thread wake-up.
        while ((atHost = loop.channel->receive()).empty()) {
        }
        loop.channel->send(atHost.front());
        while (loop.client->receive().empty()) {
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, micros);
}
// Sizes of 64 and 1400 bytes. The fixed 5000 iterations give every run 5000 samples for the
// percentiles, and real time is used because the thread spends its time polling.
BENCHMARK(BM_StreamMessageRoundTrip)->Arg(64)->Arg(1400)->Iterations(5000)->UseRealTime();

void BM_DatagramRoundTrip(benchmark::State& state) {
    Loopback loop;
    const Bytes datagram(static_cast<std::size_t>(state.range(0)), 0x21);
    std::vector<double> micros;
    for (auto _ : state) {
        const auto start = Clock::now();
        loop.client->sendDatagram(datagram);
        std::vector<ReceivedDatagram> atHost;
        while ((atHost = loop.host->receiveDatagrams()).empty()) {
        }
        // The reply goes to the flow of the datagram just received, not to loop.flow.
        loop.host->send(atHost.front().bytes, atHost.front().flow);
        while (loop.client->receiveDatagrams().empty()) {
        }
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    reportPercentiles(state, micros);
}
BENCHMARK(BM_DatagramRoundTrip)->Arg(64)->Arg(1400)->Iterations(5000)->UseRealTime();

// One thread pushes datagrams as the network thread does; the benchmark thread drains as
// the session does, both on the same lock.
void BM_InboxPushDrainContended(benchmark::State& state) {
    // push can refuse an item, so pushed counts only the pushes that succeeded.
    Inbox<ReceivedDatagram> inbox(datagramByteCount);
    std::atomic<bool> running{true};
    std::atomic<std::int64_t> pushed{0};
    std::thread producer([&] {
        const Bytes payload(200, 1);
        while (running.load(std::memory_order_relaxed)) {
            if (inbox.push(ReceivedDatagram{DatagramFlow{1}, payload})) {
                pushed.fetch_add(1, std::memory_order_relaxed);
            }
        }
    });
    std::int64_t drained = 0;
    for (auto _ : state) {
        // Each drain takes whatever the producer has pushed since the last drain, so the items per
        // drain rise as draining slows.
        drained += static_cast<std::int64_t>(inbox.drain().size());
    }
    // The producer is stopped and joined before the final drain, so items it pushed after the last
    // iteration are still counted.
    running = false;
    producer.join();
    drained += static_cast<std::int64_t>(inbox.drain().size());
    // kIsRate divides the total by the elapsed time to give items per second. items_per_drain also
    // includes the final drain that runs after the loop.
    state.counters["items_per_s"] =
        benchmark::Counter(static_cast<double>(drained), benchmark::Counter::kIsRate);
    state.counters["items_per_drain"] =
        static_cast<double>(drained) / static_cast<double>(state.iterations());
}
// Runs for at least one second, so the producer has time to fill the inbox between drains.
BENCHMARK(BM_InboxPushDrainContended)->UseRealTime()->MinTime(1.0);

}  // namespace
}  // namespace rf

BENCHMARK_MAIN();
