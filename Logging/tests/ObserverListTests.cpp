/*
 * Exercises ObserverList and Subscription against the promises in the list's header. Observers
 * append their name and the value they heard to a shared Heard log, and each test compares that
 * log with the order the list promises. A last test checks Lifetime's guard, which turns its work
 * into a no-op once the owner is gone.
 */
#include "Logging/ObserverList.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Logging/Lifetime.hpp"

namespace rf {
namespace {

// Observers that write what they heard into one log, by name.
struct Heard {
    std::vector<std::string> log;
    // The returned observer captures this, so a Heard must outlive every handle that uses it; each
    // test declares it before its handles.
    auto as(std::string name) {
        return [this, name](int value) { log.push_back(name + std::to_string(value)); };
    }
};

TEST(ObserverList, TellsEachObserverInTheOrderTheySubscribed) {
    ObserverList<int> list;
    Heard heard;
    Subscription a = list.subscribe(heard.as("a"));
    Subscription b = list.subscribe(heard.as("b"));
    list.notify(1);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"a1", "b1"}));
}

// In the row dropped by a later observer, a was already called, so dropping it changes nothing
// this round. In the row where b drops itself, b finishes its call and c is still reached.
TEST(ObserverList, AnObserverWhoseHandleWentIsNeverCalledAgain) {
    // Each row drops a handle at a different moment of a notification to a, b, c.
    const struct {
        const char* when;
        // Which handle goes, and from whose call (' ' : before the notification).
        char dropped;
        char droppedBy;
        std::vector<std::string> expected;
    } cases[] = {
        {"before it", 'b', ' ', {"a1", "c1"}},
        {"by itself, during its own call", 'b', 'b', {"a1", "b1", "c1"}},
        {"by an earlier observer", 'b', 'a', {"a1", "c1"}},
        {"by a later observer, after its call", 'a', 'c', {"a1", "b1", "c1"}},
        {"the last, by the first", 'c', 'a', {"a1", "b1"}},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.when);
        ObserverList<int> list;
        Heard heard;
        // Optional, so an observer can reset a handle mid-notification; resetting destroys the
        // Subscription, which cancels it.
        std::optional<Subscription> handles[3];
        for (char name : {'a', 'b', 'c'}) {
            handles[name - 'a'] =
                list.subscribe([&, name, logged = heard.as(std::string(1, name))](int value) {
                    logged(value);
                    if (row.droppedBy == name) handles[row.dropped - 'a'].reset();
                });
        }
        // A space means the handle goes before any notification.
        if (row.droppedBy == ' ') handles[row.dropped - 'a'].reset();
        list.notify(1);
        EXPECT_EQ(heard.log, row.expected);
        // And not in the next notification either.
        heard.log.clear();
        list.notify(2);
        for (const std::string& entry : heard.log) EXPECT_NE(entry[0], row.dropped) << entry;
        // Two remain because cancelling erases the entry from the list, not just marks it.
        EXPECT_EQ(list.size(), 2u);
    }
}

TEST(ObserverList, CancellingOrMovingAHandleEndsOnlyItsOwnObserver) {
    ObserverList<int> list;
    Heard heard;
    Subscription a = list.subscribe(heard.as("a"));
    Subscription b = list.subscribe(heard.as("b"));
    Subscription moved = std::move(a);
    EXPECT_FALSE(a.active());
    // Moving emptied a's cancel function, so this cancels nothing and a's observer keeps hearing
    // through moved.
    a.cancel();  // a moved-from handle ends nothing
    list.notify(1);
    moved.cancel();
    EXPECT_FALSE(moved.active());
    list.notify(2);
    // Move assignment cancels b's own observer before taking the new handle, hence b2 and then
    // only c3.
    b = list.subscribe(heard.as("c"));  // assigning ends the observer it held
    list.notify(3);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"a1", "b1", "b2", "c3"}));
}

TEST(ObserverList, AnObserverAddedDuringANotificationHearsOnlyTheNextOne) {
    ObserverList<int> list;
    Heard heard;
    std::vector<Subscription> added;
    Subscription adder = list.subscribe([&](int value) {
        // The new entry joins the list's entries, but not the copy this round iterates, so it
        // first hears value 2.
        if (value == 1) added.push_back(list.subscribe(heard.as("new")));
    });
    list.notify(1);
    EXPECT_TRUE(heard.log.empty());
    list.notify(2);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"new2"}));
}

