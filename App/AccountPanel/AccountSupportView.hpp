#pragma once

// The account and support sheet: the account and its sign-in controls, the support form, the
// account model's notice, the export and sharing of logs and the privacy notes, over the main
// menu. One lives from the sheet's opening to its closing; only the reply address outlasts
// it, in the settings store. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "App/AccountPanel/AccountSupportContent.hpp"
#include "App/AccountPanel/ArchiveSharing.hpp"
#include "App/AccountPanel/PresentationAnchorReader.hpp"
#include "App/Menus/Screens/MenuSheet.hpp"
#include "App/Shell/SettingsStore.hpp"
#include "Logging/Lifetime.hpp"
#include "Logging/ObserverList.hpp"

namespace rf::panel {

class AccountSupportView final : public menus::MenuSheet {
public:
    using WindowAnchor = BrowserSession::WindowAnchor;

    static constexpr const char* replyAddressKey = "Rumblefield.supportReplyAddress";
    // The most characters the reply-address field takes, and what of a stored address is read:
    // the longest address mail can be delivered to.
    static constexpr std::size_t replyAddressLimit = 254;

    struct Environment {
        // The app's account model, or null while it has none.
        std::function<std::shared_ptr<AccountModel>(const AppModel&)> accountModel;
        // Keeps the reply address; must outlive every sheet.
        SettingsStore* defaults = nullptr;
        // The window the sheet shows in; null when there is none.
        std::function<WindowAnchor()> hostWindow;
        std::shared_ptr<ArchiveSharing> sharing;
        // The build's crash-report endpoint, named in the privacy notes.
        std::string crashReportEndpoint;
    };

    // `app` must outlive the sheet; `dismiss` closes it. Starts the refresh of the account.
    AccountSupportView(AppModel& app, Environment environment, std::function<void()> dismiss);
    ~AccountSupportView() override;
    AccountSupportView(const AccountSupportView&) = delete;
    AccountSupportView& operator=(const AccountSupportView&) = delete;

    // Makes a sheet per opening for the settings panel.
    static menus::MenuSheetMaker maker(Environment environment);

    SheetContent content() const;
    // Runs a control's action when the control shows and is enabled now; false otherwise.
    bool perform(SheetAction action);
    // The field's new text: the description is cut to its limit, the address stored at once.
    void edit(SheetField field, std::string text);

    const SheetState& state() const { return state_; }
    const std::optional<WindowAnchor>& anchor() const { return anchor_; }

    std::vector<Layer> layers() override;
    bool back() override;
    bool needsUpdate() const override { return dirty_; }

private:
    std::shared_ptr<AccountModel> accountModel() const;
    // Follows the app's current account model for redraws.
    void observeAccount();
    void startRefresh();
    menus::Node sheetNode(const SheetContent& content);
    menus::Node dialogNode(const SheetDialog& dialog);
    menus::Node rowNode(const SheetRow& row);

    AppModel& app_;
    Environment environment_;
    std::function<void()> dismiss_;
    SheetState state_;
    std::optional<WindowAnchor> anchor_;
    PresentationAnchorReader reader_;
    bool placed_ = false;
    bool dirty_ = false;
    std::weak_ptr<AccountModel> observed_;
    Subscription observer_;
    // The account's refresh may finish after the sheet has closed: its completion reads this.
    Lifetime lifetime_;
};

}  // namespace rf::panel
