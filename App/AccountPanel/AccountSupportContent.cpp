/*
 * Turns snapshots of the app model and the account model, plus the sheet's own state, into the
 * plain SheetContent that drawing and input read. describeSheet lays out the sections in a fixed
 * order: account, support and any notice (only when an account snapshot exists), then diagnostics,
 * then privacy footnotes, and finally a deletion dialog when the state asks for one. The small
 * builders fill only the SheetRow members they are given and leave the rest at their defaults. The
 * snapshots come from AppSnapshot::of and AccountSnapshot::of. isBlank decides whether Send to
 * Support is enabled, and crashReportSentence supplies the last privacy note.
 */
#include "App/AccountPanel/AccountSupportContent.hpp"

#include <unicode/uchar.h>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::panel {

namespace {

// A text row keeps SheetRow's defaults otherwise: kind text, enabled, no action and no field.
SheetRow text(std::string_view value, TextRole font = TextRole::body, bool secondary = false) {
    SheetRow row;
    row.text = std::string(value);
    row.font = font;
    row.secondary = secondary;
    return row;
}

SheetRow button(std::string_view label, SheetAction action, bool enabled = true,
                bool destructive = false) {
    SheetRow row;
    row.kind = SheetRow::Kind::button;
    row.text = std::string(label);
    row.action = action;
    row.enabled = enabled;
    row.destructive = destructive;
    return row;
}

SheetRow field(std::string_view title, SheetField which, std::string value) {
    SheetRow row;
    row.kind = SheetRow::Kind::field;
    row.text = std::string(title);
    row.field = which;
    row.value = std::move(value);
    return row;
}

// The "Sign-in is optional" line always comes first, followed by the stored account's details,
// status notes, buttons, a progress row and Cancel, in that order.
SheetSection accountSection(const AccountSnapshot& account) {
    SheetSection section{std::string(texts::account), {text(texts::optional)}};
    auto& rows = section.rows;
    const bool stored = account.account.has_value();
    if (stored) {
        if (!account.account->name.empty()) rows.push_back(text(account.account->name));
        if (!account.account->email.empty()) rows.push_back(text(account.account->email));
        if (account.needsSignInAgain()) rows.push_back(text(texts::signInAgain));
    }
    if (!account.isOnline) {
        rows.push_back(text(stored ? texts::offlineWithAccount : texts::offlineNoAccount,
                            TextRole::body, true));
    }
    // Only a known status that reports the account as unconfigured counts here; with no status,
    // nothing blocks sign-in.
    const bool notConfigured = account.status && !account.status->accountConfigured;
    if (notConfigured) rows.push_back(text(texts::notConfigured));
    if (!account.isSignedIn()) {
        // Both channels sign in through the browser here; only the direct channel's button
        // also waits for the service to offer sign-in.
        bool enabled = account.isOnline && !account.isBusy;
        // For example, a direct-distribution build that is online and idle, with status
        // accountConfigured false, shows the sign-in button disabled, while other channels leave
        // it enabled.
        if (account.isDirectDistribution && notConfigured) enabled = false;
        rows.push_back(button(texts::signIn, SheetAction::signIn, enabled));
    }
    if (stored) {
        // Sign Out appears for any stored account, even one without a token, so an account that
        // must sign in again shows both Sign in and Sign Out.
        rows.push_back(button(texts::signOut, SheetAction::signOut, !account.isBusy));
        if (account.isSignedIn()) {
            rows.push_back(button(texts::deleteAccount, SheetAction::askToDelete,
                                  account.isOnline && !account.isBusy, true));
        }
    }
    // The progress row reuses the text builder and then changes its kind, so it keeps the body
    // font and has no action.
    if (account.isBusy) {
        SheetRow progress = text(texts::working);
        progress.kind = SheetRow::Kind::progress;
        rows.push_back(std::move(progress));
    }
    // The browser may never come back (closed, or left open): its sign-in can be given up
    // here.
    if (account.waitsForBrowser) rows.push_back(button(texts::cancel, SheetAction::cancelSignIn));
    return section;
}

SheetSection supportSection(const AppSnapshot& app, const AccountSnapshot& account,
                            const SheetState& state) {
    SheetSection section{std::string(texts::support), {}};
    auto& rows = section.rows;
    // With no status known, uploads count as enabled, so the fields and the send button appear.
    if (account.canUploadDiagnostics()) {
        rows.push_back(field(texts::whatHappened, SheetField::description, state.description));
        rows.push_back(field(texts::replyEmail, SheetField::email, state.email));
        rows.push_back(text(texts::whatIsSent, TextRole::footnote));
        // The description must contain something other than white space: " \n" leaves the button
        // disabled, and so does an export or a send already in progress.
        const bool canSend = account.isOnline && !app.isExporting && !app.isSendingSupport &&
                             !isBlank(state.description);
        rows.push_back(button(app.isSendingSupport ? texts::sending : texts::sendToSupport,
                              SheetAction::sendSupport, canSend));
        if (app.supportMessage) rows.push_back(text(*app.supportMessage, TextRole::footnote));
    } else {
        rows.push_back(text(texts::supportUnavailable));
    }
    // The device line is added in both branches, so it shows even when uploads are unavailable.
    rows.push_back(
        text(std::string(texts::device) + account.shortDeviceID, TextRole::footnote, true));
    return section;
}

SheetSection diagnosticsSection(const AppSnapshot& app) {
    SheetSection section{std::string(texts::diagnostics), {}};
    section.rows.push_back(button(app.isExporting ? texts::exporting : texts::exportLogs,
                                  SheetAction::exportLogs,
                                  !app.isExporting && !app.isSendingSupport));
    if (app.exportedArchive)
        section.rows.push_back(button(texts::shareLogs, SheetAction::shareLogs));
    if (app.exportMessage) section.rows.push_back(text(*app.exportMessage, TextRole::footnote));
    return section;
}

}  // namespace

