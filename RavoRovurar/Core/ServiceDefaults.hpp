#pragma once

// The few user-defaults operations the account side needs: Booleans and data under a key.
// The app adapts its settings file to this; tests and tools use the in-memory store.

#include <map>
#include <mutex>
#include <optional>
#include <string>

namespace rf {

class ServiceDefaults {
public:
    virtual ~ServiceDefaults() = default;
    // False when absent.
    virtual bool boolean(const std::string& key) const = 0;
    virtual void setBoolean(const std::string& key, bool value) = 0;
    virtual void remove(const std::string& key) = 0;
    // The stored bytes, none when absent.
    virtual std::optional<std::string> data(const std::string& key) const = 0;
    virtual void setData(const std::string& key, const std::string& bytes) = 0;
};

class InMemoryServiceDefaults final : public ServiceDefaults {
public:
    bool boolean(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = booleans_.find(key);
        return found != booleans_.end() && found->second;
    }
    void setBoolean(const std::string& key, bool value) override {
        std::lock_guard lock(mutex_);
        data_.erase(key);
        booleans_[key] = value;
    }
    void remove(const std::string& key) override {
        std::lock_guard lock(mutex_);
        booleans_.erase(key);
        data_.erase(key);
    }
    std::optional<std::string> data(const std::string& key) const override {
        std::lock_guard lock(mutex_);
        const auto found = data_.find(key);
        return found == data_.end() ? std::nullopt : std::optional(found->second);
    }
    void setData(const std::string& key, const std::string& bytes) override {
        std::lock_guard lock(mutex_);
        booleans_.erase(key);
        data_[key] = bytes;
    }

private:
    mutable std::mutex mutex_;
    std::map<std::string, bool> booleans_;
    std::map<std::string, std::string> data_;
};

}  // namespace rf
