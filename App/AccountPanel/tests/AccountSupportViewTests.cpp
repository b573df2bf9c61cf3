// The sheet as the player uses it: opened from the settings panel of a real app model whose
// account model talks to a local HTTPS test service, driven through the menus' clicks, keys
// and typing.

#include <algorithm>
#include <functional>
#include <map>

#include "App/Accessibility/AccessibleTree.hpp"
#include "App/AccountPanel/tests/AccountSheetTestSupport.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"

namespace rf::panel {
namespace {

using menus::MenuKey;

using AccountSheetFlows = testing_support::AccountSheetHarness;

TEST_F(AccountSheetFlows, OpensFromTheSettingsPanelInTheGameWindowAndClosesWithEscapeOrDone) {
    startApp();
    const auto settingsBefore = menu->store.values();
    EXPECT_EQ(openSheet().anchor(), std::optional(hostWindow));
    EXPECT_TRUE(shows("Account & Support"));
    EXPECT_TRUE(shows("Sign-in is optional."));
    EXPECT_TRUE(ui().key(MenuKey::back));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_FALSE(ui().state().showsServices);
    EXPECT_NE(ui().layer("menu"), nullptr);

    openSheet();
    EXPECT_TRUE(click("sheet.done"));
    EXPECT_EQ(sheet(), nullptr);
    EXPECT_EQ(menu->store.values(), settingsBefore);
}

// In a window too short for the sheet, a screen reader is told only what the sheet's scroll
// brings into sight as showing, as a GTK widget in a scrolled window is, and the focus
// wherever it stands: the wheel takes the top out of sight and brings what is below in.
TEST_F(AccountSheetFlows, AReaderIsToldWhatTheSheetsScrollBringsIntoSight) {
    startApp(false);
    menu->size = {640, 240};
    openSheet();
    const float width = 640;
    const float height = 240;
    // Every element of the sheet's layer: SHOWING exactly where its rectangle meets the window
    // or where it holds the focus; by key, whether each element without children shows.
    const auto described = [&] {
        const access::Element window =
            access::describeWindow(ui(), {"Rumblefield", width, height, true, ""});
        const access::Element* sheet = access::findElement(window, "layer:sheet");
        EXPECT_NE(sheet, nullptr);
        std::map<std::string, bool> shown;
        const std::function<bool(const access::Element&)> check = [&](const access::Element& e) {
            bool focus = e.has(access::focused);
            for (const access::Element& child : e.children) focus = check(child) || focus;
            EXPECT_EQ(e.has(access::showing),
                      focus || access::showsIn(e.bounds, {0, 0, width, height}))
                << e.key;
            if (e.children.empty()) shown[e.key] = e.has(access::showing);
            return focus;
        };
        if (sheet != nullptr) check(*sheet);
        return shown;
    };
    const auto counted = [](const std::map<std::string, bool>& shown, bool showing) {
        return std::count_if(shown.begin(), shown.end(),
                             [&](const auto& element) { return element.second == showing; });
    };
    ASSERT_GT(ui().layer("sheet")->geometry.maxScroll, 0) << "the sheet fits";
    const auto atTheTop = described();
    EXPECT_GT(counted(atTheTop, false), 0) << "nothing out of sight below";
    // A hundred points down: the heading goes out of sight at the top, the last text comes in.
    ASSERT_TRUE(ui().scroll(100, 320, 120));
    const auto scrolled = described();
    EXPECT_GT(counted(scrolled, false), 0) << "nothing out of sight above";
    // What the wheel brought into sight showed not before, and the other way round.
    std::size_t broughtIn = 0;
    std::size_t takenOut = 0;
    for (const auto& [key, before] : atTheTop) {
        if (!scrolled.contains(key)) continue;
        broughtIn += !before && scrolled.at(key) ? 1 : 0;
        takenOut += before && !scrolled.at(key) ? 1 : 0;
    }
    EXPECT_GT(broughtIn, 0u);
    EXPECT_GT(takenOut, 0u);
}

TEST_F(AccountSheetFlows, WithoutAnAccountModelExportAndSharingStillWork) {
    startApp(false);
    openSheet();
    EXPECT_TRUE(shows("Account services are unavailable. You can continue to play offline."));
    EXPECT_EQ(control("account.signIn"), nullptr);
    EXPECT_EQ(control("support.send"), nullptr);

    ASSERT_TRUE(click("diagnostics.export"));
    EXPECT_TRUE(shows("Exporting\u2026"));
    for (int i = 0; i < 100 && menu->app->diagnostics().isExporting(); ++i) menu->queue.drain();
    refresh();
    ASSERT_TRUE(menu->app->diagnostics().exportedArchive())
        << menu->app->diagnostics().exportMessage().value_or("");
    EXPECT_TRUE(shows("Saved " + menu->app->diagnostics().exportedArchive()->filename().string()));
    ASSERT_TRUE(click("diagnostics.share"));
    EXPECT_EQ(sharing->shared, std::vector{*menu->app->diagnostics().exportedArchive()});

    // Another opening shows the last archive at once.
    ui().key(MenuKey::back);
    openSheet();
    EXPECT_NE(control("diagnostics.share"), nullptr);
}

TEST_F(AccountSheetFlows, OpeningChecksInAndThenRechecksTheCredential) {
    channel = DistributionChannel::appStore;
    store->hold(signedIn());
    int credentialChecks = 0;
    credentialState = [&](const std::string&,
                          std::function<void(BackendResult<AppleCredentialState>)> done) {
        ++credentialChecks;
        done(BackendResult<AppleCredentialState>(AppleCredentialState::authorized));
    };
    startApp();
    answerCheckIn("valid");
    goOnline();
    const std::size_t before = service.requests(checkInPath).size();
    const int checksBefore = credentialChecks;
    openSheet();
    ASSERT_TRUE(pump([&] { return credentialChecks == checksBefore + 1; }));
    EXPECT_EQ(service.requests(checkInPath).size(), before + 1);

    // A sheet closed before its check-in answers goes no further.
    ui().key(MenuKey::back);
    openSheet();
    ui().key(MenuKey::back);
    ASSERT_TRUE(pump([&] { return !model->isCheckingIn(); }));
    settle();
    EXPECT_EQ(credentialChecks, checksBefore + 1);
    EXPECT_EQ(service.requests(checkInPath).size(), before + 2);
}

TEST_F(AccountSheetFlows, SignOutLeavesTheSignedOutRows) {
    store->hold(signedIn());
    startApp();
    answerCheckIn("valid");
    service.answer("DELETE /api/v1/account/session", 200, "{}");
    goOnline();
    AccountSupportView& view = openSheet();
    EXPECT_TRUE(shows("Ann"));
    EXPECT_TRUE(shows("a@example.com"));
    EXPECT_EQ(control("account.signIn"), nullptr);
    ASSERT_NE(control("account.delete"), nullptr);
    EXPECT_TRUE(control("account.delete")->enabled);

    // The account model's changes redraw the sheet.
    EXPECT_FALSE(view.needsUpdate());
    model->setNotice(AccountModel::Notice{"Heads up", "Something happened."});
    EXPECT_TRUE(view.needsUpdate());
    EXPECT_EQ(ui().nextChange(), std::optional(0.0));
    refresh();
    EXPECT_TRUE(shows("Something happened."));

    ASSERT_TRUE(click("account.signOut"));
    EXPECT_FALSE(shows("Ann"));
    EXPECT_EQ(control("account.signOut"), nullptr);
    ASSERT_NE(control("account.signIn"), nullptr);
    ASSERT_TRUE(pump([&] { return !service.requests("/api/v1/account/session").empty(); }));
}

TEST_F(AccountSheetFlows, DeletionAsksFirstAndShowsTheOutcomeAsANotice) {
    store->hold(signedIn());
    startApp();
    answerCheckIn("valid");
    service.answer("DELETE /api/v1/account", 200, "{}");
    goOnline();
    AccountSupportView& view = openSheet();

    ASSERT_TRUE(click("account.delete"));
    ASSERT_NE(ui().layer("sheet.dialog"), nullptr);
    EXPECT_TRUE(shows("Delete your account?"));
    // The dialog is modal: it opens on its first action, the sheet's controls under it take
    // no input, and the keyboard walks only the dialog's actions.
    EXPECT_EQ(ui().focused(), std::optional<std::string>("dialog.cancel"));
    EXPECT_FALSE(click("account.signOut"));
    ui().key(MenuKey::next);
    EXPECT_EQ(ui().focused(), std::optional<std::string>("dialog.delete"));
    ui().key(MenuKey::next);
    EXPECT_EQ(ui().focused(), std::optional<std::string>("dialog.cancel"));
    // Escape leaves the dialog, not the sheet, sends nothing and gives the focus back to the
    // button that opened the dialog.
    EXPECT_TRUE(ui().key(MenuKey::back));
    EXPECT_EQ(ui().layer("sheet.dialog"), nullptr);
    EXPECT_EQ(ui().focused(), std::optional<std::string>("account.delete"));
    EXPECT_EQ(sheet(), &view);
    EXPECT_FALSE(view.state().confirmsDeletion);
    ASSERT_TRUE(click("account.delete"));
    ASSERT_TRUE(click("dialog.cancel"));
    EXPECT_EQ(ui().layer("sheet.dialog"), nullptr);
    EXPECT_TRUE(service.requests("/api/v1/account").empty());
    EXPECT_TRUE(model->isSignedIn());

    ASSERT_TRUE(click("account.delete"));
    ASSERT_TRUE(click("dialog.delete"));
    EXPECT_EQ(ui().layer("sheet.dialog"), nullptr);
    EXPECT_TRUE(shows("Working\u2026"));
    EXPECT_FALSE(control("account.signOut")->enabled);
    ASSERT_TRUE(pump([&] { return !model->isBusy(); }));
    settle();
    refresh();
    EXPECT_EQ(service.requests("/api/v1/account").size(), 1u);
    ASSERT_TRUE(model->notice());
    EXPECT_TRUE(shows(model->notice()->title));
    EXPECT_TRUE(shows(model->notice()->text));
    EXPECT_FALSE(shows("Ann"));
    ASSERT_TRUE(click("notice.dismiss"));
    EXPECT_FALSE(model->notice());
    EXPECT_EQ(control("notice.dismiss"), nullptr);
}

// Going offline disables "Delete Account" before the menus lay the sheet out again: the control
// they still hold as enabled must do nothing, whichever way it is chosen.
TEST_F(AccountSheetFlows, AControlDisabledSinceTheLastLayoutDoesNothing) {
    store->hold(signedIn());
    startApp();
    answerCheckIn("valid");
    goOnline();
    AccountSupportView& view = openSheet();
    ASSERT_TRUE(control("account.delete")->enabled);

    path->report(false);
    ASSERT_TRUE(queue.runUntil([&] { return !model->isOnline(); }));
    ASSERT_TRUE(control("account.delete")->enabled);  // as last laid out
    EXPECT_TRUE(ui().perform("account.delete"));
    EXPECT_FALSE(view.state().confirmsDeletion);
    EXPECT_FALSE(view.perform(SheetAction::askToDelete));
    EXPECT_FALSE(view.state().confirmsDeletion);
    refresh();
    EXPECT_EQ(ui().layer("sheet.dialog"), nullptr);
    EXPECT_FALSE(control("account.delete")->enabled);
    EXPECT_TRUE(model->isSignedIn());
}

// The dialog's own "Delete Account" has no offline state: the deletion finds out for itself
// that the service cannot be reached, sends nothing and says so.
TEST_F(AccountSheetFlows, ADeletionConfirmedAfterGoingOfflineSendsNothingAndSaysWhy) {
    store->hold(signedIn());
    startApp();
    answerCheckIn("valid");
    service.answer("DELETE /api/v1/account", 200, "{}");
    goOnline();
    openSheet();
    ASSERT_TRUE(click("account.delete"));

    path->report(false);
    ASSERT_TRUE(pump([&] { return !model->isOnline(); }));
    ASSERT_TRUE(click("dialog.delete"));
    ASSERT_TRUE(pump([&] { return !model->isBusy(); }));
    settle();
    refresh();
    EXPECT_TRUE(service.requests("/api/v1/account").empty());
    ASSERT_TRUE(model->notice());
    EXPECT_EQ(model->notice()->title, "Could Not Delete Account");
    EXPECT_EQ(model->notice()->text,
              "The service cannot be reached. You can continue to play offline.");
    EXPECT_TRUE(shows("Could Not Delete Account"));
    EXPECT_TRUE(model->isSignedIn());
}

TEST_F(AccountSheetFlows, SupportReportIsSentWithWhatWasTypedAndItsReference) {
    startApp();
    answerCheckIn("none");
    serveSupportUpload("R-77", 200);
    goOnline();
    AccountSupportView& view = openSheet();
    EXPECT_FALSE(control("support.send")->enabled);
    const std::string description = test::secret("The tank \u00E9tait stuck in a wall 0x7781");
    const std::string email = test::secret("player-7781@example.net");
    type("support.email", email);
    type("support.description", "  \n ");
    EXPECT_FALSE(control("support.send")->enabled);
    ui().key(MenuKey::back);
    openSheet();
    type("support.description", description);
    EXPECT_TRUE(sheet()->content().sections[1].rows[3].enabled);

    ASSERT_TRUE(click("support.send"));
    EXPECT_TRUE(shows("Sending\u2026"));
    EXPECT_FALSE(control("support.send")->enabled);
    EXPECT_FALSE(control("diagnostics.export")->enabled);
    ASSERT_TRUE(pump([&] { return !menu->app->diagnostics().isSendingSupport(); }));
    EXPECT_TRUE(shows("Sent. Reference: R-77"));
    EXPECT_TRUE(shows("Send to Support"));
    // The form keeps both texts; the service got them unchanged.
    EXPECT_EQ(sheet()->state().description, description);
    EXPECT_EQ(sheet()->state().email, email);
    const auto announced = service.requests("/api/v1/diagnostics");
    ASSERT_EQ(announced.size(), 1u);
    const auto body = nlohmann::json::parse(announced.front().body);
    EXPECT_EQ(body.at("description"), description);
    EXPECT_EQ(body.at("email"), email);
    (void)view;
}

// What the service says of the account and of an upload reaches the sheet (what it shows and
// what screen readers read of it) and the log only through the rule for received text: no
// control that turns or breaks a line, no escape sequence, and only as much as fits its place.
TEST_F(AccountSheetFlows, TheServicesNamesAndReferenceReachTheSheetAndTheLogCleaned) {
    store->hold(signedIn());
    startApp();
    const std::string sentName = "\u202EnimdA\r\nSECOND LINE" + std::string(500, 'N');
    const std::string sentEmail = "\u202Emoc.elpmaxe@a\n\tb";
    const std::string sentReference = "R-\x1B[2J\r\nFAKE LOG LINE\a";
    answerCheckIn(
        "valid",
        nlohmann::json{{"accountID", "ACCOUNT1-long-id"}, {"email", sentEmail}, {"name", sentName}}
            .dump());
    const std::string token = test::secret("upload-token-hostile-00000000000000000000000");
    service.on("POST /api/v1/diagnostics", [&](const test::ReceivedRequest&) {
        return test::AccountService::Answer{
            200, nlohmann::json{{"id", "d1"}, {"reference", sentReference}, {"uploadToken", token}}
                     .dump()};
    });
    // The archive's first answer is retried, which logs the reference too.
    int archiveAnswers = 0;
    service.on("PUT /api/v1/diagnostics/d1/archive", [&](const test::ReceivedRequest&) {
        if (archiveAnswers++ == 0) return test::AccountService::Answer{503, "{}"};
        return test::AccountService::Answer{
            200, nlohmann::json{{"id", "d1"}, {"reference", sentReference}, {"receivedAt", "now"}}
                     .dump()};
    });
    LogCapture capture;
    goOnline();
    openSheet();
    type("support.description", test::secret("the service sent odd texts 0x7783"));
    ASSERT_TRUE(click("support.send"));
    ASSERT_TRUE(pump([&] { return !menu->app->diagnostics().isSendingSupport(); }));
    EXPECT_EQ(archiveAnswers, 2);

    const std::string name = "nimdA SECOND LINE" + std::string(47, 'N');
    const std::string email = "moc.elpmaxe@a b";
    const std::string reference = "R-[2J FAKE LOG LINE";
    ASSERT_TRUE(model->account());
    EXPECT_EQ(model->account()->name, name);
    EXPECT_EQ(model->account()->email, email);
    EXPECT_TRUE(shows(name));
    EXPECT_TRUE(shows(email));
    EXPECT_TRUE(shows("Sent. Reference: " + reference));
    // Nothing the sheet shows or names for a screen reader holds what was sent as it was.
    const auto holdsRawText = [](const std::string& text) {
        return text.find_first_of("\r\n\t\x1B\a") != std::string::npos ||
               text.find("\u202E") != std::string::npos ||
               text.find(std::string(48, 'N')) != std::string::npos;
    };
    for (const auto& layer : ui().layers()) {
        menus::forEachNode(layer.root, [&](const menus::Node& node) {
            EXPECT_FALSE(holdsRawText(node.text)) << node.id;
            EXPECT_FALSE(holdsRawText(node.accessibilityLabel)) << node.id;
        });
    }
    const auto logged = [&](const std::string& line) {
        for (const LogEntry& entry : capture.entries()) {
            if (entry.message == line) return true;
        }
        return false;
    };
    EXPECT_TRUE(logged("Diagnostic archive received by the service: reference " + reference));
    EXPECT_TRUE(logged("Diagnostic archive " + reference + " upload failed; trying once more"));
    for (const LogEntry& entry : capture.entries()) {
        EXPECT_FALSE(holdsRawText(entry.message)) << entry.message;
    }
}

TEST_F(AccountSheetFlows, AFailedUploadSaysSoAndTheButtonComesBack) {
    startApp();
    answerCheckIn("none");
    serveSupportUpload("R-78", 500);
    goOnline();
    openSheet();
    type("support.description", test::secret("it crashed on round two 0x7782"));
    ASSERT_TRUE(click("support.send"));
    ASSERT_TRUE(pump([&] { return !menu->app->diagnostics().isSendingSupport(); }));
    EXPECT_TRUE(shows("Could not send the report. Try again when online, or export the logs."));
    EXPECT_TRUE(control("support.send")->enabled);
}

TEST_F(AccountSheetFlows, ReplyAddressOutlivesTheSheetAndTheDescriptionDoesNot) {
    startApp();
    openSheet();
    type("support.email", "me@example.com");
    EXPECT_EQ(menu->store.string(AccountSupportView::replyAddressKey), "me@example.com");
    ui().key(MenuKey::deleteBackward);
    EXPECT_EQ(menu->store.string(AccountSupportView::replyAddressKey), "me@example.co");
    type("support.description", "lag spikes");
    ui().key(MenuKey::back);
    AccountSupportView& again = openSheet();
    EXPECT_EQ(again.state().description, "");
    EXPECT_EQ(again.state().email, "me@example.co");

    // A new launch reads the stored address back.
    const nlohmann::json stored = menu->store.values();
    menu.reset();
    model.reset();
    startApp();
    for (const auto& [key, value] : stored.items()) menu->store.set(key, value);
    EXPECT_EQ(openSheet().state().email, "me@example.co");
}

TEST_F(AccountSheetFlows, TheDescriptionIsCutAtItsLimitOnlyBetweenCharacters) {
    startApp();
    openSheet();
    type("support.description", std::string(5000, 'a'));
    EXPECT_EQ(sheet()->state().description, std::string(4000, 'a'));
    // More typing at the limit changes nothing.
    ui().text("b");
    EXPECT_EQ(sheet()->state().description, std::string(4000, 'a'));

    ui().key(MenuKey::back);
    openSheet();
    // A character outside the basic plane across the limit is dropped whole; line breaks
    // stay in the description.
    type("support.description", std::string(3998, 'a'));
    ui().key(MenuKey::lineBreak);
    ui().text("\U0001F600");
    EXPECT_EQ(sheet()->state().description, std::string(3998, 'a') + "\n");
    ui().key(MenuKey::deleteBackward);
    ui().text("\r\n");
    EXPECT_EQ(sheet()->state().description, std::string(3998, 'a') + "\n");
    ui().key(MenuKey::deleteBackward);
    ui().text("\U0001F600z");
    EXPECT_EQ(sheet()->state().description, std::string(3998, 'a') + "\U0001F600");
    // Typed before the end, only what fits goes in, and the text after it stays.
    ui().key(MenuKey::home, {false, true});
    ui().text("xyz");
    EXPECT_EQ(sheet()->state().description, std::string(3998, 'a') + "\U0001F600");
    ui().key(MenuKey::deleteForward);
    ui().text("xyz");
    EXPECT_EQ(sheet()->state().description, "x" + std::string(3997, 'a') + "\U0001F600");
}

// One character far larger than the description's limit (a letter with half a million marks)
// keeps its bounded part, however it comes: typed, handed to the sheet, or set by a reader. The
// description's rule and its field's limit agree.
TEST_F(AccountSheetFlows, ADescriptionOfOneHugeCharacterKeepsItsBoundedPart) {
    std::string huge = "a";
    for (int i = 0; i < 524287; ++i) huge += "\u0301";
    std::string kept = "a";
    for (int i = 0; i < 30; ++i) kept += "\u0301";
    EXPECT_EQ(DiagnosticDescription::truncated(huge), kept);
    startApp();
    openSheet();
    type("support.description", huge);
    EXPECT_EQ(sheet()->state().description, kept);
    ui().replaceText("support.description", "x");
    ui().replaceText("support.description", huge);
    EXPECT_EQ(sheet()->state().description, kept);
    sheet()->edit(SheetField::description, "y" + huge);
    EXPECT_EQ(sheet()->state().description, "y" + kept);
}

// What the store holds for the reply address is read cut to its field's limit, each character
// of a bounded size: a stored value of any size opens the sheet.
TEST_F(AccountSheetFlows, AStoredReplyAddressIsReadCutToItsFieldsLimit) {
    std::string marks;
    for (int i = 0; i < 100000; ++i) marks += "\u0301";
    std::string kept;
    for (int i = 0; i < 30; ++i) kept += "\u0301";
    const struct {
        std::string stored;
        std::string read;
    } cases[] = {
        {std::string(1000000, 'm') + "@example.com", std::string(254, 'm')},
        {"me" + marks + "@example.com", "me" + kept + "@example.com"},
        {"me@example.com", "me@example.com"},
    };
    for (const auto& c : cases) {
        menu.reset();
        model.reset();
        startApp();
        menu->store.set(AccountSupportView::replyAddressKey, c.stored);
        EXPECT_EQ(openSheet().state().email, c.read);
        ui().key(MenuKey::back);
    }
}

// Every edit the description allows comes back whole: a paste cut at the limit, and
// everything deleted.
TEST_F(AccountSheetFlows, TheDescriptionsEditsAreUndoneAndRedoneWholeUpToItsLimit) {
    startApp();
    openSheet();
    type("support.description", "Lag ");
    ui().fields().setSharedTexts({[] { return std::string(5000, 'a'); }, [](const std::string&) {}},
                                 {});
    const auto description = [this] {
        refresh();
        return sheet()->state().description;
    };
    ui().key(MenuKey::paste, {false, true});
    const std::string full = "Lag " + std::string(3996, 'a');
    EXPECT_EQ(description(), full);
    ui().key(MenuKey::undo, {false, true});
    EXPECT_EQ(description(), "Lag ");
    ui().key(MenuKey::redo, {true, true});
    EXPECT_EQ(description(), full);
    ui().key(MenuKey::selectAll, {false, true});
    ui().key(MenuKey::deleteBackward);
    EXPECT_EQ(description(), "");
    ui().key(MenuKey::undo, {false, true});
    EXPECT_EQ(description(), full);
}

TEST_F(AccountSheetFlows, WebSignInHangsOnTheWindowTheSheetShowsIn) {
    startApp();
    serveWebSignInStart();
    service.answer(
        "POST /api/v1/auth/apple/complete", 200,
        R"({"account":{"accountID":"WEB-1","email":"w@example.com","name":"Web Player"},"appleUserID":"apple.web"})");
    answerCheckIn("valid");
    goOnline();

    // Without a window the browser cannot open: the generic failure notice.
    hostWindow = nullptr;
    openSheet();
    EXPECT_FALSE(sheet()->anchor());
    ASSERT_TRUE(click("account.signIn"));
    ASSERT_TRUE(pump([&] { return !model->isBusy(); }));
    EXPECT_FALSE(model->isSignedIn());
    EXPECT_TRUE(model->notice());
    ui().key(MenuKey::back);

    hostWindow = reinterpret_cast<BrowserSession::WindowAnchor>(0x5a);
    openSheet();
    ASSERT_TRUE(click("account.signIn"));
    EXPECT_TRUE(shows("Working\u2026"));
    EXPECT_FALSE(control("account.signIn")->enabled);
    ASSERT_TRUE(pump([&] { return !model->isBusy(); }));
    settle();
    refresh();
    EXPECT_TRUE(model->isSignedIn());
    EXPECT_TRUE(shows("Web Player"));
    EXPECT_EQ(browser.opened.size(), 2u);
    for (const auto& request : service.requests()) {
        if (request.path.find("/auth/apple/") == std::string::npos) continue;
        const auto body = nlohmann::json::parse(request.body);
        for (const auto& [key, value] : body.items()) {
            if (key != "deviceID") test::secret(value.get<std::string>());
        }
    }
}

TEST_F(AccountSheetFlows, AWebSignInWaitingForTheBrowserCanBeCancelled) {
    startApp();
    serveWebSignInStart();
    answerCheckIn("none");
    goOnline();
    browser.answer = test::FakeBrowser::Answer::staysOpen;
    openSheet();
    EXPECT_EQ(control("account.cancelSignIn"), nullptr);
    ASSERT_TRUE(click("account.signIn"));
    ASSERT_TRUE(pump([&] { return model->isWaitingForBrowser(); }));
    EXPECT_TRUE(shows("Working\u2026"));
    const menus::Node* cancel = control("account.cancelSignIn");
    ASSERT_NE(cancel, nullptr);
    EXPECT_TRUE(cancel->enabled);
    EXPECT_TRUE(shows("Cancel"));

    ASSERT_TRUE(click("account.cancelSignIn"));
    EXPECT_EQ(model->activity(), AccountModel::Activity::idle);
    EXPECT_FALSE(model->notice());
    EXPECT_FALSE(shows("Working\u2026"));
    EXPECT_EQ(control("account.cancelSignIn"), nullptr);
    EXPECT_TRUE(control("account.signIn")->enabled);
    EXPECT_NE(sheet(), nullptr);  // the sheet itself stays open
}

TEST_F(AccountSheetFlows, TheAnchorIsNoneUntilTheSheetIsPlacedInItsWindow) {
    startApp(false);
    bool dismissed = false;
    AccountSupportView view(*menu->app, sheetEnvironment(), [&] { dismissed = true; });
    EXPECT_FALSE(view.anchor());
    view.layers();
    EXPECT_EQ(view.anchor(), std::optional(hostWindow));
    EXPECT_TRUE(view.perform(SheetAction::done));
    EXPECT_TRUE(dismissed);
    // Controls that do not show cannot be chosen.
    EXPECT_FALSE(view.perform(SheetAction::confirmDeletion));
    EXPECT_FALSE(view.perform(SheetAction::signIn));
}

TEST(PresentationAnchorReader, ReportsEveryWindowAndNoneAtTheEnd) {
    std::vector<std::optional<BrowserSession::WindowAnchor>> reports;
    const PresentationAnchorReader reader([&](auto window) { reports.push_back(window); });
    auto* window = reinterpret_cast<BrowserSession::WindowAnchor>(0x10);
    reader.moveToWindow(window);
    reader.moveToWindow(window);
    reader.moveToWindow(nullptr);
    EXPECT_EQ(reports, (std::vector<std::optional<BrowserSession::WindowAnchor>>{window, window,
                                                                                 std::nullopt}));
}

TEST(ArchiveSharingURL, EncodesEveryByteThatCouldChangeWhatItNames) {
    EXPECT_EQ(fileURL("/tmp/Rumble field/#1?%/\u00E9-_.~"),
              "file:///tmp/Rumble%20field/%231%3F%25/%C3%A9-_.~");
    EXPECT_EQ(fileURL("/a/../b/./c"), "file:///b/c");
}

}  // namespace
}  // namespace rf::panel
