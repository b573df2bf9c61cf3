// What the sheet shows in every state of the app model and the account model, as plain data.

#include <gtest/gtest.h>

#include "App/AccountPanel/AccountSupportContent.hpp"

namespace rf::panel {
namespace {

using Kind = SheetRow::Kind;

AccountSnapshot onlineNoAccount() {
    AccountSnapshot a;
    a.isOnline = true;
    a.shortDeviceID = "DEVICEID";
    return a;
}

StoredAccount contentAccount(std::string token = "token", std::string name = "Ann Example",
                             std::string email = "ann@example.com") {
    return StoredAccount{"acc-1", std::move(token), "apple.1", std::move(email), std::move(name)};
}

// Each row as "kind:text", with "(off)" for a disabled control and "(!)" for a destructive one.
std::vector<std::string> rowsOf(const SheetSection& section) {
    std::vector<std::string> rows;
    for (const auto& row : section.rows) {
        std::string kind = row.kind == Kind::text     ? "text"
                           : row.kind == Kind::button ? "button"
                           : row.kind == Kind::field  ? "field"
                                                      : "progress";
        std::string line = kind + ":" + row.text;
        if (!row.enabled) line += " (off)";
        if (row.destructive) line += " (!)";
        rows.push_back(line);
    }
    return rows;
}

std::vector<std::string> headersOf(const SheetContent& content) {
    std::vector<std::string> headers;
    for (const auto& section : content.sections) headers.push_back(section.header);
    return headers;
}

TEST(AccountSupportContent, WithoutAnAccountModelTheFormHoldsThreeSections) {
    const SheetContent content = describeSheet({}, std::nullopt, {}, "CRASH.");
    EXPECT_EQ(content.title, "Account & Support");
    EXPECT_EQ(content.done.text, "Done");
    ASSERT_EQ(content.sections.size(), 3u);
    EXPECT_EQ(headersOf(content), (std::vector<std::string>{"", "Diagnostics", ""}));
    EXPECT_EQ(rowsOf(content.sections[0]),
              (std::vector<std::string>{
                  "text:Account services are unavailable. You can continue to play offline."}));
    EXPECT_EQ(rowsOf(content.sections[1]), (std::vector<std::string>{"button:Export Logs"}));
    EXPECT_EQ(rowsOf(content.sections[2]),
              (std::vector<std::string>{
                  "text:Play works offline. Local network games do not use this service.",
                  "text:When online, the app sends a device identifier, model, OS, app version, "
                  "and locale. The service records an approximate location from the connection.",
                  "text:Logs are sent to support only when you choose Send to Support. CRASH."}));
    for (const auto& row : content.sections[2].rows) EXPECT_EQ(row.font, TextRole::footnote);
    EXPECT_FALSE(content.dialog);
}

TEST(AccountSupportContent, AccountSectionInEveryState) {
    const auto offline = [](AccountSnapshot a) {
        a.isOnline = false;
        return a;
    };
    const auto busy = [](AccountSnapshot a) {
        a.isBusy = true;
        return a;
    };
    const auto waiting = [](AccountSnapshot a) {
        a.waitsForBrowser = true;
        return a;
    };
    const auto with = [](AccountSnapshot a, std::optional<StoredAccount> account) {
        a.account = std::move(account);
        return a;
    };
    const auto unconfigured = [](AccountSnapshot a, bool direct) {
        a.status = ServiceStatus{std::nullopt, std::nullopt, false, true};
        a.isDirectDistribution = direct;
        return a;
    };
    const std::string opt = "text:Sign-in is optional.";
    const std::string signIn = "button:Sign in with Apple";
    const std::string signOut = "button:Sign Out";
    const std::string del = "button:Delete Account (!)";
    const std::string working = "progress:Working\u2026";
    const std::vector<std::pair<std::string, std::pair<AccountSnapshot, std::vector<std::string>>>>
        cases = {
            {"signed out, online", {onlineNoAccount(), {opt, signIn}}},
            {"signed out, offline",
             {offline(onlineNoAccount()),
              {opt, "text:Offline. You can keep playing.", signIn + " (off)"}}},
            {"signing in", {busy(onlineNoAccount()), {opt, signIn + " (off)", working}}},
            {"signing in, the browser open",
             {waiting(busy(onlineNoAccount())),
              {opt, signIn + " (off)", working, "button:Cancel"}}},
            {"signed in",
             {with(onlineNoAccount(), contentAccount()),
              {opt, "text:Ann Example", "text:ann@example.com", signOut, del}}},
            {"signed in, offline",
             {offline(with(onlineNoAccount(), contentAccount())),
              {opt, "text:Ann Example", "text:ann@example.com",
               "text:Offline. Your saved account remains on this device.", signOut,
               "button:Delete Account (off) (!)"}}},
            {"signed in, deleting",
             {busy(with(onlineNoAccount(), contentAccount())),
              {opt, "text:Ann Example", "text:ann@example.com", signOut + " (off)",
               "button:Delete Account (off) (!)", working}}},
            {"needs sign-in again",
             {with(onlineNoAccount(), contentAccount("")),
              {opt, "text:Ann Example", "text:ann@example.com",
               "text:Sign in again to use account services.", signIn, signOut}}},
            {"needs sign-in again, offline",
             {offline(with(onlineNoAccount(), contentAccount(""))),
              {opt, "text:Ann Example", "text:ann@example.com",
               "text:Sign in again to use account services.",
               "text:Offline. Your saved account remains on this device.", signIn + " (off)",
               signOut}}},
            {"no name, no e-mail",
             {with(onlineNoAccount(), contentAccount("token", "", "")), {opt, signOut, del}}},
            {"direct build, sign-in not configured",
             {unconfigured(onlineNoAccount(), true),
              {opt, "text:Apple sign-in is not available for this build yet.", signIn + " (off)"}}},
            {"other channel, sign-in not configured",
             {unconfigured(onlineNoAccount(), false),
              {opt, "text:Apple sign-in is not available for this build yet.", signIn}}},
            {"other channel, offline",
             {offline(unconfigured(onlineNoAccount(), false)),
              {opt, "text:Offline. You can keep playing.",
               "text:Apple sign-in is not available for this build yet.", signIn + " (off)"}}},
        };
    for (const auto& [name, c] : cases) {
        const SheetContent content = describeSheet({}, c.first, {}, "CRASH.");
        ASSERT_EQ(headersOf(content),
                  (std::vector<std::string>{"Account", "Support", "Diagnostics", ""}))
            << name;
        EXPECT_EQ(rowsOf(content.sections[0]), c.second) << name;
    }
    // The offline texts are in the secondary style.
    const SheetContent content = describeSheet({}, offline(onlineNoAccount()), {}, "");
    EXPECT_TRUE(content.sections[0].rows[1].secondary);
}

TEST(AccountSupportContent, SupportFormFollowsTheDescriptionTheFlagsAndTheStatus) {
    const std::string send = "button:Send to Support";
    struct Case {
        std::string name;
        AppSnapshot app;
        bool online;
        std::string description;
        std::vector<std::string> rows;
    };
    const std::string field1 = "field:What happened?";
    const std::string field2 = "field:Reply email (optional)";
    const std::string sent =
        "text:Send a description and a ZIP with logs, device details, game settings, and recent "
        "performance data.";
    const std::string device = "text:Device: DEVICEID";
    AppSnapshot uploading;
    uploading.isSendingSupport = true;
    AppSnapshot failed;
    failed.supportMessage = "Could not send the report. Try again when online, or export the logs.";
    AppSnapshot succeeded;
    succeeded.supportMessage = "Sent. Reference: R-42";
    AppSnapshot exporting;
    exporting.isExporting = true;
    const std::vector<Case> cases = {
        {"empty description", {}, true, "", {field1, field2, sent, send + " (off)", device}},
        {"only spaces and line breaks",
         {},
         true,
         " \n\t\u2028 \r\n",
         {field1, field2, sent, send + " (off)", device}},
        {"one visible character", {}, true, "  x\n", {field1, field2, sent, send, device}},
        {"offline", {}, false, "broken", {field1, field2, sent, send + " (off)", device}},
        {"exporting", exporting, true, "broken", {field1, field2, sent, send + " (off)", device}},
        {"uploading",
         uploading,
         true,
         "broken",
         {field1, field2, sent, "button:Sending\u2026 (off)", device}},
        {"upload failed",
         failed,
         true,
         "broken",
         {field1, field2, sent, send,
          "text:Could not send the report. Try again when online, or export the logs.", device}},
        {"sent",
         succeeded,
         true,
         "broken",
         {field1, field2, sent, send, "text:Sent. Reference: R-42", device}},
    };
    for (const auto& c : cases) {
        AccountSnapshot account = onlineNoAccount();
        account.isOnline = c.online;
        SheetState state;
        state.description = c.description;
        state.email = "me@example.com";
        const SheetContent content = describeSheet(c.app, account, state, "");
        EXPECT_EQ(rowsOf(content.sections[1]), c.rows) << c.name;
        EXPECT_EQ(content.sections[1].rows[0].value, c.description) << c.name;
        EXPECT_EQ(content.sections[1].rows[1].value, "me@example.com") << c.name;
        EXPECT_TRUE(content.sections[1].rows.back().secondary) << c.name;
        EXPECT_EQ(content.sections[1].rows.back().font, TextRole::footnote) << c.name;
    }

    AccountSnapshot disabled = onlineNoAccount();
    disabled.status = ServiceStatus{std::nullopt, std::nullopt, true, false};
    EXPECT_EQ(rowsOf(describeSheet({}, disabled, {}, "").sections[1]),
              (std::vector<std::string>{
                  "text:Support uploads are unavailable. You can still export logs.", device}));
}

TEST(AccountSupportContent, DiagnosticsSectionFollowsTheExport) {
    AppSnapshot exporting;
    exporting.isExporting = true;
    AppSnapshot sending;
    sending.isSendingSupport = true;
    AppSnapshot saved;
    saved.exportedArchive = "/tmp/x/Rumblefield-Diagnostics.zip";
    saved.exportMessage = "Saved Rumblefield-Diagnostics.zip";
    AppSnapshot failedAfterSaved = saved;
    failedAfterSaved.exportMessage = "Export failed: rf::DiagnosticsError";
    const std::vector<std::pair<AppSnapshot, std::vector<std::string>>> cases = {
        {{}, {"button:Export Logs"}},
        {exporting, {"button:Exporting\u2026 (off)"}},
        {sending, {"button:Export Logs (off)"}},
        {saved,
         {"button:Export Logs", "button:Share Logs", "text:Saved Rumblefield-Diagnostics.zip"}},
        {failedAfterSaved,
         {"button:Export Logs", "button:Share Logs", "text:Export failed: rf::DiagnosticsError"}},
    };
    for (const auto& [app, rows] : cases) {
        for (const auto& account :
             {std::optional<AccountSnapshot>{}, std::optional(onlineNoAccount())}) {
            const SheetContent content = describeSheet(app, account, {}, "");
            const SheetSection& diagnostics = content.sections[content.sections.size() - 2];
            EXPECT_EQ(diagnostics.header, "Diagnostics");
            EXPECT_EQ(rowsOf(diagnostics), rows);
        }
    }
    EXPECT_EQ(describeSheet(saved, std::nullopt, {}, "").sections[1].rows[2].font,
              TextRole::footnote);
}

TEST(AccountSupportContent, NoticeComesAfterSupportAndBeforeDiagnostics) {
    AccountSnapshot account = onlineNoAccount();
    account.notice = AccountModel::Notice{"Account Deleted", "Your account was deleted."};
    const SheetContent content = describeSheet({}, account, {}, "");
    EXPECT_EQ(headersOf(content), (std::vector<std::string>{"Account", "Support", "Account Deleted",
                                                            "Diagnostics", ""}));
    EXPECT_EQ(
        rowsOf(content.sections[2]),
        (std::vector<std::string>{"text:Your account was deleted.", "button:Dismiss Message"}));
}

TEST(AccountSupportContent, DeletionDialogShowsWhileConfirming) {
    SheetState state;
    state.confirmsDeletion = true;
    const SheetContent content =
        describeSheet({},
                      AccountSnapshot{std::nullopt, contentAccount(), true, false, true,
                                      std::nullopt, "DEVICEID"},
                      state, "");
    ASSERT_TRUE(content.dialog);
    EXPECT_EQ(content.dialog->title, "Delete your account?");
    EXPECT_EQ(content.dialog->message,
              "This removes your account and signs out your devices. Support submissions remain "
              "until their retention period ends.");
    ASSERT_EQ(content.dialog->actions.size(), 2u);
    EXPECT_EQ(content.dialog->actions[0].action, SheetAction::cancelDeletion);
    EXPECT_EQ(content.dialog->actions[1].text, "Delete Account");
    EXPECT_TRUE(content.dialog->actions[1].destructive);
}

TEST(AccountSupportContent, CrashReportSentenceNamesOnlyTheHost) {
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"", "This build sends no crash reports."},
        {"https://public-key@crash.example.com/42",
         "Crash reports go to the crash-report service at crash.example.com."},
        {"https://key:secret@reports.example.org:8443/7?x=1",
         "Crash reports go to the crash-report service at reports.example.org."},
        {"https://k@[2001:db8::1]:443/1",
         "Crash reports go to the crash-report service at [2001:db8::1]."},
        {"https:///nohost", "This build sends no crash reports."},
    };
    for (const auto& [endpoint, sentence] : cases) {
        EXPECT_EQ(crashReportSentence(endpoint), sentence) << endpoint;
    }
}

}  // namespace
}  // namespace rf::panel
