// lossy-relay --a <netns> --b <netns> --loss <percent> --delay <ms> --seed <n> [--capture <file>]
//
// A poor link between two network namespaces, for tests: this kernel has no netem. The relay
// makes a TUN device named "rflink" in each of the two namespaces, then, from the namespace it
// was started in, carries every IP packet that one side sends to the other: each packet is
// lost with the given probability, and the others arrive the given delay later, in order.
// The losses come from a seeded generator, so a run can be repeated with the same seed (the
// timing of the games around it still varies).
//
// Prints "ready" once both devices exist (the caller then gives them addresses), and on
// SIGTERM or SIGINT a line per direction with the packets carried and lost. With --capture,
// every packet offered is written to a pcap file (raw IP), with the lost ones in a second
// file beside it ("<file>.lost"), for whoever wants to see what the link did.

#include <fcntl.h>
#include <linux/if.h>
#include <linux/if_tun.h>
#include <netinet/in.h>
#include <poll.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <deque>
#include <string>
#include <vector>

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void requestStop(int) { stopRequested = 1; }

double monotonicSeconds() {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

// SplitMix64: small, seeded and the same everywhere.
struct RelayRandom {
    std::uint64_t state;
    std::uint64_t next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        return z ^ (z >> 31);
    }
    // Uniform in [0, 1).
    double unit() { return static_cast<double>(next() >> 11) * 0x1.0p-53; }
};

struct Capture {
    std::FILE* file = nullptr;

    bool open(const std::string& path) {
        file = std::fopen(path.c_str(), "wb");
        if (file == nullptr) return false;
        // pcap header: magic, version 2.4, zone 0, accuracy 0, snap length, raw IP.
        const std::uint32_t magic = 0xA1B2C3D4, snap = 65535, linkType = 101;
        const std::uint16_t major = 2, minor = 4;
        const std::int32_t zone = 0;
        const std::uint32_t accuracy = 0;
        std::fwrite(&magic, 4, 1, file);
        std::fwrite(&major, 2, 1, file);
        std::fwrite(&minor, 2, 1, file);
        std::fwrite(&zone, 4, 1, file);
        std::fwrite(&accuracy, 4, 1, file);
        std::fwrite(&snap, 4, 1, file);
        std::fwrite(&linkType, 4, 1, file);
        return true;
    }
    void write(const std::uint8_t* packet, std::size_t size) {
        if (file == nullptr) return;
        timespec now{};
        clock_gettime(CLOCK_REALTIME, &now);
        const std::uint32_t seconds = static_cast<std::uint32_t>(now.tv_sec);
        const std::uint32_t micros = static_cast<std::uint32_t>(now.tv_nsec / 1000);
        const std::uint32_t length = static_cast<std::uint32_t>(size);
        std::fwrite(&seconds, 4, 1, file);
        std::fwrite(&micros, 4, 1, file);
        std::fwrite(&length, 4, 1, file);
        std::fwrite(&length, 4, 1, file);
        std::fwrite(packet, 1, size, file);
    }
    ~Capture() {
        if (file != nullptr) std::fclose(file);
    }
};

struct InFlight {
    double due;
    std::vector<std::uint8_t> packet;
};

struct Direction {
    const char* name;
    int from;
    int to;
    std::deque<InFlight> queue;
    std::uint64_t packets = 0;
    std::uint64_t lost = 0;
    std::uint64_t tcp = 0;
    std::uint64_t tcpLost = 0;
};

// Opens a TUN device named "rflink" inside the named network namespace and comes back.
int openTunIn(const std::string& netns, int home) {
    const std::string path = "/var/run/netns/" + netns;
    const int target = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (target < 0) {
        std::fprintf(stderr, "lossy-relay: no namespace %s: %s\n", netns.c_str(),
                     std::strerror(errno));
        return -1;
    }
    if (setns(target, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "lossy-relay: cannot enter %s: %s\n", netns.c_str(),
                     std::strerror(errno));
        ::close(target);
        return -1;
    }
    ::close(target);
    const int tun = ::open("/dev/net/tun", O_RDWR | O_NONBLOCK | O_CLOEXEC);
    ifreq request{};
    request.ifr_flags = IFF_TUN | IFF_NO_PI;
    std::strncpy(request.ifr_name, "rflink", IFNAMSIZ - 1);
    const bool made = tun >= 0 && ioctl(tun, TUNSETIFF, &request) == 0;
    if (!made) {
        std::fprintf(stderr, "lossy-relay: no TUN device in %s: %s\n", netns.c_str(),
                     std::strerror(errno));
    }
    if (setns(home, CLONE_NEWNET) != 0) {
        std::fprintf(stderr, "lossy-relay: cannot come back: %s\n", std::strerror(errno));
        std::exit(1);
    }
    if (!made) {
        if (tun >= 0) ::close(tun);
        return -1;
    }
    return tun;
}

