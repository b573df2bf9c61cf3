// libcurl's header list as both HTTP clients hand it their checked fields.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <variant>
#include <vector>

#include <curl/curl.h>

#include "TankDiagnostics/Core/LibCurl.hpp"

namespace rf {
namespace {

std::vector<std::string> lines(const curl_slist* list) {
    std::vector<std::string> result;
    for (; list != nullptr; list = list->next) result.emplace_back(list->data);
    return result;
}

TEST(LibCurl, AHeaderListHoldsEachFieldInOrderAndAsksForNoContinue) {
    HttpHeaderFields fields;
    ASSERT_TRUE(fields.set("Accept", "application/json"));
    ASSERT_TRUE(fields.set("Authorization", "Bearer abc"));
    ASSERT_TRUE(fields.set("accept", "text/plain"));
    const auto list = LibCurl::headerList(fields);
    EXPECT_EQ(
        lines(list.get()),
        (std::vector<std::string>{"Accept: text/plain", "Authorization: Bearer abc", "Expect:"}));
}

// The copy of a line libcurl makes that fails, counted from 0; every other copy is made.
int copyThatFails = -1;
int copiesTried = 0;

char* failingCopy(const char* text) {
    if (copiesTried++ == copyThatFails) return nullptr;
    return strdup(text);
}

// A list libcurl could not finish is none at all, never one short of a field (a request
// without its Authorization line), whichever line failed and however many were made after it,
// and what it had made is freed (the leak check sees it).
TEST(LibCurl, AListLibcurlCouldNotFinishIsNone) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, whose libcurl starts with the failing copy.
    EXPECT_EXIT(
        {
            curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, std::free, std::realloc,
                                 failingCopy, std::calloc);
            HttpHeaderFields fields;
            static_cast<void>(fields.set("Accept", "application/json"));
            static_cast<void>(fields.set("Authorization", "Bearer abc"));
            static_cast<void>(fields.set("Content-Type", "application/zip"));
            // The first field, one in the middle with good ones after it, the last, "Expect:".
            for (int fails = 0; fails < 4; ++fails) {
                copyThatFails = fails;
                copiesTried = 0;
                if (LibCurl::headerList(fields) != nullptr) std::_Exit(1 + fails);
            }
            copyThatFails = -1;
            if (lines(LibCurl::headerList(fields).get()).size() != 4) std::_Exit(9);
            curl_global_cleanup();
            std::exit(0);
        },
        testing::ExitedWithCode(0), "");
}

// Each host as libcurl's URL parser hands it on, and whether libcurl connects to the loopback
// alone for it, asking no resolver.
TEST(LibCurl, TheLoopbackIsEveryHostLibcurlConnectsToTheLoopbackFor) {
    const struct {
        const char* host;
        bool loopback;
        const char* why;
    } cases[] = {
        {"127.0.0.1", true, "IPv4's loopback"},
        {"127.1.2.3", true, "anywhere in 127.0.0.0/8"},
        {"127.255.255.254", true, "the top of 127.0.0.0/8"},
        {"localhost", true, "the name libcurl answers itself"},
        {"LocalHost", true, "in either case"},
        {"rf.localhost", true, "a name under localhost, which libcurl answers itself too"},
        {"Rf.LOCALHOST", true, "a name under localhost in either case"},
        {"[::1]", true, "IPv6's loopback"},
        {"[0:0:0:0:0:0:0:1]", true, "IPv6's loopback written long"},
        {"[::ffff:127.0.0.1]", true, "IPv4's loopback mapped into IPv6"},
        {"[::FFFF:127.0.0.1]", true, "mapped, in capitals"},
        {"[::ffff:7f00:1]", true, "mapped, written in hexadecimal"},
        {"[::ffff:127.9.8.7]", true, "mapped, anywhere in 127.0.0.0/8"},
        {"127.0.0.1.example", false, "a name that starts like an address"},
        {"127.evil.example", false, "a name that starts with 127."},
        {"128.0.0.1", false, "next to 127.0.0.0/8"},
        {"126.255.255.255", false, "just below 127.0.0.0/8"},
        {"localhost.example", false, "a name that starts with localhost"},
        {"xlocalhost", false, "a name that ends in localhost without a dot before it"},
        {"localhost.", false, "a trailing dot: libcurl asks the resolver"},
        {"rf.localhost.", false, "a name under localhost with a trailing dot"},
        {"127.0.0.1.", false, "an address with a trailing dot: libcurl asks the resolver"},
        {"10.0.0.1", false, "another machine"},
        {"127.0.0", false, "three parts, which libcurl would have written as four"},
        {"127.256.0.1", false, "no address, so a name"},
        {"[::2]", false, "next to IPv6's loopback"},
        {"[::ffff:128.0.0.1]", false, "another machine mapped into IPv6"},
        {"[::127.0.0.1]", false, "IPv4-compatible, which no socket sends over IPv4"},
        {"[::1%25lo]", false, "a zone, which libcurl keeps out of the host"},
        {"0.0.0.0", false, "no address of the loopback"},
        {"[::]", false, "no address of the loopback"},
        {"[]", false, "nothing in the brackets"},
        {"", false, "no host"},
    };
    for (const auto& row : cases) {
        EXPECT_EQ(LibCurl::isLoopbackHost(row.host), row.loopback) << row.host << ": " << row.why;
    }
}

