// What a network match leaves in the crash reports' trail, and the report of a match that
// could not be hosted.

#include <gtest/gtest.h>

#include "SessionTestSupport.hpp"
#include "TankDiagnostics/Core/UserDefaults.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

namespace rf {
namespace {

using namespace testing_support;

// What the crash reporter passed on, shared between the fixture and the client it makes, so the
// fixture can still read it after the reporter has taken ownership of that client.
struct Trail {
    std::vector<CrashReportBreadcrumb> breadcrumbs;
    std::vector<CrashReportEventScope> errors;
};

// A crash report client that keeps every breadcrumb and, for each captured error, the scope the
// reporter's callback filled in; every other call does nothing.
class TrailClient final : public CrashReportClient {
public:
    explicit TrailClient(std::shared_ptr<Trail> trail) : trail_(std::move(trail)) {}
    void start(const CrashReportOptions&) override {}
    void setTag(const std::string&, const std::string&) override {}
    void setEnvironment(const std::string&) override {}
    void addBreadcrumb(const CrashReportBreadcrumb& breadcrumb) override {
        trail_->breadcrumbs.push_back(breadcrumb);
    }
    void captureError(const CrashReportError&, const CrashReportScopeCallback& configure) override {
        // The reporter's callback fills a fresh scope, so its extras, such as "operation", can be
        // read back from the trail.
        CrashReportEventScope scope;
        configure(scope);
        trail_->errors.push_back(scope);
    }
    void captureMessage(const std::string&, const CrashReportScopeCallback&) override {}
    bool lastRunCrashed() const override { return false; }
    void flush(double) override {}

private:
    std::shared_ptr<Trail> trail_;
};

class Breadcrumbs : public ::testing::Test {
protected:
    // The reporter is reset first so that a reporter started by an earlier test, with its own
    // client, is not the one these breadcrumbs go to.
    void SetUp() override {
        CrashReporter::resetForTesting();
        CrashReporter::Platform platform;
        // Work posted to the main thread is dropped and never run.
        platform.postToMain = [](std::function<void()>) {};
        // Each client the reporter makes writes into this fixture's `trail`.
        platform.makeClient = [this](const CrashReporter::Platform&) {
            return std::make_unique<TrailClient>(trail);
        };
        CrashReporter::start(CrashReporterConfiguration(
                                 "https://0123456789abcdef0123456789abcdef@127.0.0.1:9/1",
                                 CrashReporterConfiguration::Environment::development, AppBundle{},
                                 std::string("0123456789abcdef"), false, defaults),
                             platform);
        // A reporter that did not start would record nothing, and every expectation below would
        // fail for that reason alone.
        ASSERT_TRUE(CrashReporter::isStarted());
    }
    // Reset again so the next test starts from a reporter that has not been started.
    void TearDown() override { CrashReporter::resetForTesting(); }

    // "category/message key=value ..." of the network breadcrumbs, in order.
    std::vector<std::string> networkTrail() const {
        std::vector<std::string> lines;
        // Only the "network" category is kept; each data pair is appended as " key=value" in the
        // order `crumb.data` yields it, e.g. "player joined" with tank 2 gives "player joined
        // tank=2".
        for (const auto& crumb : trail->breadcrumbs) {
            if (crumb.category != "network") continue;
            std::string line = crumb.message;
            for (const auto& [key, value] : crumb.data) line += " " + key + "=" + value;
            lines.push_back(line);
        }
        return lines;
    }

    InMemoryUserDefaults defaults;
    std::shared_ptr<Trail> trail = std::make_shared<Trail>();
    TestClock clock;
    std::shared_ptr<MemoryNetwork> network = MemoryNetwork::make(2, {});
};

TEST_F(Breadcrumbs, ANetworkMatchFromHostingToLeaving) {
    // Both sessions report to the one reporter, so their breadcrumbs interleave in a single trail.
    SessionFixture host(clock, network);
    SessionFixture guest(clock, network);
    GameSession::Config config = botMatch(1);
    config.share = true;
    config.autoAccept = true;
    config.playerName = "HOST";
    host.session->start(config);
    guest.session->join(SessionEndpoint::memory("HOST"), "GUEST");
    // At most 120 frames for the automatic admission to reach the guest.
    for (int i = 0; i < 120 && !guest.session->hasMatch(); ++i) {
        runFrame(clock, network.get(), {host.session.get(), guest.session.get()});
    }
    ASSERT_TRUE(guest.session->hasMatch());
    guest.session->end();
    // Runs at most 60 frames while the host still holds three tanks, giving the guest's departure
    // time to reach the host before it stops.
    for (int i = 0; i < 60 && host.session->world().tanks.size() == 3; ++i) {
        runFrame(clock, network.get(), {host.session.get(), guest.session.get()});
    }
    host.session->end();
    EXPECT_EQ(networkTrail(),
              (std::vector<std::string>{"hosting started port=any", "joining endpointKind=memory",
                                        "player joined tank=2", "joined tank=2", "left",
                                        "player left tank=2", "hosting stopped"}));
}

// No player slots makes hosting fail: the session falls back to a local match, one error is
// captured, and no network breadcrumb is left.
TEST_F(Breadcrumbs, AMatchThatCannotBeHostedIsReported) {
    SessionFixture host(clock, network);
    GameSession::Config config = botMatch(1);
    config.share = true;
    config.port = 4242;
    config.maxPlayers = 0;
    host.session->start(config);
    EXPECT_TRUE(host.session->role().isLocal());
    ASSERT_EQ(trail->errors.size(), 1u);
    EXPECT_EQ(trail->errors[0].extras.at("operation"), "startHosting");
    EXPECT_TRUE(networkTrail().empty());
}

}  // namespace
}  // namespace rf
