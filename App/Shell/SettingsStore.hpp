#pragma once

// The player's stored preferences as a small key-value store of JSON values. The real one
// is a JSON file in the user's configuration folder; tests use the in-memory one.

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace rf {

class SettingsStore {
public:
    virtual ~SettingsStore() = default;

    virtual std::optional<nlohmann::json> object(std::string_view key) const = 0;
    virtual void set(std::string_view key, nlohmann::json value) = 0;
    virtual void remove(std::string_view key) = 0;

    // The store's own Boolean reading: false when missing; numbers are true when not zero;
    // text is true when, after leading white space, signs and zeros, it starts with Y, T or a
    // digit 1 to 9, in either case.
    bool boolean(std::string_view key) const;
    // A whole number when the stored value is one (a number with no fraction, or a Boolean
    // as 0 or 1), none otherwise.
    std::optional<std::int64_t> integer(std::string_view key) const;
    // The stored value when it is text.
    std::optional<std::string> string(std::string_view key) const;
    // The stored value when it is a Boolean, or the number 0 or 1.
    std::optional<bool> strictBoolean(std::string_view key) const;
};

class InMemorySettingsStore final : public SettingsStore {
public:
    InMemorySettingsStore() = default;
    explicit InMemorySettingsStore(nlohmann::json values);

    std::optional<nlohmann::json> object(std::string_view key) const override;
    void set(std::string_view key, nlohmann::json value) override;
    void remove(std::string_view key) override;

    const nlohmann::json& values() const { return values_; }

private:
    nlohmann::json values_ = nlohmann::json::object();
};

// One JSON object in a file, read once at creation and rewritten whole after a change,
// atomically (temporary file in the same folder, fsync, rename) with mode 0600. Keys this
// version does not know are kept. A file that is not a JSON object is moved aside to
// "<name>.bad" with one warning, and the defaults start empty. A change is written at once,
// unless the file was written less than `writeInterval` ago: then it is written once that
// much time has passed, when the owner asks (`saveIfDue`, which the game's main loop asks
// each pass), or at the latest when the store goes. So a burst of changes (keys typed into the
// name, a screen reader's edits of it) costs two writes, not one each.
class JsonFileSettingsStore final : public SettingsStore {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    static constexpr std::chrono::seconds writeInterval{1};

    explicit JsonFileSettingsStore(std::filesystem::path file,
                                   Clock clock = std::chrono::steady_clock::now);
    // Writes what is not written yet.
    ~JsonFileSettingsStore() override;
    JsonFileSettingsStore(const JsonFileSettingsStore&) = delete;
    JsonFileSettingsStore& operator=(const JsonFileSettingsStore&) = delete;

    // $XDG_CONFIG_HOME/rumblefield/settings.json, with ~/.config when the variable is unset,
    // empty or not absolute.
    static std::filesystem::path standardPath();

    std::optional<nlohmann::json> object(std::string_view key) const override;
    void set(std::string_view key, nlohmann::json value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

    // Writes the changes not written yet once `writeInterval` has passed since the last write.
    void saveIfDue();

private:
    void changed();
    void write();

    std::filesystem::path file_;
    Clock clock_;
    nlohmann::json values_ = nlohmann::json::object();
    std::optional<std::chrono::steady_clock::time_point> writtenAt_;
    bool unsaved_ = false;
};

}  // namespace rf
