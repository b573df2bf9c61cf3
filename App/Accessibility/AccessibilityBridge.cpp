#include "App/Accessibility/AccessibilityBridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>

#include <pthread.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <string_view>
#include <utility>
#include <vector>

#include "App/Accessibility/ReaderOffsets.hpp"
#include "App/Accessibility/TextBoundaries.hpp"
#include "Logging/Log.hpp"

namespace rf::access {

// ATK asks its toolkit for the root of everything and for listeners through plain functions
// without a context: they reach the one bridge that is on the bus.
struct Toolkit {
    static AccessibilityBridge* live;

    static AtkObject* root() {
        return live != nullptr ? static_cast<AtkObject*>(live->mirror_.application()) : nullptr;
    }
    static const gchar* name() { return "Rumblefield"; }
    static const gchar* version() { return "1"; }

    // The ATK bridge listens to every object's signals through global listeners named
    // "Toolkit:Type:signal[:detail]"; they become emission hooks on that type's signal.
    static guint addGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
        if (live == nullptr || eventType == nullptr) return 0;
        gchar** parts = g_strsplit(eventType, ":", 4);
        guint id = 0;
        if (g_strv_length(parts) >= 3) {
            const GType type = g_type_from_name(parts[1]);
            guint signal = 0;
            if (type != 0) {
                // Signals are known once their type's class or interface has been made.
                if (G_TYPE_IS_INTERFACE(type)) {
                    g_type_default_interface_ref(type);
                } else if (G_TYPE_IS_CLASSED(type)) {
                    g_type_class_ref(type);
                }
                signal = g_signal_lookup(parts[2], type);
            }
            if (signal != 0) {
                const GQuark detail = parts[3] != nullptr ? g_quark_from_string(parts[3]) : 0;
                const gulong hook = g_signal_add_emission_hook(signal, detail, listener,
                                                               g_strdup(eventType), g_free);
                id = ++live->lastListenerID_;
                live->globalListeners_[id] = {signal, hook};
            }
        }
        g_strfreev(parts);
        return id;
    }

    static void removeGlobalListener(guint id) {
        if (live == nullptr) return;
        auto& listeners = live->globalListeners_;
        const auto found = listeners.find(id);
        if (found == listeners.end()) return;
        g_signal_remove_emission_hook(found->second.signal, found->second.hook);
        listeners.erase(found);
    }

    // Screen readers hear the keys through these, before the game acts on them.
    static guint addKeyListener(AtkKeySnoopFunc listener, gpointer data) {
        if (live == nullptr || listener == nullptr) return 0;
        const guint id = ++live->lastListenerID_;
        live->keyListeners_[id] = {reinterpret_cast<void*>(listener), data};
        return id;
    }

    static void removeKeyListener(guint id) {
        if (live != nullptr) live->keyListeners_.erase(id);
    }

    static void install() {
        auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
        util->get_root = root;
        util->get_toolkit_name = name;
        util->get_toolkit_version = version;
        util->add_global_event_listener = addGlobalListener;
        util->remove_global_event_listener = removeGlobalListener;
        util->add_key_event_listener = addKeyListener;
        util->remove_key_event_listener = removeKeyListener;
    }
};

AccessibilityBridge* Toolkit::live = nullptr;

namespace {

// What GLib and the bus libraries say goes to our log, not straight to the terminal.
void glibToLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    const char* from = domain != nullptr ? domain : "glib";
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
        Log::app().error("{}: {}", from, message != nullptr ? message : "");
    } else {
        Log::app().debug("{}: {}", from, message != nullptr ? message : "");
    }
}

// When no reader looks at the app after it came on the bus, its window and focus are told
// again after this long all the same, for a reader that only listens.
constexpr auto announceFallback = std::chrono::seconds(3);
// A reader looks at a new app as soon as the bus tells it of the app; the bus's list of who
// listens to what comes back about then.
constexpr auto announceAfterLook = std::chrono::milliseconds(300);
constexpr auto announceAgainAfterLook = std::chrono::seconds(2);

}  // namespace

