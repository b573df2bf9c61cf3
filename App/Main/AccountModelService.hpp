#pragma once

// The account model as the app model sees it, and what the account model needs of the app:
// its stored values in the settings file and timers on the main queue.

#include <memory>
#include <optional>
#include <string>

#include "App/Model/AccountService.hpp"
#include "App/Shell/MainQueue.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "RavoRovurar/Account/AccountModel.hpp"
#include "RavoRovurar/Core/ServiceDefaults.hpp"
#include "RavoRovurar/Platform/BrowserSession.hpp"

namespace rf {

class AccountModelService final : public AccountService {
public:
    explicit AccountModelService(std::shared_ptr<AccountModel> model) : model_(std::move(model)) {}

    void start() override { model_->start(); }
    void stop() override { model_->stop(); }
    void checkInSoon() override { model_->checkInSoon(); }
    bool isOnline() const override { return model_->isOnline(); }
    void uploadDiagnostics(const std::filesystem::path& archive, const std::string& description,
                           const std::string& email, UploadCompletion completion) override;

    const std::shared_ptr<AccountModel>& model() const { return model_; }

private:
    std::shared_ptr<AccountModel> model_;
};

// Booleans as JSON Booleans; bytes as base64 text, since the settings file is JSON.
class SettingsStoreServiceDefaults final : public ServiceDefaults {
public:
    // `store` must outlive this.
    explicit SettingsStoreServiceDefaults(SettingsStore& store) : store_(store) {}

    bool boolean(const std::string& key) const override { return store_.boolean(key); }
    void setBoolean(const std::string& key, bool value) override { store_.set(key, value); }
    void remove(const std::string& key) override { store_.remove(key); }
    // None when the value is absent, not text or not base64.
    std::optional<std::string> data(const std::string& key) const override;
    void setData(const std::string& key, const std::string& bytes) override;

    static std::string encodeBase64(const std::string& bytes);
    static std::optional<std::string> decodeBase64(const std::string& text);

private:
    SettingsStore& store_;
};

class MainQueueTimers final : public MainTimers {
public:
    // `queue` must outlive this.
    explicit MainQueueTimers(MainQueue& queue) : queue_(queue) {}

    std::uint64_t after(double seconds, std::function<void()> job) override {
        return queue_.postAfter(seconds, std::move(job));
    }
    void cancel(std::uint64_t timer) override { queue_.cancel(timer); }

private:
    MainQueue& queue_;
};

}  // namespace rf
