#pragma once

// The game's menus as screen readers meet them, inside one test process: an accessibility bus
// of the test's own and readers on it.
// - `PrivateAccessibilityBus`: a dbus-daemon with the accessibility bus's rules, listening only
//   in a folder of the test's own, and at-spi's registry on it (which keeps the list of
//   applications and relays every key to the readers' key listeners). Both are children of
//   the test and end with it; neither reaches the machine's own buses or X server. This
//   process finds the bus through AT_SPI_BUS_ADDRESS, where the bridge's start looks first.
// - `BusReader`: a reader's own connection to that bus, calling the app's objects as a
//   reader's library calls them (the AT-SPI interfaces over D-Bus), from the thread that uses
//   it.
// - `KeyListenerReader`: a reader that hears every key through the registry, as Orca does,
//   and answers each when the test has looked at it.
// Waits have a limit of minutes, never a speed: a sanitizer build on two loaded cores is slow.
// The benchmarks start the same bus and readers: a bus that did not come says why in
// `problem`, for the test or the benchmark to report.

#include <dbus/dbus.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "tests/support/TemporaryDirectory.hpp"

extern char** environ;  // NOLINT

namespace rf::access::testing_support {

// How long anything on the test's bus may take: answers come at once on a quiet machine, and
// within seconds where a sanitizer build shares two cores with a load.
constexpr auto busLimit = std::chrono::seconds(120);
constexpr int busCallMilliseconds = 120000;

// A child process with an environment of the test's making, its output in `log` (and the
// descriptor `passed` as its descriptor 3); it ends with the test, also when the test dies
// unawares, and is stopped and reaped at the latest when this goes.
class BusChild final {
public:
    BusChild() = default;
    BusChild(std::vector<std::string> argv, std::vector<std::string> environment,
             const std::string& log, int passed = -1) {
        std::vector<char*> args;
        for (std::string& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        std::vector<char*> envp;
        for (std::string& e : environment) envp.push_back(e.data());
        envp.push_back(nullptr);
        const int output = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        const pid_t child = fork();
        if (child == 0) {
            // Only what is safe between fork and exec in a process with threads.
            prctl(PR_SET_PDEATHSIG, SIGTERM);
            if (output >= 0) {
                dup2(output, 1);
                dup2(output, 2);
            }
            if (passed >= 0) dup2(passed, 3);
            execve(args[0], args.data(), envp.data());
            _exit(127);
        }
        if (output >= 0) close(output);
        if (child > 0) pid_ = child;
    }
    BusChild(BusChild&& other) noexcept : pid_(std::exchange(other.pid_, -1)) {}
    BusChild& operator=(BusChild&& other) noexcept {
        stop();
        pid_ = std::exchange(other.pid_, -1);
        return *this;
    }
    ~BusChild() { stop(); }

    void stop() {
        if (pid_ <= 0) return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

private:
    pid_t pid_ = -1;
};

// The environment given to the bus's processes: this one's, without the machine's buses and
// displays, and with `extra`.
inline std::vector<std::string> busEnvironment(const std::vector<std::string>& extra) {
    std::vector<std::string> result;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        bool dropped = false;
        for (const char* name : {"WAYLAND_DISPLAY=", "DBUS_SESSION_BUS_ADDRESS=",
                                 "DBUS_SYSTEM_BUS_ADDRESS=", "AT_SPI_BUS_ADDRESS="}) {
            if (entry.rfind(name, 0) == 0) dropped = true;
        }
        if (!dropped) result.push_back(entry);
    }
    result.insert(result.end(), extra.begin(), extra.end());
    return result;
}

using Message = std::unique_ptr<DBusMessage, decltype(&dbus_message_unref)>;

// A connection of its own to the bus at `address`.
class BusConnection final {
public:
    explicit BusConnection(const std::string& address) {
        DBusError error;
        dbus_error_init(&error);
        connection_ = dbus_connection_open_private(address.c_str(), &error);
        if (connection_ != nullptr && !dbus_bus_register(connection_, &error)) {
            dbus_connection_close(connection_);
            dbus_connection_unref(connection_);
            connection_ = nullptr;
        }
        if (connection_ != nullptr) dbus_connection_set_exit_on_disconnect(connection_, FALSE);
        dbus_error_free(&error);
    }
    ~BusConnection() {
        if (connection_ == nullptr) return;
        dbus_connection_close(connection_);
        dbus_connection_unref(connection_);
    }
    BusConnection(const BusConnection&) = delete;
    BusConnection& operator=(const BusConnection&) = delete;

