// The bridge on an accessibility bus of the test's own, read and operated by readers on it
// from threads of their own while the test's thread is the game's main thread: it applies the
// player's input, tells the readers what changed and runs what they hand over.

#include <gtest/gtest.h>

#include <future>
#include <string>
#include <thread>

#include "App/Accessibility/AccessibilityBridge.hpp"
#include "App/Accessibility/tests/AccessibilityBusSupport.hpp"
#include "App/Menus/tests/FieldTestSupport.hpp"

namespace rf::access {
namespace {

using namespace testing_support;

// The field sheet's menus with the bridge on the test's bus.
struct BridgeOnTheBus {
    BridgeOnTheBus() {
        if (!bus.ready()) return;
        AccessibilityBridge::Host host;
        host.menus = f.h.menus.get();
        host.title = "Rumblefield";
        host.window = [] { return menus::Rect{0, 0, 1280, 800}; };
        host.windowActive = [] { return true; };
        bridge = AccessibilityBridge::start(host);
    }

    // The main loop's part while `done` is false: what the readers hand over runs, and what
    // changed is told (at most `busLimit`); whether it came to be true.
    bool serveUntil(const std::function<bool()>& done) {
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (!done()) {
            if (std::chrono::steady_clock::now() > until) return false;
            bridge->iterate();
            bridge->sync();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }
    // Whatever `call` returns, called on a reader's thread while this one serves.
    template <typename Call>
    auto asReader(Call call) {
        auto answer = std::async(std::launch::async, std::move(call));
        EXPECT_TRUE(serveUntil(
            [&] { return answer.wait_for(std::chrono::seconds(0)) == std::future_status::ready; }));
        return answer.get();
    }
    // Waits until a reader's call waits for this thread, running nothing meanwhile.
    bool untilAReaderWaits() {
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (!bridge->readerWaits()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    PrivateAccessibilityBus bus;
    menus::testing_support::FieldHarness f;
    std::unique_ptr<AccessibilityBridge> bridge;
};

// A reader types into the multi-line field while the player types through an input method
// and pastes: each of its inserts goes into the text as it stands when the game applies it,
// so neither loses a letter, whichever comes first. Here the reader's insert reaches the game
// after the player's typing and before the game told it, and the paste comes before the
// game applies the insert.
TEST(AccessibilityOnTheBus, AReadersInsertsLoseNothingThePlayerTypedOrPasted) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    ASSERT_TRUE(b.f.h.click("lines"));
    b.bridge->inputHandled();
    BusReader reader(b.bus.address());
    const std::string lines =
        b.asReader([&] { return reader.findApplication() ? reader.find("lines") : ""; });
    ASSERT_FALSE(lines.empty());

    std::string expectedStart;
    std::string expectedEnd;
    for (int round = 0; round < 4; ++round) {
        const std::string n = std::to_string(round);
        b.f.h.menus->text("t" + n + ";");
        auto inserted = std::async(std::launch::async,
                                   [&] { return reader.insertText(lines, 0, "r" + n + ";"); });
        ASSERT_TRUE(b.untilAReaderWaits());
        b.f.clipboard = "p" + n + ";";
        b.f.h.menus->key(menus::MenuKey::paste);
        b.bridge->inputHandled();
        ASSERT_TRUE(b.serveUntil([&] {
            return inserted.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
        }));
        EXPECT_EQ(inserted.get(), true);
        expectedStart = "r" + n + ";" + expectedStart;
        expectedEnd += "t" + n + ";p" + n + ";";
    }
    EXPECT_EQ(b.f.lines, expectedStart + expectedEnd);
    EXPECT_EQ(b.asReader([&] { return reader.textOf(lines); }), expectedStart + expectedEnd);
}

}  // namespace
}  // namespace rf::access