std::unique_ptr<AccessibilityBridge> AccessibilityBridge::start(Host host, Bus bus) {
    if (Toolkit::live != nullptr) {
        Log::app().error("A second accessibility bridge was refused: one is on the bus");
        return nullptr;
    }
    auto bridge = std::make_unique<AccessibilityBridge>(std::move(host));
    // What the bus libraries say goes to our log while the bridge lives.
    bridge->previousLogHandler_ =
        reinterpret_cast<void (*)()>(g_log_set_default_handler(glibToLog, nullptr));
    Toolkit::live = bridge.get();
    // The bus address comes from the environment, the display or the session bus; without
    // one the bridge would only fail noisily later.
    if (bus != Bus::none && atspi_get_a11y_bus() == nullptr) {
        Log::app().notice("No accessibility bus: screen readers cannot read the menus");
        return nullptr;
    }
    Toolkit::install();
    bridge->sync();
    if (bus == Bus::none) return bridge;
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        Log::app().notice(
            "The accessibility bus refused the game: screen readers cannot "
            "read the menus");
        return nullptr;
    }
    bridge->adaptorUp_ = true;
    bridge->announcesLeft_ = 2;
    bridge->startedAt_ = std::chrono::steady_clock::now();
    AccessibilityBridge* serving = bridge.get();
    bridge->busThread_ = std::thread([serving] { serving->serveBus(); });
    Log::app().info("Menus on the accessibility bus");
    return bridge;
}

AccessibilityBridge::AccessibilityBridge(Host host)
    : host_(std::move(host)), mirror_(host_.title, *this) {}

AccessibilityBridge::~AccessibilityBridge() {
    if (busThread_.joinable()) {
        // The bus's thread may be waiting for an edit it handed over: it is run here.
        std::unique_lock hold(objects_);
        stopping_ = true;
        g_main_context_wakeup(g_main_context_default());
        while (!busStopped_) {
            runMenusWork();
            handedOver_.wait(hold);
        }
        hold.unlock();
        busThread_.join();
    }
    if (adaptorUp_) atk_bridge_adaptor_cleanup();
    if (Toolkit::live != this) return;
    for (const auto& [id, listener] : globalListeners_) {
        g_signal_remove_emission_hook(listener.signal, listener.hook);
    }
    Toolkit::live = nullptr;
    // GLib's own default handler takes no data.
    g_log_set_default_handler(reinterpret_cast<GLogFunc>(previousLogHandler_), nullptr);
}

void AccessibilityBridge::sync() {
    std::lock_guard hold(objects_);
    runMenusWork();
    syncHolding();
}

void AccessibilityBridge::syncHolding() {
    const menus::Rect window = host_.window ? host_.window() : menus::Rect{};
    const bool active = host_.windowActive && host_.windowActive();
    const std::uint64_t revision = host_.menus->revision();
    std::string arenaDescription = host_.arenaDescription ? host_.arenaDescription() : "";
    if (syncedRevision_ == revision && syncedActive_ == active && syncedWindow_ == window &&
        syncedArenaDescription_ == arenaDescription) {
        return;
    }
    syncedRevision_ = revision;
    syncedActive_ = active;
    syncedWindow_ = window;
    syncedArenaDescription_ = arenaDescription;
    Element now = describeWindow(*host_.menus, {host_.title, window.width, window.height, active,
                                                std::move(arenaDescription)});
    // The menus rebuild on every drawn frame; most rebuilds change nothing a reader sees.
    if (now == described_) return;
    described_ = std::move(now);
    mirror_.update(described_);
}

void AccessibilityBridge::inputHandled() {
    std::lock_guard hold(objects_);
    runMenusWork();
    // The window's gaining or losing the keyboard too, as GTK tells it when the focus event
    // comes: a key that follows the click that activated the window is heard after the window
    // and its focus.
    const bool active = host_.windowActive && host_.windowActive();
    if (syncedRevision_ != host_.menus->revision() || syncedActive_ != active) syncHolding();
}

void AccessibilityBridge::iterate(const FrameDue& frameDue) {
    std::lock_guard hold(objects_);
    runMenusWork();
    // The window's activation and the focus were made before the bus knew who listens: a
    // reader that runs already hears them after it has noticed the app, once soon and once
    // more for a bus that was slow to learn who listens (a reader ignores a repeat).
    if (announcesLeft_ > 0) {
        const auto now = std::chrono::steady_clock::now();
        const auto due = lookedAt_ ? *lookedAt_ + (announcesLeft_ == 2 ? announceAfterLook
                                                                       : announceAgainAfterLook)
                                   : startedAt_ + announceFallback;
        if (now >= due) {
            announcesLeft_ = lookedAt_ ? announcesLeft_ - 1 : 0;
            Log::app().debug("The active window and the focus told again to screen readers");
            mirror_.announceAgain();
        }
    }
    runClicks();
    // A reader that edits sends its next edit as soon as the last is answered: each is made as
    // it comes, the bus's thread answering the readers' questions meanwhile, until the frame.
    // Waits are short, so that a frame's time given far ahead is asked for again soon.
    constexpr auto longestWait = std::chrono::milliseconds(100);
    while (readerWorked_ && frameDue) {
        const auto until = frameDue();
        const auto now = std::chrono::steady_clock::now();
        if (now >= until) break;
        if (menusWork_.empty() && clicks_.empty()) {
            handedOver_.wait_until(objects_, std::min(until, now + longestWait));
            continue;
        }
        runMenusWork();
        runClicks();
    }
    readerWorked_ = false;
}

