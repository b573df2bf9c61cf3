#pragma once

// Whether the service can be reached at all: a usable network path exists. The flag sits
// behind a mutex so any thread can read it; it starts false and only a path update sets it.

#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace rf {

// The source of path updates. Updates arrive on one serial worker of low priority.
class PathMonitor {
public:
    virtual ~PathMonitor() = default;
    virtual void start(std::function<void(bool satisfied)> onUpdate) = 0;
    // No update is delivered once this returns. An update may cancel, and may drop the last
    // owner of its monitor.
    virtual void cancel() = 0;
};

// The kernel's routing netlink: satisfied while a non-loopback link is up and a default route
// leaves through one.
std::shared_ptr<PathMonitor> makeNetlinkPathMonitor();

class BackendConnectivity final {
public:
    explicit BackendConnectivity(std::shared_ptr<PathMonitor> monitor = makeNetlinkPathMonitor());

    // `onChange` runs on the monitor's worker, outside the lock, only when the flag flips.
    void start(std::function<void(bool online)> onChange);
    void stop();
    bool isOnline() const;

private:
    struct State {
        mutable std::mutex mutex;
        bool online = false;
    };
    std::shared_ptr<State> state_;
    std::shared_ptr<PathMonitor> monitor_;
};

// Check-in timing: a day after a success, growing waits after failures in a row.
namespace CheckInSchedule {
inline constexpr double successInterval = 86400;  // seconds
double retryDelay(int failures);                  // seconds
}  // namespace CheckInSchedule

// The facts of the routing tables that decide whether the path is usable.
struct NetworkLink {
    int index = 0;
    bool up = false;
    bool loopback = false;
};
struct NetworkRoute {
    bool isDefault = false;  // destination length 0 in the main table, a unicast route
    std::vector<int> outputLinks;
};
bool pathSatisfied(const std::vector<NetworkLink>& links, const std::vector<NetworkRoute>& routes);

}  // namespace rf
