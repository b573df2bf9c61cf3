/*
 * Keeps one answer to whether the backend can be reached, up to date. `start` launches a worker
 * thread that listens for link and route changes on a netlink socket and also polls an eventfd
 * used as a wake signal. The worker reports one reading at once, then one after each burst of
 * notifications. Each reading runs two netlink dumps through `dump` and passes the parsed tables
 * to `pathSatisfied`. `cancel` marks the shared state as cancelled and signals the eventfd. From
 * that point `deliver` passes nothing more to the owner's callback. The worker and the monitor
 * share `Shared` through a shared_ptr, so the monitor can be destroyed from inside its own
 * callback.
 */
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <thread>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "Logging/OrphanThreads.hpp"
#include "RavoRovurar/Platform/BackendConnectivity.hpp"

// Watches the kernel's link and route notifications and, on each, reads the link and route
// tables afresh: the decision rests on the whole table, never on one message.

namespace rf {
namespace {

// Owns one descriptor and closes it when destroyed, unless it is negative (-1 meaning none).
// Because it cannot be copied, every early return in the functions below closes the descriptor
// exactly once.
class FileDescriptor final {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }

private:
    int fd_;
};

// Sends one dump request and hands every answer message to `each`.
template <typename Each>
bool dump(int type, Each each) {
    // Each dump opens a socket of its own. Its answers therefore cannot mix with the worker's
    // notifications or with the other dump's replies.
    FileDescriptor fd(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
    if (fd.get() < 0) {
        return false;
    }
    struct {
        nlmsghdr header;
        rtgenmsg body;
    } request{};
    // The length covers the header and the rtgenmsg together. AF_UNSPEC asks for every family, so
    // one route dump returns both IPv4 and IPv6 routes.
    request.header.nlmsg_len = sizeof(request);
    request.header.nlmsg_type = static_cast<std::uint16_t>(type);
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.header.nlmsg_seq = 1;
    request.body.rtgen_family = AF_UNSPEC;
    if (::send(fd.get(), &request, sizeof(request), 0) < 0) {
        return false;
    }
    // A dump can span several datagrams, so reading goes on until NLMSG_DONE. A failed or empty
    // recv, or an NLMSG_ERROR, returns false, and the caller then treats the whole reading as
    // failed.
    std::array<char, 32768> buffer{};
    while (true) {
        const auto received = ::recv(fd.get(), buffer.data(), buffer.size(), 0);
        if (received <= 0) {
            return false;
        }
        // NLMSG_OK and NLMSG_NEXT reduce `length` as they step through the messages packed in one
        // datagram. Reading stops when too few bytes remain for another message.
        auto length = static_cast<unsigned int>(received);
        for (auto* message = reinterpret_cast<nlmsghdr*>(buffer.data()); NLMSG_OK(message, length);
             message = NLMSG_NEXT(message, length)) {
            if (message->nlmsg_type == NLMSG_DONE) {
                return true;
            }
            if (message->nlmsg_type == NLMSG_ERROR) {
                return false;
            }
            each(message);
        }
    }
}

// Returns true only when both dumps finished and `pathSatisfied` accepts the tables. Any failed
// dump gives false, which counts as no path.
bool readPath() {
    std::vector<NetworkLink> links;
    std::vector<NetworkRoute> routes;
    const bool linksRead = dump(RTM_GETLINK, [&](nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWLINK) return;
        const auto* info = static_cast<ifinfomsg*>(NLMSG_DATA(message));
        // A link counts as usable only when it is both up and running. A link that is up but lacks
        // IFF_RUNNING counts as unusable.
        links.push_back({info->ifi_index,
                         (info->ifi_flags & IFF_UP) != 0 && (info->ifi_flags & IFF_RUNNING) != 0,
                         (info->ifi_flags & IFF_LOOPBACK) != 0});
    });
    const bool routesRead = dump(RTM_GETROUTE, [&](nlmsghdr* message) {
        if (message->nlmsg_type != RTM_NEWROUTE) return;
        const auto* route = static_cast<rtmsg*>(NLMSG_DATA(message));
        NetworkRoute parsed;
        // rtm_table starts as the table number. An RTA_TABLE attribute, when present, replaces it,
        // because the header field holds only eight bits.
        std::uint32_t table = route->rtm_table;
        auto length = RTM_PAYLOAD(message);
        for (auto* attribute = RTM_RTA(route); RTA_OK(attribute, length);
             attribute = RTA_NEXT(attribute, length)) {
            if (attribute->rta_type == RTA_TABLE) {
                std::memcpy(&table, RTA_DATA(attribute), sizeof(table));
            } else if (attribute->rta_type == RTA_OIF) {
                int index = 0;
                std::memcpy(&index, RTA_DATA(attribute), sizeof(index));
                parsed.outputLinks.push_back(index);
            } else if (attribute->rta_type == RTA_MULTIPATH) {
                // Next hops are packed one after another in the attribute's payload. Each rtnh_len
                // includes that hop's own attributes, and RTNH_ALIGN rounds it up. The size check
                // ends the loop when the leftover bytes are too few for another header.
                auto left = static_cast<int>(RTA_PAYLOAD(attribute));
                auto* hop = static_cast<rtnexthop*>(RTA_DATA(attribute));
                while (left >= static_cast<int>(sizeof(rtnexthop)) && RTNH_OK(hop, left)) {
                    parsed.outputLinks.push_back(hop->rtnh_ifindex);
                    left -= static_cast<int>(RTNH_ALIGN(hop->rtnh_len));
                    hop = RTNH_NEXT(hop);
                }
            }
        }
        // A route is a default route when its prefix length is 0, it sits in the main table and it
        // is unicast. A blackhole route, or a 0-length route in another table, gets false.
        parsed.isDefault =
            route->rtm_dst_len == 0 && table == RT_TABLE_MAIN && route->rtm_type == RTN_UNICAST;
        routes.push_back(std::move(parsed));
    });
    return linksRead && routesRead && pathSatisfied(links, routes);
}

class NetlinkPathMonitor final : public PathMonitor {
public:
    // `Shared` exists from construction onward, so `cancel` can run safely even if `start` was
    // never called.
    NetlinkPathMonitor() : shared_(std::make_shared<Shared>()) {}

