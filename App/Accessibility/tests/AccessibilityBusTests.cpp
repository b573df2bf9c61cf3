// The bridge on an accessibility bus of the test's own, read and operated by readers on it
// from threads of their own while the test's thread is the game's main thread: it applies the
// player's input, tells the readers what changed and runs what they hand over.

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <optional>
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
        if (!bus.ready()) {
            ADD_FAILURE() << bus.problem();
            return;
        }
        AccessibilityBridge::Host host;
        host.menus = f.h.menus.get();
        host.title = "Rumblefield";
        host.window = [] { return menus::Rect{0, 0, 1280, 800}; };
        host.windowActive = [] { return true; };
        // What a reader changed is made on the game's main thread, this one.
        host.changed = [this] {
            ++changes;
            if (std::this_thread::get_id() != mainThread) ++changesElsewhere;
        };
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
    // Hands probe keys to the readers' key listeners until `listener` hears one: the bridge
    // has heard from the registry that a reader listens (at most `busLimit`).
    bool untilKeysReach(const KeyListenerReader& listener) {
        return serveUntil([&] {
            bridge->keyEvent({true, KeyListenerReader::probeSymbol, 50, 0, "Shift_L", nextTime()});
            bridge->keyEvent({false, KeyListenerReader::probeSymbol, 50, 0, "Shift_L", nextTime()});
            return listener.probesHeard() > 0;
        });
    }
    // Each key's time, later than the last one's, as the window's keys come.
    std::uint32_t nextTime() { return ++keyTime; }

    // Waits until a reader's call waits for this thread, running nothing meanwhile.
    bool untilAReaderWaits() {
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (!bridge->readerWaits()) {
            if (std::chrono::steady_clock::now() > until) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    // The reader's path to the object of the control with this id, found on a reader's
    // thread while this one serves.
    std::string find(BusReader& reader, const std::string& id) {
        return asReader([&] { return reader.findApplication() ? reader.find(id) : ""; });
    }
    // The field clicked, as the player does, and told; the reader's path to it.
    std::string focus(BusReader& reader, const std::string& id) {
        if (!f.h.click(id)) return {};
        bridge->inputHandled();
        return find(reader, id);
    }

    std::uint32_t keyTime = 0;
    const std::thread::id mainThread = std::this_thread::get_id();
    std::atomic<int> changes = 0;
    std::atomic<int> changesElsewhere = 0;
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
    BusReader reader(b.bus.address());
    const std::string lines = b.focus(reader, "lines");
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

// Two readers walk the tree and read the fields while the player types, moves the focus and
// opens and closes the sheet: each question is answered from the objects as they stand
// between two changes (ThreadSanitizer sees whether the two threads ever reach them at once),
// an object that went answers as gone, and once the player stops every reader reads what the
// field holds.
TEST(AccessibilityOnTheBus, ReadersAreAnsweredWhileTheGameChangesWhatTheyRead) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    ASSERT_TRUE(b.f.h.click("line"));
    b.bridge->inputHandled();
    const auto readAll = [&b] {
        BusReader reader(b.bus.address());
        if (!reader.findApplication()) return false;
        for (int round = 0; round < 12; ++round) {
            for (const char* id : {"line", "lines"}) {
                const std::string path = reader.find(id);
                if (path.empty()) continue;  // the sheet was closed
                reader.textOf(path);
                reader.caretOf(path);
                reader.characterExtents(path, 0);
            }
        }
        return true;
    };
    auto first = std::async(std::launch::async, readAll);
    auto second = std::async(std::launch::async, readAll);
    const auto reading = [&] {
        return first.wait_for(std::chrono::seconds(0)) != std::future_status::ready ||
               second.wait_for(std::chrono::seconds(0)) != std::future_status::ready;
    };
    const auto until = std::chrono::steady_clock::now() + busLimit;
    for (int step = 0; reading() && std::chrono::steady_clock::now() < until; ++step) {
        if (step % 6 == 5) {
            // The sheet closes (its objects go) and opens again with the line focused.
            b.f.h.menus->key(menus::MenuKey::back);
            b.bridge->inputHandled();
            b.f.h.menus->state().showsServices = true;
            b.f.h.refresh();
            b.bridge->sync();
            b.f.h.click("line");
        } else if (step % 3 == 2) {
            b.f.h.menus->key(menus::MenuKey::next);
        } else {
            b.f.h.menus->text(step % 2 == 0 ? "ab" : "\u0301c");
        }
        b.bridge->inputHandled();
        b.bridge->sync();
        b.bridge->iterate();
    }
    EXPECT_TRUE(first.get());
    EXPECT_TRUE(second.get());
    BusReader reader(b.bus.address());
    for (const char* id : {"line", "lines"}) {
        const std::string path = b.find(reader, id);
        ASSERT_FALSE(path.empty()) << id;
        EXPECT_EQ(b.asReader([&] { return reader.textOf(path); }),
                  id == std::string("line") ? b.f.line : b.f.lines);
    }
}

// A reader's key listener that answers later than at-spi waits: at-spi's key listener sends
// the key to the registry and serves the game's bus meanwhile, in a main loop of its own (the
// bus's thread answers the readers' questions there), for half a second at most; then it
// gives up, the key counts as not consumed and the game acts on it. A listener that answers
// in time keeps the keys it consumes.
TEST(AccessibilityOnTheBus, AKeyWhoseListenerAnswersLateGoesOnToTheGame) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    BusReader asker(b.bus.address());
    const std::string line = b.focus(asker, "line");
    ASSERT_FALSE(line.empty());

    // The answer to the key the game waits for now: the listener reads the field meanwhile
    // and answers once the key went on. None: the listener consumes the key at once.
    struct LateAnswer {
        std::promise<void> keyWentOn;
        std::shared_future<void> wentOn = keyWentOn.get_future().share();
        std::promise<std::optional<std::string>> read;
    };
    std::mutex answering;
    std::shared_ptr<LateAnswer> late;
    KeyListenerReader listener(b.bus.address(), [&](const KeyListenerReader::HeardKey& key) {
        const std::shared_ptr<LateAnswer> answer = [&] {
            std::lock_guard hold(answering);
            return late;
        }();
        if (!key.pressed || answer == nullptr) return true;
        answer->read.set_value(asker.textOf(line));
        answer->wentOn.wait_for(busLimit);
        return true;
    });
    ASSERT_TRUE(b.asReader([&] { return listener.listen(); }));
    ASSERT_TRUE(b.untilKeysReach(listener));

    // At-spi's wait is half a second: the question is counted once it was answered within it,
    // which takes a few tries at most however slow the machine.
    int readMeanwhile = 0;
    for (int key = 0; key < 5 && readMeanwhile == 0; ++key) {
        const auto answer = std::make_shared<LateAnswer>();
        std::future<std::optional<std::string>> read = answer->read.get_future();
        {
            std::lock_guard hold(answering);
            late = answer;
        }
        EXPECT_FALSE(b.bridge->keyEvent({true, 0xff09, 23, 0, "Tab", b.nextTime()}));
        if (read.wait_for(std::chrono::seconds(0)) == std::future_status::ready) ++readMeanwhile;
        answer->keyWentOn.set_value();
        ASSERT_EQ(read.wait_for(busLimit), std::future_status::ready);
        EXPECT_EQ(read.get(), b.f.line);
    }
    EXPECT_EQ(readMeanwhile, 1);
    {
        std::lock_guard hold(answering);
        late.reset();
    }
    EXPECT_TRUE(b.bridge->keyEvent({true, 0x61, 38, 0, "a", b.nextTime()}));
    EXPECT_TRUE(b.bridge->keyEvent({false, 0x61, 38, 0, "a", b.nextTime()}));
}

