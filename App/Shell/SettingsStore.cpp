/*
 * Builds typed readers on top of each store's `object` lookup and provides two stores. The
 * in-memory store is a bare JSON object. The file store reads its file once in the constructor.
 * Each change goes through `changed`, which marks the store unsaved and calls `saveIfDue`; that
 * calls `write` only when the last write is at least `writeInterval` old. The destructor writes
 * anything still unsaved. `write` goes through a temporary file, fsync and rename.
 */
#include "App/Shell/SettingsStore.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "Logging/Log.hpp"

namespace rf {

namespace {

std::string keyString(std::string_view key) { return std::string(key); }

// Example: " +007" skips the space, sign and zeros and stops at '7', giving true; "-0" gives
// false, as does "NO" because it starts with 'N'.
bool textIsTrue(std::string_view text) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' ||
                               text[i] == '\r' || text[i] == '\f' || text[i] == '\v')) {
        ++i;
    }
    while (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    while (i < text.size() && text[i] == '0') ++i;
    // Nothing left after the skipping, as with "" or "000", means false.
    if (i == text.size()) return false;
    const char c = text[i];
    return c == 'Y' || c == 'y' || c == 'T' || c == 't' || (c >= '1' && c <= '9');
}

}  // namespace

bool SettingsStore::boolean(std::string_view key) const {
    const auto value = object(key);
    if (!value) return false;
    if (value->is_boolean()) return value->get<bool>();
    // Unsigned is checked before signed because a JSON unsigned number also passes the integer
    // test.
    if (value->is_number_unsigned()) return value->get<std::uint64_t>() != 0;
    if (value->is_number_integer()) return value->get<std::int64_t>() != 0;
    if (value->is_number_float()) return value->get<double>() != 0.0;
    if (value->is_string()) return textIsTrue(value->get_ref<const std::string&>());
    return false;
}