// Where a request may go is read from its address as libcurl reads it, so the host judged is
// the one libcurl would connect to, however the address writes it.
TEST(LibCurl, HttpsGoesAnywherePlainHttpOnlyToTheLoopbackAndTheLoopbackStraight) {
    using Refusal = LibCurl::Destination::Refusal;
    enum class Verdict { straight, throughTheEnvironmentsProxy, unreadable, insecure };
    const std::pair<const char*, Verdict> cases[] = {
        {"https://service.example/api", Verdict::throughTheEnvironmentsProxy},
        {"https://127.0.0.2:8443/api", Verdict::straight},
        {"https://localhost/api", Verdict::straight},
        {"http://127.0.0.2:8080/api", Verdict::straight},
        {"http://LOCALHOST:8080/api", Verdict::straight},
        {"http://[::1]:8080/api", Verdict::straight},
        {"HTTP://[0:0:0:0:0:0:0:1]/api", Verdict::straight},
        // libcurl's own readings of a loopback address.
        {"http://127.1/api", Verdict::straight},
        {"http://0x7f.0.0.1/api", Verdict::straight},
        {"http://2130706433/api", Verdict::straight},
        {"http://017700000001/api", Verdict::straight},
        {"http://%31%32%37.0.0.1/api", Verdict::straight},
        {"https://[::ffff:127.0.0.1]:8443/api", Verdict::straight},
        {"http://[0:0:0:0:0:ffff:7f00:1]/api", Verdict::straight},
        {"http://[::ffff:7f00:1]:8080/api", Verdict::straight},
        {"http://[::1%25lo]:8080/api", Verdict::straight},
        {"http://rf.localhost:8080/api", Verdict::straight},
        {"http://127.evil.example/api", Verdict::insecure},
        {"https://127.evil.example/api", Verdict::throughTheEnvironmentsProxy},
        {"http://localhost./api", Verdict::insecure},
        {"https://localhost./api", Verdict::throughTheEnvironmentsProxy},
        {"http://127.0.0.1./api", Verdict::insecure},
        {"http://[::ffff:128.0.0.1]/api", Verdict::insecure},
        {"https://[::ffff:128.0.0.1]/api", Verdict::throughTheEnvironmentsProxy},
        {"http://0.0.0.0/api", Verdict::insecure},
        {"http://service.example/api", Verdict::insecure},
        {"http://127.0.0.1.example/api", Verdict::insecure},
        {"http://128.0.0.1/api", Verdict::insecure},
        {"ftp://127.0.0.1/api", Verdict::insecure},
        {"https://exa mple/api", Verdict::unreadable},
        {"https://:8443/api", Verdict::unreadable},
        {"127.0.0.1/api", Verdict::unreadable},
        // A scheme libcurl reads without a host: no host is no place to go, whatever the scheme.
        {"file:///etc/passwd", Verdict::unreadable},
    };
    for (const auto& [address, expected] : cases) {
        const auto destination = LibCurl::Destination::of(address);
        Verdict verdict = Verdict::insecure;
        if (const auto* made = std::get_if<LibCurl::Destination>(&destination)) {
            verdict = made->loopback() ? Verdict::straight : Verdict::throughTheEnvironmentsProxy;
        } else if (std::get<Refusal>(destination) == Refusal::unreadable) {
            verdict = Verdict::unreadable;
        }
        EXPECT_EQ(verdict, expected) << address;
    }
}

int copiesCounted = 0;

char* countedCopy(const char* text) {
    ++copiesCounted;
    return strdup(text);
}

// Started by `start` on threads of their own, all at once, libcurl is started before any of
// them makes a handle: a handle's first start inside libcurl is guarded only where libcurl was
// built thread-safe. Seen through libcurl's own rule that a start after the first changes
// nothing: the allocator handed to it then is never used.
TEST(LibCurl, StartedFromSeveralThreadsAtOnceItIsStartedBeforeAnyHandle) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // In a process of its own, where nothing started libcurl before.
    EXPECT_EXIT(
        {
            std::vector<std::thread> threads;
            for (int i = 0; i < 4; ++i) threads.emplace_back([] { LibCurl::start(); });
            for (std::thread& thread : threads) thread.join();
            curl_global_init_mem(CURL_GLOBAL_DEFAULT, std::malloc, std::free, std::realloc,
                                 countedCopy, std::calloc);
            curl_slist_free_all(curl_slist_append(nullptr, "Accept: application/json"));
            curl_global_cleanup();
            std::exit(copiesCounted);
        },
        testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace rf