// A reader that types while it is asked about a key: its edit is handed to the game's main
// thread, which waits for the key's answer and makes the edit meanwhile, and the key goes on
// once the reader answers. At-spi waits for the answer only so long: the edit is counted here
// once it came within that wait, which takes a few tries at most however slow the machine.
TEST(AccessibilityOnTheBus, AnEditHandedOverWhileTheGameWaitsForAKeyIsMadeMeanwhile) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    BusReader typist(b.bus.address());
    const std::string line = b.focus(typist, "line");
    ASSERT_FALSE(line.empty());
    std::atomic<int> typed = 0;
    KeyListenerReader listener(b.bus.address(), [&](const KeyListenerReader::HeardKey& key) {
        if (key.pressed && typist.insertText(line, 0, "r") == true) ++typed;
        return false;
    });
    ASSERT_TRUE(b.asReader([&] { return listener.listen(); }));
    ASSERT_TRUE(b.untilKeysReach(listener));

    int madeMeanwhile = 0;
    for (int key = 0; key < 8 && madeMeanwhile == 0; ++key) {
        const int before = typed;
        EXPECT_FALSE(b.bridge->keyEvent({true, 0x62, 56, 0, "b", b.nextTime()}));
        if (typed > before) ++madeMeanwhile;
        EXPECT_FALSE(b.bridge->keyEvent({false, 0x62, 56, 0, "b", b.nextTime()}));
        ASSERT_TRUE(b.serveUntil([&] { return typed == key + 1; }));
    }
    EXPECT_EQ(madeMeanwhile, 1);
    EXPECT_EQ(b.f.line, std::string(static_cast<std::size_t>(typed), 'r'));
    EXPECT_GT(b.changes, 0);
    EXPECT_EQ(b.changesElsewhere, 0);
}

