#pragma once

// A complete transport inside one process, on a virtual clock: nothing moves until the
// owner advances time, and latency, jitter, loss and reordering come from a seeded random
// source, so the same seed, conditions and calls repeat the same deliveries exactly.
// Hosts and clients find each other by name. One recursive lock guards the network and
// every transport made from it; received data is drained under the inboxes' own locks.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "TankNetworking/Transport/Inbox.hpp"
#include "TankNetworking/Transport/SendBudget.hpp"
#include "TankNetworking/Transport/Transport.hpp"

namespace rf {

class MemoryReliableChannel;
class MemoryHostTransport;
class MemoryClientTransport;

class MemoryNetwork final : public TransportFactory,
                            public std::enable_shared_from_this<MemoryNetwork> {
public:
    struct Conditions {
        double latency = 0;  // seconds added to every delivery
        double jitter = 0;   // a further delay drawn uniformly from [0, jitter)
        double loss = 0;     // probability that a datagram is lost
        double reorder = 0;  // probability that a datagram is held back by jitter + 1 ms
        bool operator==(const Conditions&) const = default;
    };

    // Network-wide budget of deliveries in flight.
    static constexpr std::size_t maxPendingDeliveries = 8192;
    static constexpr std::int64_t maxPendingBytes = 33554432;
    // Per host: open server channels, and connections not yet accepted.
    static constexpr std::size_t maxOpenChannels = 64;
    static constexpr std::size_t maxUnacceptedChannels = 32;

    static std::shared_ptr<MemoryNetwork> make(std::uint64_t seed, Conditions conditions);

    Conditions conditions() const;
    // Affects only sends made afterwards.
    void setConditions(Conditions conditions);
    double currentTime() const;
    std::int64_t droppedCount() const;

    // Runs every delivery due at or before `time`; the clock never goes back.
    void deliver(double until);
    void advance(double by);

    std::shared_ptr<HostTransport> makeHost() override;
    std::shared_ptr<ClientTransport> makeClient(const SessionEndpoint& endpoint) override;

    MemoryNetwork(const MemoryNetwork&) = delete;
    MemoryNetwork& operator=(const MemoryNetwork&) = delete;

private:
    friend class MemoryReliableChannel;
    friend class MemoryHostTransport;
    friend class MemoryClientTransport;

    struct Delivery {
        double time = 0;
        std::int64_t order = 0;
        std::int64_t bytes = 0;
        std::function<void()> deliver;
    };
    struct HostRegistration {
        const MemoryHostTransport* owner = nullptr;
        std::weak_ptr<MemoryHostTransport> host;
    };
    enum class Traffic { stream, datagram };

    MemoryNetwork(std::uint64_t seed, Conditions conditions);

    double nextUniform();
    bool schedule(Traffic traffic, std::int64_t bytes, std::function<void()> deliver);
    bool registerHost(const std::string& name, const std::shared_ptr<MemoryHostTransport>& host);
    void unregisterHost(const std::string& name, const MemoryHostTransport* owner);
    std::shared_ptr<MemoryHostTransport> lookUpHost(const std::string& name);

    mutable std::recursive_mutex lock_;
    std::map<std::string, HostRegistration> hosts_;
    std::vector<Delivery> pending_;
    std::int64_t pendingBytes_ = 0;
    std::int64_t order_ = 0;
    std::uint64_t rngState_;
    Conditions currentConditions_;
    double currentTime_ = 0;
    std::int64_t dropped_ = 0;
};

class MemoryReliableChannel final : public ReliableChannel,
                                    public std::enable_shared_from_this<MemoryReliableChannel> {
public:
    explicit MemoryReliableChannel(std::shared_ptr<MemoryNetwork> network);
    ~MemoryReliableChannel() override;

    LinkState linkState() const override;
    void send(std::span<const std::uint8_t> message) override;
    std::vector<Bytes> receive() override;
    void close() override;

private:
    friend class MemoryHostTransport;
    friend class MemoryClientTransport;

    void fail(std::string reason);
    void closeLocked();

    std::shared_ptr<MemoryNetwork> network_;
    Inbox<Bytes> inbox_;
    LinkState linkState_ = LinkState::ready();
    SendBudget sent_;
    std::weak_ptr<MemoryReliableChannel> peer_;
};

class MemoryHostTransport final : public HostTransport,
                                  public std::enable_shared_from_this<MemoryHostTransport> {
public:
    explicit MemoryHostTransport(std::shared_ptr<MemoryNetwork> network);
    ~MemoryHostTransport() override;

    void listen(std::optional<std::uint16_t> port,
                std::optional<Advertisement> advertisement) override;
    void stop() override;
    std::optional<std::uint16_t> tcpPort() const override;
    std::optional<std::uint16_t> udpPort() const override;
    void updateAdvertisement(const Advertisement& advertisement) override;
    std::vector<std::shared_ptr<ReliableChannel>> acceptChannels() override;
    std::vector<ReceivedDatagram> receiveDatagrams() override;
    void send(std::span<const std::uint8_t> datagram, DatagramFlow flow) override;
    bool authenticate(DatagramFlow flow) override;
    void closeFlow(DatagramFlow flow) override;
    void channelSaidHello(const ReliableChannel& channel) override;
    void authenticateChannel(const ReliableChannel& channel) override;

    // The name to register under; when absent, the advertisement's name, else "host".
    std::optional<std::string> configuredName() const;
    void setConfiguredName(std::optional<std::string> name);
    std::optional<Advertisement> currentAdvertisement() const;

private:
    friend class MemoryClientTransport;

    struct Connection {
        std::shared_ptr<MemoryReliableChannel> channel;
        std::int64_t flow = 0;
    };
    std::optional<Connection> acceptConnection(const std::weak_ptr<MemoryClientTransport>& client);
    void stopLocked();

    std::shared_ptr<MemoryNetwork> network_;
    std::vector<std::shared_ptr<MemoryReliableChannel>> pending_;
    std::vector<std::weak_ptr<MemoryReliableChannel>> channels_;
    Inbox<ReceivedDatagram> datagrams_;
    std::map<std::int64_t, std::weak_ptr<MemoryClientTransport>> flows_;
    std::int64_t nextFlow_ = 1;
    std::optional<std::string> listening_;
    std::optional<Advertisement> currentAdvertisement_;
    std::optional<std::string> configuredName_;
    std::int64_t generation_ = 0;
};

class MemoryClientTransport final : public ClientTransport,
                                    public std::enable_shared_from_this<MemoryClientTransport> {
public:
    MemoryClientTransport(std::shared_ptr<MemoryNetwork> network, SessionEndpoint endpoint);
    ~MemoryClientTransport() override;

    LinkState linkState() const override;
    void connect() override;
    void send(std::span<const std::uint8_t> message) override;
    std::vector<Bytes> receive() override;
    void openDatagramChannel(std::uint16_t port) override;
    void sendDatagram(std::span<const std::uint8_t> datagram) override;
    std::vector<Bytes> receiveDatagrams() override;
    void close() override;

private:
    friend class MemoryHostTransport;

    LinkState effectiveStateLocked() const;
    void closeLocked();

    std::shared_ptr<MemoryNetwork> network_;
    SessionEndpoint endpoint_;
    LinkState linkState_ = LinkState::connecting();
    std::shared_ptr<MemoryReliableChannel> channel_;
    std::weak_ptr<MemoryHostTransport> host_;
    std::optional<DatagramFlow> flow_;
    Inbox<Bytes> datagramInbox_;
    bool channelOpen_ = false;
    std::int64_t generation_ = 0;
};

}  // namespace rf
