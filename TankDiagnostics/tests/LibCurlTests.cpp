// libcurl's header list as both HTTP clients hand it their checked fields.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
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