// The members are filled by aggregate initialisation in declaration order, so this list must
// follow the struct's member order.
AppSnapshot AppSnapshot::of(const AppModel& app) {
    return {app.diagnostics().isExporting(), app.diagnostics().isSendingSupport(),
            app.diagnostics().exportedArchive(), app.diagnostics().exportMessage(),
            app.diagnostics().supportMessage()};
}

// The same member order applies here: status, account, online, busy, channel, notice, device ID,
// then browser wait.
AccountSnapshot AccountSnapshot::of(const AccountModel& model) {
    return {model.status(),
            model.account(),
            model.isOnline(),
            model.isBusy(),
            model.isDirectDistribution(),
            model.notice(),
            model.device().shortID(),
            model.isWaitingForBrowser()};
}

std::string crashReportSentence(std::string_view endpoint) {
    std::string_view rest = endpoint;
    if (const auto scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, std::min(rest.find_first_of("/?#"), rest.size()));
    if (const auto user = rest.rfind('@'); user != std::string_view::npos) {
        rest.remove_prefix(user + 1);
    }
    std::string_view host = rest;
    // A bracketed host is kept through its ']', so the colons inside it are not taken as the start
    // of a port.
    if (!host.empty() && host.front() == '[') {
        host = host.substr(0, std::min(host.find(']') + 1, host.size()));
    } else {
        host = host.substr(0, std::min(host.find(':'), host.size()));
    }
    // An empty endpoint, or one with nothing before its path, leaves no host to name.
    if (host.empty()) return "This build sends no crash reports.";
    return "Crash reports go to the crash-report service at " + std::string(host) + ".";
}

// Text is read one code point at a time. Empty text counts as blank, but any invalid UTF-8
// sequence counts as not blank.
bool isBlank(std::string_view text) {
    for (std::size_t at = 0; at < text.size();) {
        const rf::text::CodePointRead read = rf::text::codePointAt(text, at);
        at += read.length;
        if (!read.valid || !u_isUWhiteSpace(static_cast<UChar32>(read.value))) return false;
    }
    return true;
}

SheetContent describeSheet(const AppSnapshot& app, const std::optional<AccountSnapshot>& account,
                           const SheetState& state, std::string_view crashReports) {
    SheetContent content;
    content.title = std::string(texts::title);
    content.done = button(texts::done, SheetAction::done);
    if (!account) {
        // With no account model, a single headerless notice stands in for the account and support
        // sections; diagnostics and privacy still follow it.
        content.sections.push_back({{}, {text(texts::unavailable)}});
    } else {
        content.sections.push_back(accountSection(*account));
        content.sections.push_back(supportSection(app, *account, state));
        if (account->notice) {
            content.sections.push_back(
                {account->notice->title,
                 {text(account->notice->text),
                  button(texts::dismissNotice, SheetAction::dismissNotice)}});
        }
    }
    content.sections.push_back(diagnosticsSection(app));
    content.sections.push_back(
        {{},
         {text(texts::privacyOffline, TextRole::footnote),
          text(texts::privacySent, TextRole::footnote),
          text(std::string(texts::privacyLogs) + " " + std::string(crashReports),
               TextRole::footnote)}});
    // The dialog offers Cancel first, then the destructive Delete Account, and the same flag
    // always produces the same pair of buttons.
    if (state.confirmsDeletion) {
        content.dialog =
            SheetDialog{std::string(texts::deleteTitle),
                        std::string(texts::deleteMessage),
                        {button(texts::cancel, SheetAction::cancelDeletion),
                         button(texts::deleteAccount, SheetAction::confirmDeletion, true, true)}};
    }
    return content;
}

}  // namespace rf::panel
