/*
 * Turns DNS-SD browse results into the game's session list. discoveredSession reads one result's
 * TXT fields and picks its route, publishableSessions filters and sorts a list, and GameBrowser
 * runs the browse. start() makes a browser and hands it two handlers that run on the browser's
 * thread, map each report to a status or a parsed list, and post it to the main thread tagged with
 * the current generation. There applyStatus and publish drop anything from an older generation or
 * after stop, and notify listeners only of a real change.
 */
#include "TankNetworking/Sockets/GameBrowser.hpp"

#include <algorithm>
#include <numeric>
#include <string>

#include "Logging/Log.hpp"
#include "TankNetworking/Sockets/AvahiDnsServiceBrowser.hpp"
#include "TankNetworking/Sockets/NetworkPath.hpp"
#include "TankNetworking/Wire/WireProtocol.hpp"
#include "TankSimulation/Text/PlayerName.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {
namespace {

// Space-separated interface names for the log, such as "eth0 wlan0"; empty when there are none.
std::string joinedNames(const std::vector<SeenInterface>& interfaces) {
    std::string text;
    for (const auto& interface : interfaces) {
        if (!text.empty()) {
            text += ' ';
        }
        text += interface.name;
    }
    return text;
}

bool onPeerToPeerLink(const SeenInterface& interface) {
    return isPeerToPeerInterfaceName(interface.name);
}

}  // namespace

// Each field falls back on its own when missing or unparsable: v, sid and players to 0, max to the
// wire default, and name to the instance name.
std::optional<DiscoveredSession> discoveredSession(const DnsBrowseResult& result,
                                                   bool prefersPeerToPeer) {
    if (!result.txt || !result.endpoint) {
        return std::nullopt;
    }
    const auto& txt = *result.txt;
    // The views point into txt and are valid only while result is.
    const auto field = [&txt](const char* key) -> std::optional<std::string_view> {
        const auto it = txt.find(key);
        return it == txt.end() ? std::nullopt : std::optional<std::string_view>(it->second);
    };
    // parse returns an optional, so a missing key and a bad value both end in nullopt.
    const auto parsed = [&field](const char* key, auto parse) {
        const auto text = field(key);
        return text ? parse(*text) : std::nullopt;
    };

    DiscoveredSession session;
    session.protocolVersion = parsed("v", parseDecimalUInt8).value_or(0);
    session.sessionID = parsed("sid", parseDecimalUInt32).value_or(0);
    // The name is what another machine chose to advertise: it takes the name rule here, as
    // it is received, as a host's name does when it is sent.
    const auto name = field("name");
    session.name = PlayerName::cleaned(name ? *name : std::string_view(result.endpoint->name));
    session.players = parsed("players", parseDecimalInt64).value_or(0);
    session.maxPlayers = parsed("max", parseDecimalInt64).value_or(WireProtocol::defaultMaxPlayers);

    // Seen on no interface at all counts as peer-to-peer too.
    const auto& interfaces = result.interfaces;
    const bool seenOnlyPeerToPeer =
        std::all_of(interfaces.begin(), interfaces.end(), onPeerToPeerLink);

    // A service seen only on peer-to-peer links stays peer-to-peer. With the preference, a service
    // also seen on ordinary links is pinned to the first peer-to-peer interface found; with none,
    // it stays unpinned and not peer-to-peer. Without the preference only seenOnlyPeerToPeer
    // decides.
    SessionEndpoint::Service service{*result.endpoint, seenOnlyPeerToPeer};
    if (prefersPeerToPeer && !seenOnlyPeerToPeer) {
        const auto p2p = std::find_if(interfaces.begin(), interfaces.end(), onPeerToPeerLink);
        if (p2p != interfaces.end()) {
            service.endpoint.interfaceIndex = p2p->index;
            service.peerToPeer = true;
        }
    } else if (prefersPeerToPeer) {
        service.peerToPeer = true;
    }

    Log::network().debug("Game seen on {}", joinedNames(interfaces));

    // The identity keys the game's controls, which screen readers see: the instance name in it
    // shows its controls escaped, and two games still never share one.
    session.id =
        std::to_string(session.sessionID) + "-" + text::withControlsEscaped(result.endpoint->name);
    session.endpoint = SessionEndpoint{std::move(service)};
    return session;
}

