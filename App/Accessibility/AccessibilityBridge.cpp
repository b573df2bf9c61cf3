#include "App/Accessibility/AccessibilityBridge.hpp"

#include <atk-bridge.h>
#include <atk/atk.h>
#include <atspi/atspi.h>

#include <chrono>
#include <map>
#include <vector>

#include "Logging/Log.hpp"

namespace rf::access {

namespace {

// ATK asks its toolkit for the root of everything; there is one bridge per process.
AtkObject* bridgeRoot = nullptr;

AtkObject* rootOfBridge() { return bridgeRoot; }
const gchar* toolkitName() { return "Rumblefield"; }
const gchar* toolkitVersion() { return "1"; }

// The ATK bridge listens to every object's signals through global listeners named
// "Toolkit:Type:signal[:detail]"; they become emission hooks on that type's signal.
struct GlobalListener {
    guint signal = 0;
    gulong hook = 0;
};
std::map<guint, GlobalListener>& globalListeners() {
    static std::map<guint, GlobalListener> listeners;
    return listeners;
}

guint addGlobalListener(GSignalEmissionHook listener, const gchar* eventType) {
    if (eventType == nullptr) return 0;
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
            const gulong hook =
                g_signal_add_emission_hook(signal, detail, listener, g_strdup(eventType), g_free);
            static guint lastID = 0;
            id = ++lastID;
            globalListeners()[id] = {signal, hook};
        }
    }
    g_strfreev(parts);
    return id;
}

void removeGlobalListener(guint id) {
    auto& listeners = globalListeners();
    const auto found = listeners.find(id);
    if (found == listeners.end()) return;
    g_signal_remove_emission_hook(found->second.signal, found->second.hook);
    listeners.erase(found);
}

// The game reads its own keys; assistive technologies get no key snooping.
guint addKeyListener(AtkKeySnoopFunc, gpointer) { return 0; }
void removeKeyListener(guint) {}

void becomeAtkToolkit() {
    auto* util = static_cast<AtkUtilClass*>(g_type_class_ref(ATK_TYPE_UTIL));
    util->get_root = rootOfBridge;
    util->get_toolkit_name = toolkitName;
    util->get_toolkit_version = toolkitVersion;
    util->add_global_event_listener = addGlobalListener;
    util->remove_global_event_listener = removeGlobalListener;
    util->add_key_event_listener = addKeyListener;
    util->remove_key_event_listener = removeKeyListener;
}

// What GLib and the bus libraries say goes to our log, not straight to the terminal.
void glibToLog(const gchar* domain, GLogLevelFlags level, const gchar* message, gpointer) {
    const char* from = domain != nullptr ? domain : "glib";
    if ((level & (G_LOG_LEVEL_ERROR | G_LOG_LEVEL_CRITICAL)) != 0) {
        Log::app().error("{}: {}", from, message != nullptr ? message : "");
    } else {
        Log::app().debug("{}: {}", from, message != nullptr ? message : "");
    }
}

// How long the loop waits for a screen reader's next request after serving one, and how long
// it serves them in one pass of the main loop.
constexpr int followUpWaitMilliseconds = 2;
constexpr auto servingBudget = std::chrono::milliseconds(8);

// One round of GLib's default main context that waits at most `timeout` milliseconds for
// something to be due; whether anything was dispatched.
bool dispatchBusOnce(int timeout) {
    GMainContext* context = g_main_context_default();
    if (!g_main_context_acquire(context)) return false;
    gint priority = 0;
    g_main_context_prepare(context, &priority);
    std::vector<GPollFD> fds(8);
    gint due = 0;
    gint count = 0;
    while ((count = g_main_context_query(context, priority, &due, fds.data(),
                                         static_cast<gint>(fds.size()))) >
           static_cast<gint>(fds.size())) {
        fds.resize(static_cast<std::size_t>(count));
    }
    if (due < 0 || due > timeout) due = timeout;
    g_poll(fds.data(), static_cast<guint>(count), due);
    const bool ready = g_main_context_check(context, priority, fds.data(), count) != 0;
    if (ready) g_main_context_dispatch(context);
    g_main_context_release(context);
    return ready;
}

}  // namespace

std::unique_ptr<AccessibilityBridge> AccessibilityBridge::start(Host host) {
    g_log_set_default_handler(glibToLog, nullptr);
    // The bus address comes from the environment, the display or the session bus; without
    // one the bridge would only fail noisily later.
    if (atspi_get_a11y_bus() == nullptr) {
        Log::app().notice("No accessibility bus: screen readers cannot read the menus");
        return nullptr;
    }
    becomeAtkToolkit();
    auto bridge = std::make_unique<AccessibilityBridge>(std::move(host));
    bridgeRoot = static_cast<AtkObject*>(bridge->mirror_.application());
    bridge->sync();
    if (atk_bridge_adaptor_init(nullptr, nullptr) != 0) {
        bridgeRoot = nullptr;
        Log::app().notice(
            "The accessibility bus refused the game: screen readers cannot "
            "read the menus");
        return nullptr;
    }
    bridge->onBus_ = true;
    Log::app().info("Menus on the accessibility bus");
    return bridge;
}

AccessibilityBridge::AccessibilityBridge(Host host)
    : host_(std::move(host)), mirror_(host_.title, *this) {}

AccessibilityBridge::~AccessibilityBridge() {
    if (onBus_) {
        atk_bridge_adaptor_cleanup();
        bridgeRoot = nullptr;
    }
}

void AccessibilityBridge::sync() {
    const menus::Rect window = windowOnScreen();
    const bool active = host_.windowActive && host_.windowActive();
    const std::uint64_t revision = host_.menus->revision();
    if (syncedRevision_ == revision && syncedActive_ == active && syncedWindow_ == window) return;
    syncedRevision_ = revision;
    syncedActive_ = active;
    syncedWindow_ = window;
    Element now = describeWindow(*host_.menus, {host_.title, window.width, window.height, active});
    // The menus rebuild on every drawn frame; most rebuilds change nothing a reader sees.
    if (now == described_) return;
    described_ = std::move(now);
    mirror_.update(described_);
}

void AccessibilityBridge::iterate() {
    // A screen reader asks one thing at a time and waits for each answer, so a request that
    // was served is likely followed by another: while they keep coming, wait briefly for the
    // next, within a budget that keeps the frame on time. When nothing comes, one look at
    // the bus costs nothing more.
    const auto start = std::chrono::steady_clock::now();
    int wait = 0;
    while (dispatchBusOnce(wait)) {
        wait = followUpWaitMilliseconds;
        if (std::chrono::steady_clock::now() - start > servingBudget) break;
    }
    if (clicks_.empty()) return;
    while (!clicks_.empty()) {
        const std::string control = std::move(clicks_.front());
        clicks_.pop_front();
        host_.menus->perform(control);
    }
    if (host_.changed) host_.changed();
    sync();
}

void AccessibilityBridge::click(const std::string& control) { clicks_.push_back(control); }

void AccessibilityBridge::replaceText(const std::string& control, std::string text) {
    // Edits only write the field's value, so they run at once: a reader that types and then
    // reads the text back finds what it typed.
    if (!host_.menus->replaceText(control, text)) return;
    if (host_.changed) host_.changed();
    sync();
}

menus::Rect AccessibilityBridge::windowOnScreen() const {
    return host_.window ? host_.window() : menus::Rect{};
}

}  // namespace rf::access