// A reader's burst of edits is made as it comes, each answered as it is made, for as long as
// the frame's time lasts, not one for each pass of the main loop: here the frame's time lasts
// until the reader has had its last answer, and one pass makes the whole burst. A reader that
// reads the text back between its edits reads what it typed.
TEST(AccessibilityOnTheBus, AReadersBurstOfEditsIsMadeAsItComesUntilTheFrame) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    BusReader reader(b.bus.address());
    const std::string lines = b.focus(reader, "lines");
    ASSERT_FALSE(lines.empty());
    constexpr int pairs = 40;
    auto burst = std::async(std::launch::async, [&] {
        int answered = 0;
        std::string typed;
        for (int i = 0; i < pairs; ++i) {
            if (reader.insertText(lines, 0, "ab") == true) ++answered;
            if (reader.deleteText(lines, 0, 1) == true) ++answered;
            typed += 'b';
            // Every other pair read back: a read after edits, and edits after edits.
            if (i % 2 == 0 && reader.textOf(lines) == typed) ++answered;
        }
        return answered;
    });
    ASSERT_TRUE(b.untilAReaderWaits());
    const auto done = [&] {
        return burst.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
    };
    const auto limit = std::chrono::steady_clock::now() + busLimit;
    const auto frameDue = [&] { return done() ? std::chrono::steady_clock::time_point{} : limit; };
    // Passes of the main loop until the burst was made (a rationed burst takes many).
    int passes = 0;
    while (!done() && std::chrono::steady_clock::now() < limit) {
        if (passes > 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        b.bridge->iterate(frameDue);
        ++passes;
    }
    EXPECT_EQ(passes, 1);
    ASSERT_TRUE(done());
    EXPECT_EQ(burst.get(), 2 * pairs + pairs / 2);
    EXPECT_EQ(b.f.lines, std::string(pairs, 'b'));
    EXPECT_EQ(b.changesElsewhere, 0);
}

// The game ends while a reader's edit waits for its main thread: the bridge makes it on its way
// out, the reader has its answer, and the thread that served the bus ends.
TEST(AccessibilityOnTheBus, TheGameEndingMakesTheEditAReaderWaitsFor) {
    BridgeOnTheBus b;
    ASSERT_NE(b.bridge, nullptr);
    BusReader reader(b.bus.address());
    const std::string line = b.find(reader, "line");
    ASSERT_FALSE(line.empty());
    auto inserted = std::async(std::launch::async, [&] { return reader.insertText(line, 0, "Q"); });
    ASSERT_TRUE(b.untilAReaderWaits());
    b.bridge.reset();
    EXPECT_EQ(inserted.get(), true);
    EXPECT_EQ(b.f.line, "Q");
    EXPECT_EQ(b.changesElsewhere, 0);
}

}  // namespace
}  // namespace rf::access