std::vector<DiscoveredSession> publishableSessions(std::vector<DiscoveredSession> sessions,
                                                   std::optional<std::uint32_t> ignoredSessionID) {
    if (ignoredSessionID) {
        std::erase_if(sessions,
                      [&](const DiscoveredSession& s) { return s.sessionID == *ignoredSessionID; });
    }
    // Keys are composed once; sorting indices compares precomputed strings, and stable_sort keeps
    // sessions with equal names in their incoming order.
    std::vector<std::string> keys;
    keys.reserve(sessions.size());
    for (const auto& session : sessions) {
        keys.push_back(text::composed(session.name));
    }
    std::vector<std::size_t> order(sessions.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // UTF-8 byte order is Unicode scalar order.
    std::stable_sort(order.begin(), order.end(),
                     [&keys](std::size_t a, std::size_t b) { return keys[a] < keys[b]; });
    std::vector<DiscoveredSession> sorted;
    sorted.reserve(sessions.size());
    for (const auto index : order) {
        sorted.push_back(std::move(sessions[index]));
    }
    return sorted;
}

GameBrowser::GameBrowser(PostToMain postToMain)
    : GameBrowser(std::move(postToMain), AvahiDnsServiceBrowser::factory()) {}

GameBrowser::GameBrowser(PostToMain postToMain, DnsServiceBrowserFactory makeBrowser)
    : postToMain_(std::move(postToMain)), makeBrowser_(std::move(makeBrowser)) {}

GameBrowser::~GameBrowser() {
    // Cancelling before the members go makes the browser drop its handlers, which capture this.
    if (browser_) {
        browser_->cancel();
    }
}

void GameBrowser::start() {
    // A second start while browsing is ignored. The generation and the preference are captured
    // now, so later changes only affect the next start.
    if (browser_) {
        return;
    }
    auto browser = makeBrowser_(WireProtocol::serviceType);
    generation_ += 1;
    const auto g = generation_;
    const auto prefers = prefersPeerToPeer_;
    // Posted jobs test alive before using this, which would dangle after destruction.
    const Lifetime::Watch alive = lifetime_.watch();
    const auto post = postToMain_;

    // The browser retries every few seconds while it waits; the log hears of a wait only when
    // it begins or its reason changes, not at every retry.
    auto onState = [this, alive, g, post,
                    waitingCode = std::optional<int>()](const DnsBrowserState& state) mutable {
        std::optional<Status> next;
        if (std::holds_alternative<DnsBrowserState::Ready>(state.value)) {
            Log::network().info("Browsing for games");
            waitingCode.reset();
            next = Status::scanning;
        } else if (const auto* waiting = std::get_if<DnsBrowserState::Waiting>(&state.value)) {
            const bool denied = waiting->error.isAccessDenied();
            if (waitingCode != waiting->error.code()) {
                waitingCode = waiting->error.code();
                Log::network().notice("Browser waiting: {}, local network denied {}",
                                      Log::describe(waiting->error), denied);
                if (waiting->error.isDaemonAbsent()) {
                    Log::network().notice(
                        "the Avahi daemon is not running: games on the local network can't be "
                        "found or shared until it starts");
                }
            }
            // A wait for any other reason, such as an absent daemon, leaves the status as it was,
            // for example scanning.
            if (denied) {
                next = Status::localNetworkDenied;
            }
        } else if (const auto* failed = std::get_if<DnsBrowserState::Failed>(&state.value)) {
            Log::network().error("Browser failed: {}", Log::describe(failed->error));
            waitingCode.reset();
            next = Status::failed;
        }
        if (next) {
            post([this, alive, g, status = *next] {
                if (alive) {
                    applyStatus(status, g);
                }
            });
        }
    };
    // Parsing runs on the browser's thread; results with no TXT or no endpoint are skipped, so a
    // game appears only once its TXT has been read.
    auto onResults = [this, alive, g, post, prefers](const std::vector<DnsBrowseResult>& results) {
        std::vector<DiscoveredSession> list;
        list.reserve(results.size());
        for (const auto& result : results) {
            if (auto session = discoveredSession(result, prefers)) {
                list.push_back(std::move(*session));
            }
        }
        post([this, alive, g, list = std::move(list)]() mutable {
            if (alive) {
                publish(std::move(list), g);
            }
        });
    };

    // The status is set to scanning before start(), and jobs posted by the handlers run later, so
    // a reported status lands after scanning instead of being overwritten by it.
    browser_ = std::move(browser);
    isBrowsing_ = true;
    setStatus(Status::scanning);
    browser_->start(std::move(onState), std::move(onResults));
}

void GameBrowser::stop() {
    // Raising the generation makes every job already posted by this browser a no-op when it runs.
    generation_ += 1;
    if (browser_) {
        browser_->cancel();
        browser_.reset();
    }
    isBrowsing_ = false;
    setStatus(Status::stopped);
    // Listeners hear the empty list only if there was something to clear.
    if (!sessions_.empty()) {
        sessions_.clear();
        changed.notify(sessions_);
    }
}

void GameBrowser::setStatus(Status status) {
    if (status_ == status) {
        return;
    }
    status_ = status;
    statusChanged.notify(status);
}

void GameBrowser::applyStatus(Status status, std::int64_t generation) {
    // After stop isBrowsing_ is false; while browsing, a job from an older browser still fails the
    // generation check.
    if (!isBrowsing_ || generation_ != generation) {
        return;
    }
    setStatus(status);
}

void GameBrowser::publish(std::vector<DiscoveredSession> list, std::int64_t generation) {
    if (!isBrowsing_ || generation_ != generation) {
        return;
    }
    auto sorted = publishableSessions(std::move(list), ignoredSessionID_);
    // An equal list, such as a repeated report with the same TXT, notifies no one and logs
    // nothing.
    if (sorted == sessions_) {
        return;
    }
    const auto peerToPeer = std::count_if(
        sorted.begin(), sorted.end(), [](const DiscoveredSession& s) { return s.isPeerToPeer(); });
    Log::network().info("Games on the network: {}, over peer-to-peer Wi-Fi: {}", sorted.size(),
                        peerToPeer);
    sessions_ = std::move(sorted);
    changed.notify(sessions_);
}

}  // namespace rf
