#pragma once

// The diagnostics keep their few strings (the device tag's seed) in the same settings file
// as the player's settings.

#include <string>

#include "App/Shell/SettingsStore.hpp"
#include "TankDiagnostics/Core/UserDefaults.hpp"

namespace rf {

class SettingsStoreDefaults final : public UserDefaults {
public:
    // `store` must outlive this.
    explicit SettingsStoreDefaults(SettingsStore& store) : store_(store) {}

    std::optional<std::string> string(const std::string& key) const override {
        return store_.string(key);
    }
    void set(const std::string& key, const std::string& value) override { store_.set(key, value); }

private:
    SettingsStore& store_;
};

}  // namespace rf
