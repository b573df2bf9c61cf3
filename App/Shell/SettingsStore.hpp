#pragma once

// The player's stored preferences as a small key-value store of JSON values. The real one
// is a JSON file in the user's configuration folder; tests use the in-memory one.

#include <filesystem>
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

// One JSON object in a file, read once at creation and rewritten whole on every change,
// atomically (temporary file in the same folder, fsync, rename) with mode 0600. Keys this
// version does not know are kept. A file that is not a JSON object is moved aside to
// "<name>.bad" with one warning, and the defaults start empty.
class JsonFileSettingsStore final : public SettingsStore {
public:
    explicit JsonFileSettingsStore(std::filesystem::path file);

    // $XDG_CONFIG_HOME/rumblefield/settings.json, with ~/.config when the variable is unset,
    // empty or not absolute.
    static std::filesystem::path standardPath();

    std::optional<nlohmann::json> object(std::string_view key) const override;
    void set(std::string_view key, nlohmann::json value) override;
    void remove(std::string_view key) override;

    const std::filesystem::path& file() const { return file_; }

private:
    void write() const;

    std::filesystem::path file_;
    nlohmann::json values_ = nlohmann::json::object();
};

}  // namespace rf