void usage() {
    std::fprintf(stderr,
                 "usage: lossy-relay --a <netns> --b <netns> --loss <percent> --delay <ms> "
                 "--seed <n> [--capture <file>]\n");
    std::exit(2);
}

}  // namespace

int main(int argc, char** argv) {
    std::string nsA, nsB, capturePath;
    double loss = -1.0, delayMs = -1.0;
    std::uint64_t seed = 0;
    bool seedGiven = false;
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string option = argv[i];
        const char* value = argv[i + 1];
        if (option == "--a") {
            nsA = value;
        } else if (option == "--b") {
            nsB = value;
        } else if (option == "--loss") {
            loss = std::strtod(value, nullptr) / 100.0;
        } else if (option == "--delay") {
            delayMs = std::strtod(value, nullptr);
        } else if (option == "--seed") {
            seed = std::strtoull(value, nullptr, 10);
            seedGiven = true;
        } else if (option == "--capture") {
            capturePath = value;
        } else {
            usage();
        }
    }
    if (argc % 2 == 0 || nsA.empty() || nsB.empty() || loss < 0.0 || loss > 1.0 || delayMs < 0.0 ||
        !seedGiven) {
        usage();
    }

    const int home = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    if (home < 0) {
        std::perror("lossy-relay: own namespace");
        return 1;
    }
    const int tunA = openTunIn(nsA, home);
    const int tunB = tunA < 0 ? -1 : openTunIn(nsB, home);
    if (tunA < 0 || tunB < 0) return 1;

    Capture offered, lost;
    if (!capturePath.empty() && (!offered.open(capturePath) || !lost.open(capturePath + ".lost"))) {
        std::perror("lossy-relay: capture");
        return 1;
    }

    struct sigaction action {};
    action.sa_handler = requestStop;
    sigaction(SIGTERM, &action, nullptr);
    sigaction(SIGINT, &action, nullptr);

    RelayRandom random{seed};
    const double delay = delayMs / 1000.0;
    Direction directions[2] = {{"a->b", tunA, tunB, {}}, {"b->a", tunB, tunA, {}}};
    std::printf("lossy-relay: seed %llu, loss %.1f %%, delay %.0f ms each way\nready\n",
                static_cast<unsigned long long>(seed), loss * 100.0, delayMs);
    std::fflush(stdout);

    std::vector<std::uint8_t> buffer(65536);
    while (!stopRequested) {
        const double now = monotonicSeconds();
        int timeout = 100;
        for (auto& direction : directions) {
            if (!direction.queue.empty()) {
                const double wait = direction.queue.front().due - now;
                timeout = std::min(timeout, wait <= 0.0 ? 0 : static_cast<int>(wait * 1000.0) + 1);
            }
        }
        pollfd fds[2] = {{tunA, POLLIN, 0}, {tunB, POLLIN, 0}};
        if (poll(fds, 2, timeout) < 0 && errno != EINTR) {
            std::perror("lossy-relay: poll");
            return 1;
        }
        for (int side = 0; side < 2; ++side) {
            Direction& direction = directions[side];
            if ((fds[side].revents & POLLIN) == 0) continue;
            for (;;) {
                const ssize_t size = ::read(direction.from, buffer.data(), buffer.size());
                if (size <= 0) break;
                const auto* packet = buffer.data();
                const bool isTcp = size >= 20 && (packet[0] >> 4) == 4 && packet[9] == IPPROTO_TCP;
                ++direction.packets;
                direction.tcp += isTcp ? 1 : 0;
                offered.write(packet, static_cast<std::size_t>(size));
                if (random.unit() < loss) {
                    ++direction.lost;
                    direction.tcpLost += isTcp ? 1 : 0;
                    lost.write(packet, static_cast<std::size_t>(size));
                    continue;
                }
                direction.queue.push_back(
                    {monotonicSeconds() + delay, std::vector<std::uint8_t>(packet, packet + size)});
            }
        }
        const double later = monotonicSeconds();
        for (auto& direction : directions) {
            while (!direction.queue.empty() && direction.queue.front().due <= later) {
                const auto& packet = direction.queue.front().packet;
                // A full device queue loses the packet, as a real link would.
                [[maybe_unused]] const ssize_t written =
                    ::write(direction.to, packet.data(), packet.size());
                direction.queue.pop_front();
            }
        }
    }
    for (const auto& direction : directions) {
        std::printf("lossy-relay: %s %llu packets, %llu lost (tcp %llu, %llu lost)\n",
                    direction.name, static_cast<unsigned long long>(direction.packets),
                    static_cast<unsigned long long>(direction.lost),
                    static_cast<unsigned long long>(direction.tcp),
                    static_cast<unsigned long long>(direction.tcpLost));
    }
    std::fflush(stdout);
    return 0;
}
