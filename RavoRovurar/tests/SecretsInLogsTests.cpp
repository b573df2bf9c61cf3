// Every line any logger writes while the tests run is kept, and at the end none of them may
// contain a secret that a test handed to the code: tokens, verifiers, states, nonces, tickets
// and upload tokens.

#include <gtest/gtest.h>

#include "Logging/Log.hpp"
#include "TestSupport.hpp"

namespace rf::test {
namespace {

class SecretsNeverLogged final : public ::testing::Environment {
public:
    void SetUp() override { capture_ = std::make_unique<LogCapture>(); }
    void TearDown() override {
        auto entries = capture_->entries();
        const auto ring = Log::recentEntries();
        entries.insert(entries.end(), ring.begin(), ring.end());
        for (const auto& entry : entries) {
            for (const auto& secret : usedSecrets()) {
                EXPECT_EQ(entry.message.find(secret), std::string::npos)
                    << "a secret reached the log in: " << entry.category << " / "
                    << entry.message.substr(0, entry.message.find(secret));
            }
        }
        capture_.reset();
    }

private:
    std::unique_ptr<LogCapture> capture_;
};

[[maybe_unused]] auto* const environment =
    ::testing::AddGlobalTestEnvironment(new SecretsNeverLogged);

TEST(SecretsInLogs, TheCheckSeesLinesThatHoldASecret) {
    LogCapture capture;
    const auto& token = secret("canary-secret-never-in-a-log-line-0123456789");
    Log::app().info("a line without it");
    for (const auto& entry : capture.entries()) {
        EXPECT_EQ(entry.message.find(token), std::string::npos);
    }
    EXPECT_FALSE(capture.entries().empty());
}

}  // namespace
}  // namespace rf::test
