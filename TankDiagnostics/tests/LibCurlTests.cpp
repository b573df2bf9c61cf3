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

TEST(LibCurl, TheLoopbackIsLocalhost127Slash8AndIpv6sOwn) {
    for (const auto* host : {"127.0.0.1", "127.1.2.3", "localhost", "LocalHost", "[::1]"}) {
        EXPECT_TRUE(LibCurl::isLoopbackHost(host)) << host;
    }
    for (const auto* host :
         {"127.0.0.1.example", "128.0.0.1", "localhost.example", "10.0.0.1", "127.0.0", "[::2]"}) {
        EXPECT_FALSE(LibCurl::isLoopbackHost(host)) << host;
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