// Trace: a hears 1, then notifies 2 from inside its call. The inner round calls a with 2 and then
// b with 2, and b cancels itself. Back in the outer round, b's entry is no longer subscribed, so
// b1 never happens.
TEST(ObserverList, AReentrantNotificationReachesEveryoneBeforeTheOuterOneGoesOn) {
    ObserverList<int> list;
    Heard heard;
    // Declared first because b's own observer captures it by reference to cancel itself.
    Subscription b;
    Subscription a = list.subscribe([&](int value) {
        heard.log.push_back("a" + std::to_string(value));
        if (value == 1) {
            list.notify(2);
            // The inner notification's observer dropped b: the outer one must not call it.
        }
    });
    b = list.subscribe([&](int value) {
        heard.log.push_back("b" + std::to_string(value));
        if (value == 2) b.cancel();
    });
    list.notify(1);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"a1", "a2", "b2"}));
}

TEST(ObserverList, TheListMayGoDuringANotificationAndTheHandlesAfterIt) {
    auto list = std::make_unique<ObserverList<int>>();
    Heard heard;
    Subscription first = list->subscribe([&](int value) {
        heard.log.push_back("first" + std::to_string(value));
        // The list's destructor marks its state ended; notify holds its own reference to that
        // state, so it stops before second.
        list.reset();  // the observer ends the list's owner
    });
    Subscription second = list->subscribe(heard.as("second"));
    list->notify(1);
    EXPECT_EQ(list, nullptr);
    EXPECT_EQ(heard.log, (std::vector<std::string>{"first1"}));
    // Handles outliving their list end nothing, and say so.
    first.cancel();
    EXPECT_FALSE(first.active());
}

// The handle holds only weak references: the captured value lives while the list holds the entry
// and expires with the list, even though the handle lives on.
TEST(ObserverList, AHandleKeepsNeitherTheListNorWhatItsObserverCaptured) {
    auto captured = std::make_shared<int>(0);
    const std::weak_ptr<int> watched = captured;
    Subscription handle;
    {
        ObserverList<> list;
        handle = list.subscribe([captured] { ++*captured; });
        // Drops the test's reference, so the observer's capture is the last owner.
        captured.reset();
        list.notify();
        EXPECT_FALSE(watched.expired());
    }
    EXPECT_TRUE(watched.expired());
    ObserverList<> other;
    auto again = std::make_shared<int>(0);
    const std::weak_ptr<int> released = again;
    Subscription kept = other.subscribe([again] {});
    again.reset();
    // Cancelling on a living list erases the entry, which releases what its observer captured.
    kept.cancel();
    EXPECT_TRUE(released.expired());
}

TEST(ObserverList, AssignTellsOnlyOfAChange) {
    ObserverList<char> list;
    std::string told;
    Subscription s = list.subscribe([&](char field) { told += field; });
    std::optional<std::string> text;
    // The empty braces become an empty optional, equal to the field, so nothing is told; then "x"
    // tells 't', the repeat tells nothing, and 0 to 3 tells 'n'.
    list.assign(text, {}, 't');
    list.assign(text, std::optional<std::string>("x"), 't');
    list.assign(text, std::optional<std::string>("x"), 't');
    int number = 0;
    list.assign(number, 3, 'n');
    EXPECT_EQ(told, "tn");
    EXPECT_EQ(text, "x");
}

TEST(ObserverList, AllEndsItsPartsLastFirst) {
    std::string ended;
    Subscription all =
        Subscription::all(Subscription([&] { ended += "a"; }), Subscription([&] { ended += "b"; }),
                          Subscription([&] { ended += "c"; }));
    EXPECT_TRUE(all.active());
    all.cancel();
    EXPECT_EQ(ended, "cba");
    // all's own cancel function was emptied by the first cancel, so the parts do not end twice.
    all.cancel();
    EXPECT_EQ(ended, "cba");
}

TEST(Lifetime, GuardedWorkDoesNothingOnceItsOwnerHasGone) {
    int ran = 0;
    std::function<void(int)> later;
    // The owner lives only inside this immediately run lambda, so the guarded function and the
    // watch outlive it.
    Lifetime::Watch watch = [&] {
        Lifetime owner;
        later = owner.guard([&](int step) { ran += step; });
        later(1);
        return owner.watch();
    }();
    later(10);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(watch);

    // Ended from inside its own guarded work, as an owner ended by its own event.
    auto owner = std::make_unique<Lifetime>();
    const Lifetime::Watch alive = owner->watch();
    // The guarded work destroys its own owner; calling it again afterwards is expected to do
    // nothing.
    auto ends = owner->guard([&] { owner.reset(); });
    ASSERT_TRUE(alive);
    ends();
    EXPECT_FALSE(alive);
    ends();
}

}  // namespace
}  // namespace rf
