#pragma once

// The string values the diagnostics keep in the user defaults (the device tag's seed). The
// app's settings file implements this; tests use the in-memory one.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rf {

class UserDefaults {
public:
    virtual ~UserDefaults() = default;
    virtual std::optional<std::string> string(const std::string& key) const = 0;
    virtual void set(const std::string& key, const std::string& value) = 0;
};

class InMemoryUserDefaults final : public UserDefaults {
public:
    std::optional<std::string> string(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = values_.find(key);
        return found == values_.end() ? std::nullopt : std::optional(found->second);
    }
    void set(const std::string& key, const std::string& value) override {
        std::lock_guard lock(mutex_);
        values_[key] = value;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, std::string> values_;
};

}  // namespace rf
