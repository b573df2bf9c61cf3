/*
 * Tests how the account service's defaults keep their values in a settings store, and how a
 * diagnostics upload goes through the account model to a loopback HTTP service. The first two
 * tests write and read through SettingsStoreServiceDefaults over an in-memory store and check the
 * JSON it leaves there. The fixture binds an httplib server on a free local port and runs it on
 * its own thread. It builds the model's environment over that server, with in-memory stores and a
 * main queue that the worker posts to. upload starts a call, then waits on and drains that queue
 * until the completion arrives.
 */
#include <gtest/gtest.h>
#include <httplib.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include "App/Main/AccountModelService.hpp"
#include "RavoRovurar/Core/BackendError.hpp"

namespace rf {
namespace {

TEST(SettingsStoreServiceDefaults, KeepsBytesAsBase64TextAndBooleansAsBooleans) {
    InMemorySettingsStore store;
    SettingsStoreServiceDefaults defaults(store);
    // Lengths zero to four cover every base64 padding case; the last is built with an explicit
    // length of six so its leading NUL byte and high bytes are kept.
    const std::string cases[] = {"", "f", "fo", "foo", "foob", std::string("\0\xff\x80 {}", 6)};
    for (const std::string& bytes : cases) {
        defaults.setData("k", bytes);
        ASSERT_TRUE(store.values().at("k").is_string());
        EXPECT_EQ(defaults.data("k"), bytes) << store.values().at("k");
    }
    defaults.setData("k", "foob");
    // Four bytes give one whole group, "Zm9v" for "foo", then "Yg==" for the single leftover byte
    // with two padding signs.
    EXPECT_EQ(store.values().at("k"), "Zm9vYg==");

    // A missing boolean reads as false, and remove takes the key out of the store itself.
    EXPECT_FALSE(defaults.boolean("flag"));
    defaults.setBoolean("flag", true);
    EXPECT_EQ(store.values().at("flag"), true);
    EXPECT_TRUE(defaults.boolean("flag"));
    defaults.remove("flag");
    EXPECT_FALSE(store.values().contains("flag"));
    EXPECT_FALSE(defaults.data("missing").has_value());
}

TEST(SettingsStoreServiceDefaults, DamagedDataReadsAsNone) {
    // In turn: a length that is not a multiple of four, a character outside the alphabet, padding
    // inside the text, data after padding, and two values that are not strings.
    const nlohmann::json damaged[] = {"Zm9", "Zm9v!A==", "Z=9v", "Zg=a", 42, true};
    for (const auto& value : damaged) {
        InMemorySettingsStore store(nlohmann::json{{"k", value}});
        EXPECT_FALSE(SettingsStoreServiceDefaults(store).data("k").has_value()) << value;
    }
}

// A plain-http loopback service that hands out an upload ticket and answers the archive.
class AccountModelServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        folder = std::filesystem::temp_directory_path() /
                 ("account-service-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        server.Post("/v1/diagnostics", [](const httplib::Request&, httplib::Response& response) {
            response.set_content(R"({"id":"d-1","reference":"REF-7","uploadToken":"u"})",
                                 "application/json");
        });
        server.Put("/v1/diagnostics/d-1/archive", [](const httplib::Request&,
                                                     httplib::Response& response) {
            response.set_content(R"({"id":"d-1","reference":"REF-7","receivedAt":"today"})",
                                 "application/json");
        });
        // Any free port on the loopback; the thread then serves until TearDown stops the server.
        const int port = server.bind_to_any_port("127.0.0.1");
        serverThread = std::thread([this] { server.listen_after_bind(); });

        AccountModel::Environment environment;
        environment.client = std::make_shared<BackendClient>(
            BackendConfiguration{*Url::parse("http://127.0.0.1:" + std::to_string(port) + "/"),
                                 "X-Rumblefield"},
            ClientIdentity{"com.vellard.Rumblefield", "1.0", "1", DistributionChannel::direct},
            [] { return true; }, [] { return SessionConfiguration::ephemeral(); });
        environment.store = std::make_shared<InMemoryAccountStore>();
        environment.defaults = std::make_shared<InMemoryServiceDefaults>();
        // Each job the worker hands back is posted to the shared queue, so it runs only when the
        // test drains that queue.
        environment.runner = std::make_shared<WorkerTaskRunner>(
            [queue = queue](TaskRunner::Job job) { queue->post(std::move(job)); });
        environment.timers = std::make_shared<MainQueueTimers>(*queue);
        environment.now = [] { return 0.0; };
        environment.device = DeviceDescription{"device", "model", "Linux 6.1", "en_US"};
        service = std::make_unique<AccountModelService>(AccountModel::create(environment));
    }
    void TearDown() override {
        service.reset();
        server.stop();
        serverThread.join();
        std::filesystem::remove_all(folder);
    }

    // The outcome of one upload, waiting for the worker's answer on the main queue.
    std::pair<DiagnosticReceipt, std::exception_ptr> upload(const std::filesystem::path& archive) {
        std::optional<std::pair<DiagnosticReceipt, std::exception_ptr>> outcome;
        service->uploadDiagnostics(archive, "it broke", "",
                                   [&](DiagnosticReceipt receipt, std::exception_ptr error) {
                                       outcome.emplace(std::move(receipt), error);
                                   });
        // Waits at most a second per pass, then runs what the worker posted; one of those jobs is
        // the completion that sets outcome.
        while (!outcome) {
            queue->wait(1.0);
            queue->drain();
        }
        return *outcome;
    }

    std::filesystem::path folder;
    httplib::Server server;
    std::thread serverThread;
    // Shared with the runner: a call's completion keeps the runner, and so its worker's last
    // post, after the test has its answer and the fixture goes.
    std::shared_ptr<MainQueue> queue = std::make_shared<MainQueue>();
    std::unique_ptr<AccountModelService> service;
};

TEST_F(AccountModelServiceTest, UploadGivesTheReceiptOrTheError) {
    const auto archive = folder / "report.zip";
    // Sixty-four bytes, so the file is large enough to be sent as an archive.
    std::ofstream(archive) << std::string(64, 'z');
    const auto [receipt, error] = upload(archive);
    EXPECT_EQ(error, nullptr);
    EXPECT_EQ(receipt, (DiagnosticReceipt{"d-1", "REF-7", "today"}));

    // An archive too small to be one is refused before anything is sent.
    const auto [none, refused] = upload(folder / "missing.zip");
    ASSERT_NE(refused, nullptr);
    EXPECT_EQ(none, DiagnosticReceipt{});
    // Rethrown to check the error's type: an exception of any other type fails the test.
    try {
        std::rethrow_exception(refused);
    } catch (const BackendError& backendError) {
        EXPECT_EQ(backendError, BackendError::status(413));
    } catch (...) {
        ADD_FAILURE() << "not a service error";
    }
}

}  // namespace
}  // namespace rf
