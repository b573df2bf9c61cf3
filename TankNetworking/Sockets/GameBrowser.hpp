#pragma once

// Finds the matches that other copies of the game host on the local network: browses
// DNS-SD for the game's service type, reads each TXT record, and keeps the sorted list.
//
// Owned and called on the main thread. The DNS-SD browser reports on a thread of its own;
// parsing runs there, and each status and each list comes back to the main thread as one
// posted job, in the order they were reported. A generation number, raised at every start
// and stop, drops whatever an older browser still delivers.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

#include "Logging/Lifetime.hpp"
#include "TankNetworking/Sockets/SocketsLayer.hpp"
#include "TankNetworking/Transport/DnsServiceBrowser.hpp"
#include "TankNetworking/Transport/GameBrowsing.hpp"

namespace rf {

class GameBrowser final : public GameBrowsing {
public:
    using DiscoveredSession = rf::DiscoveredSession;
    using Status = GameBrowserStatus;
    // Queues a job to run later on the main thread, in posting order.
    using PostToMain = std::function<void(std::function<void()>)>;

    // Browses through avahi-daemon.
    explicit GameBrowser(PostToMain postToMain);
    GameBrowser(PostToMain postToMain, DnsServiceBrowserFactory makeBrowser);
    ~GameBrowser() override;
    GameBrowser(const GameBrowser&) = delete;
    GameBrowser& operator=(const GameBrowser&) = delete;

    Status status() const override { return status_; }
    std::optional<std::uint32_t> ignoredSessionID() const override { return ignoredSessionID_; }
    void setIgnoredSessionID(std::optional<std::uint32_t> sessionID) override {
        ignoredSessionID_ = sessionID;
    }
    void start() override;
    void stop() override;

    // Sorted by name.
    const std::vector<DiscoveredSession>& sessions() const { return sessions_; }
    bool isBrowsing() const { return isBrowsing_; }
    std::int64_t generation() const { return generation_; }
    // Takes effect at the next start().
    bool prefersPeerToPeer() const { return prefersPeerToPeer_; }
    void setPrefersPeerToPeer(bool prefers) { prefersPeerToPeer_ = prefers; }

private:
    void setStatus(Status status);
    void applyStatus(Status status, std::int64_t generation);
    void publish(std::vector<DiscoveredSession> list, std::int64_t generation);

    PostToMain postToMain_;
    DnsServiceBrowserFactory makeBrowser_;
    std::vector<DiscoveredSession> sessions_;
    Status status_ = Status::stopped;
    bool isBrowsing_ = false;
    std::optional<std::uint32_t> ignoredSessionID_;
    bool prefersPeerToPeer_ = false;
    std::unique_ptr<DnsServiceBrowser> browser_;
    std::int64_t generation_ = 0;
    // What Avahi's threads post to the main thread holds a watch of it: a destroyed browser
    // ignores them. Last, so it ends first.
    Lifetime lifetime_;
};

// One browse result as a session, or none when it has no TXT record or is no service.
// Bad or missing TXT values fall back to defaults and never drop a result; the name is
// cleaned by the name rule.
std::optional<DiscoveredSession> discoveredSession(const DnsBrowseResult& result,
                                                   bool prefersPeerToPeer);

// The list as published: without sessions of the ignored identifier, stably sorted by
// name (Unicode scalar values after NFC normalisation, case-sensitive).
std::vector<DiscoveredSession> publishableSessions(std::vector<DiscoveredSession> sessions,
                                                   std::optional<std::uint32_t> ignoredSessionID);

}  // namespace rf