void AccessibilityBridge::runClicks() {
    if (clicks_.empty()) return;
    while (!clicks_.empty()) {
        const std::string control = std::move(clicks_.front());
        clicks_.pop_front();
        host_.menus->perform(control);
    }
    clicksRefused_ = false;
    if (host_.changed) host_.changed();
    // What the clicks changed is told before a reader's next edit is made to the menus they
    // left.
    syncHolding();
}

bool AccessibilityBridge::keyEvent(const Key& key) {
    std::unique_lock hold(objects_);
    runMenusWork();
    if (keyListeners_.empty()) return false;
    if (!busThread_.joinable()) return callKeyListeners(key);
    KeyHandover handover{&key};
    keyForBus_ = &handover;
    g_main_context_wakeup(g_main_context_default());
    while (!handover.done) {
        handedOver_.wait(hold);
        runMenusWork();
    }
    return handover.consumed;
}

bool AccessibilityBridge::callKeyListeners(const Key& key) {
    AtkKeyEventStruct event{};
    event.type = key.pressed ? ATK_KEY_EVENT_PRESS : ATK_KEY_EVENT_RELEASE;
    event.state = key.modifiers;
    event.keyval = key.symbol;
    event.length = static_cast<gint>(key.text.size());
    std::string text = key.text;
    event.string = text.data();
    event.keycode = key.code;
    event.timestamp = key.milliseconds;
    bool consumed = false;
    // A listener may remove itself or another while it runs: call from a copy, and only
    // those still there.
    const auto listeners = keyListeners_;
    for (const auto& [id, listener] : listeners) {
        if (!keyListeners_.contains(id)) continue;
        const auto snoop = reinterpret_cast<AtkKeySnoopFunc>(listener.function);
        if (snoop(&event, listener.data) != 0) consumed = true;
    }
    return consumed;
}

bool AccessibilityBridge::readerWaits() {
    std::lock_guard hold(objects_);
    return !menusWork_.empty();
}

bool AccessibilityBridge::click(const std::string& control) {
    if (clicks_.size() >= waitingClicks) {
        if (!std::exchange(clicksRefused_, true)) {
            Log::app().notice("A screen reader's clicks were refused: {} wait already",
                              waitingClicks);
        }
        return false;
    }
    clicks_.push_back(control);
    // The main thread may be making a reader's edits as they come.
    handedOver_.notify_all();
    return true;
}

namespace {

// The text of the field with this id as it stands, empty while none shows.
std::string_view textOf(const menus::MenuController& menus, const std::string& control) {
    const menus::Node* field = menus.control(control);
    return field != nullptr ? std::string_view(field->text) : std::string_view();
}

// Which of GTK's widgets the field takes a reader's offsets as.
OffsetReading readingOf(const menus::MenuController& menus, const std::string& control) {
    const menus::Node* field = menus.control(control);
    return field != nullptr && field->multiline ? OffsetReading::textView : OffsetReading::entry;
}

int characterCount(std::string_view text) { return characterOfByte(text, text.size()); }

}  // namespace

void AccessibilityBridge::focus(const std::string& control) {
    // At once, and told as a Tab's move is: a reader reads the focus back right after it moved
    // it.
    onMainThread([&] {
        if (!host_.menus->focus(control)) return false;
        readerChanged();
        return true;
    });
}

// A reader's edits and carets wait for the main thread, which makes them to the field as it
// stands then; the reader's call returns once they are made, so a reader that types and then
// reads the text back finds what it typed.

int AccessibilityBridge::insertText(const std::string& control, int at, std::string text) {
    int answer = at;
    onMainThread([&] {
        menus::MenuController& menus = *host_.menus;
        const OffsetReading reading = readingOf(menus, control);
        const std::string_view before = textOf(menus, control);
        const int point = insertionOffset(at, characterCount(before));
        const std::optional<std::size_t> made =
            menus.insertText(control, byteOfCharacter(before, point), text);
        const std::string_view after = textOf(menus, control);
        const int taken = made ? characterOfByte(after, *made) - point : 0;
        answer = insertionAnswer(reading, at, taken);
        bool changed = made.has_value();
        const InsertionCaret caret = caretAfterInsertion(reading, at, taken, characterCount(after));
        const std::size_t byte = byteOfCharacter(after, caret.offset);
        // Moved only in a field that takes input now, as the edit is made only there.
        if (caret.moves && menus.fields().selection(control) != menus::FieldSelection{byte, byte}) {
            changed = menus.setFieldSelection(control, {byte, byte}) || changed;
        }
        if (changed) readerChanged();
        return changed;
    });
    return answer;
}

