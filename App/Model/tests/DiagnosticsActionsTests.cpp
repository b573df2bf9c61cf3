/*
 * Tests DiagnosticsActions against an account that keeps each upload's completion instead of
 * running it, so a test decides when an upload finishes and whether it fails. The fixture builds
 * the actions over a fresh temporary folder, an inline runner on a manual main queue, and sources
 * giving an empty report and that account. It records every field the actions announce, in order.
 * settle drains the queue until a pass runs nothing, which lets an export or a send reach the
 * steps it posts.
 */
#include "App/Model/DiagnosticsActions.hpp"

#include <gtest/gtest.h>

#include <stdexcept>

#include "App/Model/AccountService.hpp"
#include "App/Model/tests/AppModelTestSupport.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"

namespace rf {
namespace {

using ActionsField = DiagnosticsActions::Field;

// An account whose upload finishes only when the test says so.
class HeldUploadAccount final : public AccountService {
public:
    void start() override {}
    void stop() override {}
    void checkInSoon() override {}
    bool isOnline() const override { return true; }
    void uploadDiagnostics(const std::filesystem::path&, const std::string&, const std::string&,
                           UploadCompletion completion) override {
        // The completion is kept, not called; a test later calls held with a result or an
        // exception.
        held = std::move(completion);
    }
    UploadCompletion held;
};

class DiagnosticsActionsTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string pattern =
            (std::filesystem::temp_directory_path() / "rf-diagnostics-actions-XXXXXX").string();
        // mkdtemp rewrites the trailing XXXXXX in place, which is why the string's own writable
        // buffer is passed.
        folder = mkdtemp(pattern.data());
        actions = std::make_unique<DiagnosticsActions>(
            folder, runner,
            DiagnosticsActions::Sources{.report = [] { return DiagnosticsReport{}; },
                                        .account = [this] { return account; }});
        observing = actions->subscribe([this](ActionsField field) { heard.push_back(field); });
    }
    void TearDown() override {
        // The actions are destroyed before their folder is removed.
        actions.reset();
        std::filesystem::remove_all(folder);
    }
    void settle() {
        // A drained job may post further jobs, so draining repeats until a pass runs none.
        while (queue.drain() > 0) {
        }
    }

    MainQueue queue{[] { return 0.0; }};
    testing_support::InlineRunner runner{queue};
    std::shared_ptr<HeldUploadAccount> account = std::make_shared<HeldUploadAccount>();
    std::filesystem::path folder;
    std::vector<ActionsField> heard;
    std::unique_ptr<DiagnosticsActions> actions;
    Subscription observing;
};

TEST_F(DiagnosticsActionsTest, OneActionRunsAtATime) {
    int refused = 0;
    actions->exportLogs();
    // While the export is under way the send is refused: its callback runs at once, before any
    // settle.
    actions->sendSupportReport("it broke", "", [&] { ++refused; });
    EXPECT_EQ(refused, 1);
    EXPECT_FALSE(actions->isSendingSupport());
    settle();
    // The refused send never reached the account.
    EXPECT_FALSE(account->held);
    EXPECT_EQ(heard,
              (std::vector<ActionsField>{ActionsField::isExporting, ActionsField::exportedArchive,
                                         ActionsField::exportMessage, ActionsField::isExporting}));

    heard.clear();
    actions->sendSupportReport("it broke", "");
    settle();
    ASSERT_TRUE(account->held);
    EXPECT_TRUE(actions->isSendingSupport());
    // While the held upload is unfinished, an export is refused in turn.
    actions->exportLogs([&] { ++refused; });
    EXPECT_EQ(refused, 2);
    // Finishing the held upload with reference REF-7 and no exception ends the send and produces
    // the message checked below.
    account->held({"id-1", "REF-7", "now"}, nullptr);
    EXPECT_FALSE(actions->isSendingSupport());
    EXPECT_EQ(actions->supportMessage(), "Sent. Reference: REF-7");
    EXPECT_EQ(heard, (std::vector<ActionsField>{ActionsField::isSendingSupport,
                                                ActionsField::supportMessage,
                                                ActionsField::isSendingSupport}));
}

// The account outlives the app model: its upload may finish after the actions are gone.
TEST_F(DiagnosticsActionsTest, AnUploadFinishingAfterTheActionsAreGoneOnlyCallsDone) {
    int finished = 0;
    actions->sendSupportReport("it broke", "", [&] { ++finished; });
    settle();
    ASSERT_TRUE(account->held);
    heard.clear();
    // The actions are destroyed while their upload is still held by the account.
    actions.reset();
    // The late failing completion still runs the caller's done callback once and announces no
    // field.
    account->held({}, std::make_exception_ptr(std::runtime_error("no route")));
    EXPECT_EQ(finished, 1);
    EXPECT_TRUE(heard.empty());
}

}  // namespace
}  // namespace rf