    DBusConnection* get() const { return connection_; }
    explicit operator bool() const { return connection_ != nullptr; }

    // A method call and its answer; null (and `failure` says why) when the call failed.
    Message call(const std::string& destination, const std::string& path, const char* interface,
                 const char* method, const std::function<void(DBusMessageIter*)>& append = {},
                 std::string* failure = nullptr) const {
        Message request(
            dbus_message_new_method_call(destination.c_str(), path.c_str(), interface, method),
            &dbus_message_unref);
        if (append) {
            DBusMessageIter arguments;
            dbus_message_iter_init_append(request.get(), &arguments);
            append(&arguments);
        }
        DBusError error;
        dbus_error_init(&error);
        Message reply(dbus_connection_send_with_reply_and_block(connection_, request.get(),
                                                                busCallMilliseconds, &error),
                      &dbus_message_unref);
        if (dbus_error_is_set(&error) && failure != nullptr) {
            *failure = std::string(error.name) + ": " + (error.message ? error.message : "");
        }
        dbus_error_free(&error);
        return reply;
    }

private:
    DBusConnection* connection_ = nullptr;
};

inline void appendInt(DBusMessageIter* i, dbus_int32_t value) {
    dbus_message_iter_append_basic(i, DBUS_TYPE_INT32, &value);
}
inline void appendString(DBusMessageIter* i, const std::string& value) {
    const char* text = value.c_str();
    dbus_message_iter_append_basic(i, DBUS_TYPE_STRING, &text);
}

// The (bus name, object path) pairs of an a(so) answer.
inline std::vector<std::pair<std::string, std::string>> objectReferences(DBusMessage* reply) {
    std::vector<std::pair<std::string, std::string>> found;
    DBusMessageIter top, array;
    if (reply == nullptr || !dbus_message_iter_init(reply, &top) ||
        dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
        return found;
    }
    dbus_message_iter_recurse(&top, &array);
    while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_STRUCT) {
        DBusMessageIter pair;
        dbus_message_iter_recurse(&array, &pair);
        const char* name = nullptr;
        const char* path = nullptr;
        dbus_message_iter_get_basic(&pair, &name);
        dbus_message_iter_next(&pair);
        dbus_message_iter_get_basic(&pair, &path);
        found.emplace_back(name, path);
        dbus_message_iter_next(&array);
    }
    return found;
}

inline std::optional<std::string> stringOf(DBusMessage* reply) {
    const char* text = nullptr;
    if (reply == nullptr ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_STRING, &text, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    return std::string(text);
}

inline std::optional<bool> booleanOf(DBusMessage* reply) {
    dbus_bool_t value = FALSE;
    if (reply == nullptr ||
        !dbus_message_get_args(reply, nullptr, DBUS_TYPE_BOOLEAN, &value, DBUS_TYPE_INVALID)) {
        return std::nullopt;
    }
    return value != FALSE;
}

class PrivateAccessibilityBus final {
public:
    static constexpr const char* registryName = "org.a11y.atspi.Registry";

    PrivateAccessibilityBus() {
        const std::string conf = (folder_.path() / "bus.conf").string();
        std::ofstream(conf) << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus "
                               "Configuration 1.0//EN\"\n"
                               " \"http://www.freedesktop.org/standards/dbus/1.0/"
                               "busconfig.dtd\">\n"
                               "<busconfig>\n"
                               "  <type>accessibility</type>\n"
                               "  <listen>unix:path="
                            << (folder_.path() / "bus").string()
                            << "</listen>\n"
                               "  <auth>EXTERNAL</auth>\n"
                               "  <policy context=\"default\">\n"
                               "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                               "    <allow eavesdrop=\"true\"/>\n"
                               "    <allow own=\"*\"/>\n"
                               "  </policy>\n"
                               "</busconfig>\n";
        int printed[2];
        if (pipe2(printed, O_CLOEXEC) != 0) return;
        const std::string log = (folder_.path() / "bus.log").string();
        daemon_ = BusChild({"/usr/bin/dbus-daemon", "--config-file=" + conf, "--nofork",
                            "--nopidfile", "--print-address=3"},
                           busEnvironment({}), log, printed[1]);
        close(printed[1]);
        address_ = readLine(printed[0]);
        close(printed[0]);
        if (address_.empty()) {
            problem_ = "the test's accessibility bus did not start";
            return;
        }
        // The registry on no session bus and no display: it relays keys, it grabs none.
        registry_ = BusChild({"/usr/libexec/at-spi2-registryd"},
                             busEnvironment({"AT_SPI_BUS_ADDRESS=" + address_,
                                             "DBUS_SESSION_BUS_ADDRESS=unix:path=" +
                                                 (folder_.path() / "no-session-bus").string()}),
                             log);
        const BusConnection watcher(address_);
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (watcher && std::chrono::steady_clock::now() < until) {
            if (dbus_bus_name_has_owner(watcher.get(), registryName, nullptr)) {
                if (const char* before = std::getenv("AT_SPI_BUS_ADDRESS")) before_ = before;
                setenv("AT_SPI_BUS_ADDRESS", address_.c_str(), 1);
                ready_ = true;
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        problem_ = "at-spi's registry did not come on the test's bus";
    }

    ~PrivateAccessibilityBus() {
        if (ready_) {
            if (before_) {
                setenv("AT_SPI_BUS_ADDRESS", before_->c_str(), 1);
            } else {
                unsetenv("AT_SPI_BUS_ADDRESS");
            }
        }
        registry_.stop();
        daemon_.stop();
    }

    PrivateAccessibilityBus(const PrivateAccessibilityBus&) = delete;
    PrivateAccessibilityBus& operator=(const PrivateAccessibilityBus&) = delete;

    bool ready() const { return ready_; }
    // Why the bus is not ready; empty while it is.
    const std::string& problem() const { return problem_; }
    const std::string& address() const { return address_; }

private:
    static std::string readLine(int fd) {
        std::string line;
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (std::chrono::steady_clock::now() < until) {
            pollfd wait{fd, POLLIN, 0};
            if (poll(&wait, 1, 100) <= 0) continue;
            char c = 0;
            if (read(fd, &c, 1) != 1) break;
            if (c == '\n') return line;
            line += c;
        }
        return {};
    }

    rf::test::TemporaryDirectory folder_{"rf-a11y-bus"};
    std::string address_;
    std::optional<std::string> before_;
    BusChild daemon_;
    BusChild registry_;
    bool ready_ = false;
    std::string problem_;
};

// A screen reader's calls to this process's application on the bus.
class BusReader final {
public:
    static constexpr const char* accessible = "org.a11y.atspi.Accessible";
    static constexpr const char* text = "org.a11y.atspi.Text";
    static constexpr const char* editable = "org.a11y.atspi.EditableText";
    static constexpr const char* root = "/org/a11y/atspi/accessible/root";

    explicit BusReader(const std::string& address) : bus_(address) {}

    // This process's application as the registry lists it, once it is there (it registers
    // a while after the bridge starts); whether it came.
    bool findApplication() {
        const auto until = std::chrono::steady_clock::now() + busLimit;
        while (bus_ && std::chrono::steady_clock::now() < until) {
            const Message children =
                bus_.call(PrivateAccessibilityBus::registryName, root, accessible, "GetChildren");
            for (const auto& reference : objectReferences(children.get())) {
                const std::string& name = reference.first;
                dbus_uint32_t pid = 0;
                const Message owner =
                    bus_.call("org.freedesktop.DBus", "/org/freedesktop/DBus",
                              "org.freedesktop.DBus", "GetConnectionUnixProcessID",
                              [&](DBusMessageIter* i) { appendString(i, name); });
                if (owner &&
                    dbus_message_get_args(owner.get(), nullptr, DBUS_TYPE_UINT32, &pid,
                                          DBUS_TYPE_INVALID) &&
                    pid == static_cast<dbus_uint32_t>(getpid())) {
                    application_ = name;
                    return true;
                }
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    }
    const std::string& application() const { return application_; }

    // The path of the object of the control with this id, found as a reader walks the tree
    // (each object's "id" attribute); empty when none.
    std::string find(const std::string& id) const {
        std::vector<std::string> paths{root};
        while (!paths.empty()) {
            const std::string path = paths.back();
            paths.pop_back();
            if (attribute(path, "id") == id) return path;
            const Message children = bus_.call(application_, path, accessible, "GetChildren");
            for (const auto& [name, child] : objectReferences(children.get())) {
                if (name == application_) paths.push_back(child);
            }
        }
        return {};
    }

    std::optional<std::string> attribute(const std::string& path, const std::string& key) const {
        const Message reply = bus_.call(application_, path, accessible, "GetAttributes");
        DBusMessageIter top, array;
        if (!reply || !dbus_message_iter_init(reply.get(), &top) ||
            dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_ARRAY) {
            return std::nullopt;
        }
        dbus_message_iter_recurse(&top, &array);
        while (dbus_message_iter_get_arg_type(&array) == DBUS_TYPE_DICT_ENTRY) {
            DBusMessageIter entry;
            dbus_message_iter_recurse(&array, &entry);
            const char* name = nullptr;
            const char* value = nullptr;
            dbus_message_iter_get_basic(&entry, &name);
            dbus_message_iter_next(&entry);
            dbus_message_iter_get_basic(&entry, &value);
            if (key == name) return std::string(value);
            dbus_message_iter_next(&array);
        }
        return std::nullopt;
    }

    std::optional<std::string> textOf(const std::string& path) const {
        return stringOf(bus_.call(application_, path, text, "GetText",
                                  [](DBusMessageIter* i) {
                                      appendInt(i, 0);
                                      appendInt(i, -1);
                                  })
                            .get());
    }
    std::optional<int> caretOf(const std::string& path) const {
        const Message reply = bus_.call(application_, path, "org.freedesktop.DBus.Properties",
                                        "Get", [](DBusMessageIter* i) {
                                            appendString(i, BusReader::text);
                                            appendString(i, "CaretOffset");
                                        });
        DBusMessageIter top, variant;
        if (!reply || !dbus_message_iter_init(reply.get(), &top) ||
            dbus_message_iter_get_arg_type(&top) != DBUS_TYPE_VARIANT) {
            return std::nullopt;
        }
        dbus_message_iter_recurse(&top, &variant);
        dbus_int32_t caret = 0;
        dbus_message_iter_get_basic(&variant, &caret);
        return caret;
    }
    std::optional<bool> insertText(const std::string& path, int at, const std::string& what) const {
        return booleanOf(bus_.call(application_, path, editable, "InsertText",
                                   [&](DBusMessageIter* i) {
                                       appendInt(i, at);
                                       appendString(i, what);
                                       appendInt(i, static_cast<dbus_int32_t>(what.size()));
                                   })
                             .get());
    }
    std::optional<bool> deleteText(const std::string& path, int from, int to) const {
        return booleanOf(bus_.call(application_, path, editable, "DeleteText",
                                   [&](DBusMessageIter* i) {
                                       appendInt(i, from);
                                       appendInt(i, to);
                                   })
                             .get());
    }
    std::optional<bool> setTextContents(const std::string& path, const std::string& what) const {
        return booleanOf(bus_.call(application_, path, editable, "SetTextContents",
                                   [&](DBusMessageIter* i) { appendString(i, what); })
                             .get());
    }
    std::optional<bool> setCaret(const std::string& path, int at) const {
        return booleanOf(bus_.call(application_, path, text, "SetCaretOffset",
                                   [&](DBusMessageIter* i) { appendInt(i, at); })
                             .get());
    }

    // The box of the character at `offset`, in window coordinates: x, y, width, height.
    std::optional<std::vector<int>> characterExtents(const std::string& path, int offset) const {
        const Message reply =
            bus_.call(application_, path, text, "GetCharacterExtents", [&](DBusMessageIter* i) {
                appendInt(i, offset);
                const dbus_uint32_t window = 1;
                dbus_message_iter_append_basic(i, DBUS_TYPE_UINT32, &window);
            });
        dbus_int32_t box[4] = {};
        if (!reply || !dbus_message_get_args(reply.get(), nullptr, DBUS_TYPE_INT32, &box[0],
                                             DBUS_TYPE_INT32, &box[1], DBUS_TYPE_INT32, &box[2],
                                             DBUS_TYPE_INT32, &box[3], DBUS_TYPE_INVALID)) {
            return std::nullopt;
        }
        return std::vector<int>(box, box + 4);
    }

    const BusConnection& bus() const { return bus_; }

private:
    BusConnection bus_;
    std::string application_;
};

// A reader that hears every key through the registry, as Orca does: a key listener of its
// own connection, registered as synchronous and able to consume keys (what a reader's own
// commands need), whose answers come from a thread of its own. `answer` runs on that thread
// for each key and says whether the reader consumes it; it may wait before it answers. The
// game hands its keys to the registry only once the registry told it that a reader listens,
// a while after `listen`: probe keys show when that is.
class KeyListenerReader final {
public:
    struct HeardKey {
        bool pressed = true;
        std::uint32_t symbol = 0;
        std::string text;
    };
    using Answer = std::function<bool(const HeardKey&)>;

    KeyListenerReader(const std::string& address, Answer answer)
        : bus_(address), answer_(std::move(answer)) {
        if (!bus_) return;
        static const DBusObjectPathVTable table{
            nullptr, &KeyListenerReader::handle, nullptr, nullptr, nullptr, nullptr};
        dbus_connection_register_object_path(bus_.get(), path, &table, this);
        serving_ = std::thread([this] {
            while (!stopping_ && dbus_connection_read_write_dispatch(bus_.get(), 20)) {
            }
        });
    }
    ~KeyListenerReader() {
        stopping_ = true;
        if (serving_.joinable()) serving_.join();
    }
    KeyListenerReader(const KeyListenerReader&) = delete;
    KeyListenerReader& operator=(const KeyListenerReader&) = delete;

    // Asks the registry for every key without modifiers, pressed and released; whether it
    // answered (the registry's answer itself says nothing: it is false when the listener
    // took). From the listener's own connection, whose name the registry calls back.
    bool listen() const {
        const Message reply = bus_.call(
            PrivateAccessibilityBus::registryName, "/org/a11y/atspi/registry/deviceeventcontroller",
            "org.a11y.atspi.DeviceEventController", "RegisterKeystrokeListener",
            [](DBusMessageIter* i) {
                const char* listener = path;
                dbus_message_iter_append_basic(i, DBUS_TYPE_OBJECT_PATH, &listener);
                DBusMessageIter keys;
                dbus_message_iter_open_container(i, DBUS_TYPE_ARRAY, "(iisi)", &keys);
                dbus_message_iter_close_container(i, &keys);
                const dbus_uint32_t mask = 0;
                dbus_message_iter_append_basic(i, DBUS_TYPE_UINT32, &mask);
                // Pressed and released, as a mask (what the registry reads, whatever its
                // introspection says).
                const dbus_uint32_t types = (1u << 0) | (1u << 1);
                dbus_message_iter_append_basic(i, DBUS_TYPE_UINT32, &types);
                // Synchronous, able to consume, not global.
                DBusMessageIter mode;
                dbus_message_iter_open_container(i, DBUS_TYPE_STRUCT, nullptr, &mode);
                for (const dbus_bool_t flag :
                     {dbus_bool_t{TRUE}, dbus_bool_t{TRUE}, dbus_bool_t{FALSE}}) {
                    dbus_message_iter_append_basic(&mode, DBUS_TYPE_BOOLEAN, &flag);
                }
                dbus_message_iter_close_container(i, &mode);
            });
        return reply != nullptr;
    }

    static constexpr const char* path = "/org/a11y/atspi/listeners/rf";
    // A key that only shows the listener hears keys (Shift_L); and how many it heard.
    static constexpr std::uint32_t probeSymbol = 0xffe1;
    int probesHeard() const { return probesHeard_; }

private:
    static DBusHandlerResult handle(DBusConnection* connection, DBusMessage* message, void* data) {
        if (!dbus_message_is_method_call(message, "org.a11y.atspi.DeviceEventListener",
                                         "NotifyEvent")) {
            return DBUS_HANDLER_RESULT_NOT_YET_HANDLED;
        }
        auto* self = static_cast<KeyListenerReader*>(data);
        HeardKey key;
        DBusMessageIter top, event;
        if (dbus_message_iter_init(message, &top) &&
            dbus_message_iter_get_arg_type(&top) == DBUS_TYPE_STRUCT) {
            dbus_message_iter_recurse(&top, &event);
            dbus_uint32_t type = 0;
            dbus_int32_t id = 0;
            dbus_message_iter_get_basic(&event, &type);
            dbus_message_iter_next(&event);
            dbus_message_iter_get_basic(&event, &id);
            for (int skip = 0; skip < 4; ++skip) dbus_message_iter_next(&event);
            const char* text = nullptr;
            if (dbus_message_iter_get_arg_type(&event) == DBUS_TYPE_STRING) {
                dbus_message_iter_get_basic(&event, &text);
            }
            key = {type == 0, static_cast<std::uint32_t>(id), text ? text : ""};
        }
        // A probe is answered at once and never consumed; the test's answer is for the rest.
        const bool probe = key.symbol == probeSymbol;
        if (probe) ++self->probesHeard_;
        const dbus_bool_t consumed = !probe && self->answer_(key) ? TRUE : FALSE;
        DBusMessage* reply = dbus_message_new_method_return(message);
        dbus_message_append_args(reply, DBUS_TYPE_BOOLEAN, &consumed, DBUS_TYPE_INVALID);
        dbus_connection_send(connection, reply, nullptr);
        dbus_message_unref(reply);
        return DBUS_HANDLER_RESULT_HANDLED;
    }

    BusConnection bus_;
    Answer answer_;
    std::atomic<int> probesHeard_ = 0;
    std::atomic<bool> stopping_ = false;
    std::thread serving_;
};

}  // namespace rf::access::testing_support