bool AccessibilityBridge::deleteText(const std::string& control, int from, int to) {
    return onMainThread([&] {
        const std::string_view now = textOf(*host_.menus, control);
        const CharacterSpan span =
            deletedSpan(readingOf(*host_.menus, control), from, to, characterCount(now));
        if (span.empty() || !host_.menus->deleteText(control, byteOfCharacter(now, span.start),
                                                     byteOfCharacter(now, span.end))) {
            return false;
        }
        readerChanged();
        return true;
    });
}

void AccessibilityBridge::replaceText(const std::string& control, std::string text) {
    onMainThread([&] {
        if (!host_.menus->replaceText(control, text)) return false;
        readerChanged();
        return true;
    });
}

bool AccessibilityBridge::select(const std::string& control, int anchor, int caret, Selecting how) {
    return onMainThread([&] {
        const std::string_view now = textOf(*host_.menus, control);
        const auto standing = host_.menus->fields().selection(control);
        if (!standing || (how == Selecting::replacing && standing->empty()) ||
            (how == Selecting::adding && !standing->empty())) {
            return false;
        }
        const int length = characterCount(now);
        if (!host_.menus->setFieldSelection(control,
                                            {byteOfCharacter(now, placedOffset(anchor, length)),
                                             byteOfCharacter(now, placedOffset(caret, length))})) {
            return false;
        }
        readerChanged();
        return true;
    });
}

bool AccessibilityBridge::deselect(const std::string& control) {
    return onMainThread([&] {
        const auto selection = host_.menus->fields().selection(control);
        if (!selection ||
            !host_.menus->setFieldSelection(control, {selection->caret, selection->caret})) {
            return false;
        }
        readerChanged();
        return true;
    });
}

void AccessibilityBridge::readerChanged() {
    if (host_.changed) host_.changed();
    syncHolding();
}

bool AccessibilityBridge::onMainThread(std::function<bool()> work) {
    if (!onBusThread()) return work();
    // The bus's thread holds the objects while it serves; waiting lets go of them.
    MenusWork handed{std::move(work)};
    menusWork_.push_back(&handed);
    // The main thread may be waiting for a key the listeners have not answered yet.
    handedOver_.notify_all();
    while (!handed.done) handedOver_.wait(objects_);
    return handed.result;
}

void AccessibilityBridge::runMenusWork() {
    if (menusWork_.empty()) return;
    readerWorked_ = true;
    while (!menusWork_.empty()) {
        MenusWork* work = menusWork_.front();
        menusWork_.pop_front();
        work->result = work->run();
        work->done = true;
    }
    handedOver_.notify_all();
}

void AccessibilityBridge::serveBus() {
    // One round of GLib's default main context at a time: what is due is found and dispatched
    // holding the objects, and waited for without them, so that the main thread tells what
    // changed meanwhile. The main thread never runs this context while the thread lives; a
    // key it hands over, or the bridge's end, wakes the wait.
    pthread_setname_np(pthread_self(), "rf-a11y-bus");
    GMainContext* context = g_main_context_default();
    std::vector<GPollFD> fds(8);
    std::unique_lock hold(objects_);
    while (!stopping_) {
        if (keyForBus_ != nullptr) {
            keyForBus_->consumed = callKeyListeners(*keyForBus_->key);
            keyForBus_->done = true;
            keyForBus_ = nullptr;
            handedOver_.notify_all();
            continue;
        }
        if (!g_main_context_acquire(context)) {
            // Some library runs a loop of its own on it for a moment.
            hold.unlock();
            g_usleep(1000);
            hold.lock();
            continue;
        }
        gint priority = 0;
        g_main_context_prepare(context, &priority);
        gint due = 0;
        gint count = 0;
        while ((count = g_main_context_query(context, priority, &due, fds.data(),
                                             static_cast<gint>(fds.size()))) >
               static_cast<gint>(fds.size())) {
            fds.resize(static_cast<std::size_t>(count));
        }
        hold.unlock();
        g_poll(fds.data(), static_cast<guint>(count), due);
        hold.lock();
        if (g_main_context_check(context, priority, fds.data(), count) != 0) {
            g_main_context_dispatch(context);
        }
        g_main_context_release(context);
    }
    busStopped_ = true;
    handedOver_.notify_all();
}

}  // namespace rf::access
