#pragma once

// What the account and support sheet shows, as plain data: its sections in order, each row's
// text, font, enabled state and role, worked out from what the app model and the account
// model hold now and from the sheet's own state. Drawing and input read this and nothing else.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "App/Model/AppModel.hpp"
#include "RavoRovurar/Account/AccountModel.hpp"

namespace rf::panel {

// What the sheet reads of the app model.
struct AppSnapshot {
    bool isExporting = false;
    bool isSendingSupport = false;
    std::optional<std::filesystem::path> exportedArchive;
    std::optional<std::string> exportMessage;
    std::optional<std::string> supportMessage;

    static AppSnapshot of(const AppModel& app);
    bool operator==(const AppSnapshot&) const = default;
};

// What the sheet reads of the account model.
struct AccountSnapshot {
    std::optional<ServiceStatus> status;
    std::optional<StoredAccount> account;
    bool isOnline = false;
    bool isBusy = false;
    bool isDirectDistribution = true;
    std::optional<AccountModel::Notice> notice;
    std::string shortDeviceID;
    bool waitsForBrowser = false;

    static AccountSnapshot of(const AccountModel& model);
    bool isSignedIn() const { return account && account->hasToken(); }
    bool needsSignInAgain() const { return account && !account->hasToken(); }
    bool canUploadDiagnostics() const { return !status || status->diagnosticsEnabled; }
    bool operator==(const AccountSnapshot&) const = default;
};

// The sheet's own state while it is open.
struct SheetState {
    bool confirmsDeletion = false;
    std::string description;
    std::string email;
};

enum class SheetAction {
    done,
    signIn,
    signOut,
    askToDelete,
    confirmDeletion,
    cancelDeletion,
    dismissNotice,
    exportLogs,
    shareLogs,
    sendSupport,
    cancelSignIn,
};

enum class SheetField { description, email };

enum class TextRole { headline, body, footnote };

struct SheetRow {
    enum class Kind { text, button, field, progress };
    Kind kind = Kind::text;
    // The text, the button's label, the field's title or the progress label.
    std::string text;
    TextRole font = TextRole::body;
    bool secondary = false;  // drawn in the secondary foreground style
    bool enabled = true;
    bool destructive = false;
    std::optional<SheetAction> action;
    std::optional<SheetField> field;
    std::string value;  // a field's text

    bool operator==(const SheetRow&) const = default;
};

struct SheetSection {
    std::string header;  // empty: none
    std::vector<SheetRow> rows;
    bool operator==(const SheetSection&) const = default;
};

struct SheetDialog {
    std::string title;
    std::string message;
    std::vector<SheetRow> actions;
    bool operator==(const SheetDialog&) const = default;
};

struct SheetContent {
    std::string title;
    SheetRow done;
    std::vector<SheetSection> sections;
    std::optional<SheetDialog> dialog;
};

namespace texts {
inline constexpr std::string_view title = "Account & Support";
inline constexpr std::string_view done = "Done";
inline constexpr std::string_view unavailable =
    "Account services are unavailable. You can continue to play offline.";
inline constexpr std::string_view dismissNotice = "Dismiss Message";
inline constexpr std::string_view diagnostics = "Diagnostics";
inline constexpr std::string_view exportLogs = "Export Logs";
inline constexpr std::string_view exporting = "Exporting\u2026";
inline constexpr std::string_view shareLogs = "Share Logs";
inline constexpr std::string_view privacyOffline =
    "Play works offline. Local network games do not use this service.";
inline constexpr std::string_view privacySent =
    "When online, the app sends a device identifier, model, OS, app version, and locale. The "
    "service records an approximate location from the connection.";
inline constexpr std::string_view privacyLogs =
    "Logs are sent to support only when you choose Send to Support.";
inline constexpr std::string_view deleteTitle = "Delete your account?";
inline constexpr std::string_view deleteMessage =
    "This removes your account and signs out your devices. Support submissions remain until "
    "their retention period ends.";
inline constexpr std::string_view deleteAccount = "Delete Account";
inline constexpr std::string_view cancel = "Cancel";

inline constexpr std::string_view account = "Account";
inline constexpr std::string_view optional = "Sign-in is optional.";
inline constexpr std::string_view signInAgain = "Sign in again to use account services.";
inline constexpr std::string_view offlineNoAccount = "Offline. You can keep playing.";
inline constexpr std::string_view offlineWithAccount =
    "Offline. Your saved account remains on this device.";
inline constexpr std::string_view notConfigured =
    "Apple sign-in is not available for this build yet.";
inline constexpr std::string_view signIn = "Sign in with Apple";
inline constexpr std::string_view signOut = "Sign Out";
inline constexpr std::string_view working = "Working\u2026";

inline constexpr std::string_view support = "Support";
inline constexpr std::string_view whatHappened = "What happened?";
inline constexpr std::string_view replyEmail = "Reply email (optional)";
inline constexpr std::string_view whatIsSent =
    "Send a description and a ZIP with logs, device details, game settings, and recent "
    "performance data.";
inline constexpr std::string_view sendToSupport = "Send to Support";
inline constexpr std::string_view sending = "Sending\u2026";
inline constexpr std::string_view supportUnavailable =
    "Support uploads are unavailable. You can still export logs.";
inline constexpr std::string_view device = "Device: ";
}  // namespace texts

// The privacy notes' sentence on crash reports for the build's crash-report endpoint
// ("https://<key>@host/<project>"; empty: crash reports are not sent). Only the host is named.
std::string crashReportSentence(std::string_view endpoint);

// True when the text holds nothing but white space and line breaks.
bool isBlank(std::string_view text);

// Everything the sheet shows now; no account snapshot means the app has no account model.
SheetContent describeSheet(const AppSnapshot& app, const std::optional<AccountSnapshot>& account,
                           const SheetState& state, std::string_view crashReports);

}  // namespace rf::panel