    // `cancel` wakes the worker and, unless this is the worker thread, joins it. After that
    // `worker_` is empty, and the adopt call receives nothing to run.
    ~NetlinkPathMonitor() override {
        cancel();
        // Only still here when an update on the worker dropped the last owner: the worker ends
        // as soon as that update returns and is joined later.
        OrphanThreads::adopt(std::move(worker_));
    }

    // Only the first call starts anything. A repeat call, or a call after `cancel`, returns
    // without doing anything.
    void start(std::function<void(bool)> onUpdate) override {
        std::lock_guard lock(shared_->mutex);
        if (worker_.joinable() || shared_->cancelled) {
            return;
        }
        shared_->wake = ::eventfd(0, EFD_CLOEXEC);
        // The lambda holds its own copy of `shared_`, so `Shared` and its eventfd outlive the
        // monitor for as long as the worker runs.
        worker_ = std::thread(
            [shared = shared_, onUpdate = std::move(onUpdate)] { run(*shared, onUpdate); });
    }

    // The flag and the wake signal are set under the mutex, but the join happens outside it. A
    // worker that is waiting for the mutex in `deliver` can therefore finish before it is joined.
    // Calling `cancel` again finds `worker_` empty and does nothing.
    void cancel() override {
        std::thread worker;
        {
            std::lock_guard lock(shared_->mutex);
            shared_->cancelled = true;
            if (shared_->wake >= 0) {
                const std::uint64_t one = 1;
                // Writing 1 makes the eventfd readable, which ends the worker's poll. The flag is
                // already set, so a failed write is ignored.
                [[maybe_unused]] auto ignored = ::write(shared_->wake, &one, sizeof(one));
            }
            // An update that cancels cannot wait for its own worker: that worker ends once the
            // update returns, and the destructor joins it.
            if (worker_.get_id() != std::this_thread::get_id()) {
                worker = std::move(worker_);
            }
        }
        if (worker.joinable()) {
            worker.join();
        }
    }

private:
    // What the worker shares with its owner, so that an owner gone on the worker itself leaves
    // it nothing freed to touch.
    struct Shared {
        // The eventfd is closed only when the last owner releases `Shared`, either the monitor or
        // the worker's lambda.
        ~Shared() {
            if (wake >= 0) ::close(wake);
        }
        std::mutex mutex;
        int wake = -1;
        bool cancelled = false;
    };

    // The tid given to setpriority lowers the priority of this thread alone, to niceness 10, not
    // of the whole process.
    static void run(Shared& shared, const std::function<void(bool)>& onUpdate) {
        // A utility worker: below the game's threads.
        ::setpriority(PRIO_PROCESS, static_cast<id_t>(::syscall(SYS_gettid)), 10);
        FileDescriptor events(::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE));
        sockaddr_nl address{};
        address.nl_family = AF_NETLINK;
        address.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
        // When the socket cannot be made or bound, fd -1 goes into the poll set, and poll skips
        // negative descriptors. The worker then gives its first reading and waits only for the
        // wake signal.
        const bool listening =
            events.get() >= 0 &&
            ::bind(events.get(), reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
        int wake = -1;
        {
            std::lock_guard lock(shared.mutex);
            wake = shared.wake;
        }
        // The first reading is delivered before any notification arrives, so the owner learns the
        // initial state without waiting for a change.
        deliver(shared, onUpdate, readPath());
        std::array<char, 16384> buffer{};
        while (true) {
            std::array<pollfd, 2> fds{
                {{wake, POLLIN, 0}, {listening ? events.get() : -1, POLLIN, 0}}};
            // An EINTR leaves every revents at zero, so the loop simply polls again.
            if (::poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
                return;
            }
            // The wake descriptor is checked first. Once `cancel` has signalled, the worker ends
            // even while notifications are pending.
            if (fds[0].revents != 0) {
                return;
            }
            if (fds[1].revents != 0) {
                // Drain the burst; one fresh reading answers all of it.
                while (::recv(events.get(), buffer.data(), buffer.size(), MSG_DONTWAIT) > 0) {
                }
                // The burst has already been drained, so five notifications arriving together
                // produce one reading and one update.
                deliver(shared, onUpdate, readPath());
            }
        }
    }

    // The cancelled check is made under the lock, but `onUpdate` runs after the lock is released.
    // The callback can therefore call `cancel`, which takes the same mutex.
    static void deliver(Shared& shared, const std::function<void(bool)>& onUpdate, bool satisfied) {
        {
            std::lock_guard lock(shared.mutex);
            if (shared.cancelled) return;
        }
        onUpdate(satisfied);
    }

    std::shared_ptr<Shared> shared_;
    // Guarded by the shared mutex: an update may cancel from the worker.
    std::thread worker_;
};

}  // namespace

// Nothing is reported until `start` is called with a callback.
std::shared_ptr<PathMonitor> makeNetlinkPathMonitor() {
    return std::make_shared<NetlinkPathMonitor>();
}

}  // namespace rf