std::optional<std::int64_t> SettingsStore::integer(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    // JSON's integer test is also true for unsigned values, so those are read first.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        // Example: 18446744073709551615 exceeds INT64_MAX, so the result is none rather than a
        // wrapped negative.
        if (v > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // Only an exact whole number converts; 2^63 itself does not fit.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9223372036854775808.0 ||
            d >= 9223372036854775808.0) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> SettingsStore::string(std::string_view key) const {
    const auto value = object(key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<bool> SettingsStore::strictBoolean(std::string_view key) const {
    const auto value = object(key);
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) {
        // Integer values convert to double here, so 1 and 1.0 both read as true, while 2 or the
        // text "1" gives none.
        const double d = value->get<double>();
        if (d == 0.0) return false;
        if (d == 1.0) return true;
    }
    return std::nullopt;
}

InMemorySettingsStore::InMemorySettingsStore(nlohmann::json values)
    : values_(values.is_object() ? std::move(values) : nlohmann::json::object()) {}

std::optional<nlohmann::json> InMemorySettingsStore::object(std::string_view key) const {
    const auto it = values_.find(keyString(key));
    if (it == values_.end()) return std::nullopt;
    return *it;
}

void InMemorySettingsStore::set(std::string_view key, nlohmann::json value) {
    values_[keyString(key)] = std::move(value);
}

void InMemorySettingsStore::remove(std::string_view key) { values_.erase(keyString(key)); }

std::filesystem::path JsonFileSettingsStore::standardPath() {
    std::filesystem::path base;
    // A set but empty variable counts as unset.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config && *config) {
        base = config;
    }
    // A relative XDG path is ignored. With HOME unset or empty, the base becomes "/.config".
    if (base.empty() || !base.is_absolute()) {
        const char* home = std::getenv("HOME");
        base = std::filesystem::path(home && *home ? home : "/") / ".config";
    }
    return base / "rumblefield" / "settings.json";
}

JsonFileSettingsStore::JsonFileSettingsStore(std::filesystem::path file, Clock clock)
    : file_(std::move(file)), clock_(std::move(clock)) {
    std::ifstream in(file_, std::ios::binary);
    // With no readable file, `values_` stays empty and nothing is written until a change.
    if (!in) return;  // no settings yet
    std::stringstream text;
    text << in.rdbuf();
    in.close();
    // Parsing without exceptions yields a discarded value on malformed text, which fails the
    // object test below.
    auto parsed = nlohmann::json::parse(text.str(), nullptr, /*allow_exceptions=*/false);
    if (parsed.is_object()) {
        values_ = std::move(parsed);
        return;
    }
    // Never overwrite what the player had without keeping a copy to recover from.
    auto bad = file_;
    bad += ".bad";
    std::error_code error;
    // Example: "settings.json" becomes "settings.json.bad". A rename error is ignored and the
    // notice is still logged.
    std::filesystem::rename(file_, bad, error);
    Log::app().notice(
        "The settings file could not be read; it was kept as {} and defaults are used",
        bad.filename().string());
}

std::optional<nlohmann::json> JsonFileSettingsStore::object(std::string_view key) const {
    const auto it = values_.find(keyString(key));
    if (it == values_.end()) return std::nullopt;
    return *it;
}

JsonFileSettingsStore::~JsonFileSettingsStore() {
    if (unsaved_) write();
}

void JsonFileSettingsStore::set(std::string_view key, nlohmann::json value) {
    // Every `set` counts as a change, even one that stores an equal value.
    values_[keyString(key)] = std::move(value);
    changed();
}

void JsonFileSettingsStore::remove(std::string_view key) {
    // Removing a key that is not there writes nothing.
    if (values_.erase(keyString(key)) > 0) changed();
}

void JsonFileSettingsStore::changed() {
    unsaved_ = true;
    saveIfDue();
}

void JsonFileSettingsStore::saveIfDue() {
    // Example: after a write at t=0, a set at t=0.3 only marks the store unsaved, and a
    // `saveIfDue` at t=1.0 writes it. The first change writes at once because `writtenAt_` is
    // empty.
    if (unsaved_ && (!writtenAt_ || clock_() - *writtenAt_ >= writeInterval)) write();
}

void JsonFileSettingsStore::write() {
    // Both are updated before the attempt, so a failed write still clears `unsaved_` and restarts
    // the interval.
    unsaved_ = false;
    writtenAt_ = clock_();
    const auto folder = file_.parent_path();
    std::error_code error;
    if (!folder.empty() && !std::filesystem::exists(folder, error)) {
        std::filesystem::create_directories(folder, error);
        // The folders are created together with any missing parents, but only the last folder is
        // set to owner-only.
        if (!error) ::chmod(folder.c_str(), 0700);
    }
    const std::string text = values_.dump(2) + "\n";
    auto temporary = file_;
    temporary += ".tmp";
    // O_TRUNC discards whatever an earlier temporary file held.
    const int fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = fd >= 0;
    if (ok) {
        ::fchmod(fd, 0600);
        std::size_t written = 0;
        while (ok && written < text.size()) {
            const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
            // A write of zero bytes or any error other than EINTR ends the loop as a failure.
            if (n < 0 && errno == EINTR) continue;
            ok = n > 0;
            if (ok) written += static_cast<std::size_t>(n);
        }
        // The calls come before `&& ok`, so fsync and close always run. Syncing before the rename
        // keeps the renamed file from exposing unflushed data.
        ok = ::fsync(fd) == 0 && ok;
        ok = ::close(fd) == 0 && ok;
    }
    // rename replaces the old file in one step, so a reader sees either the old or the new
    // contents.
    if (ok) ok = ::rename(temporary.c_str(), file_.c_str()) == 0;
    if (!ok) {
        // errno is read before `unlink`, which may change it.
        const int code = errno;
        ::unlink(temporary.c_str());
        Log::app().error("Settings could not be saved: {}",
                         Log::describe(std::system_error(code, std::generic_category())));
    }
}

}  // namespace rf
