/*
 * Builds the account and support sheet as menu nodes and runs its controls. The constructor reads
 * the stored reply address, follows the app's account model and starts its refresh. layers() sets
 * the window anchor on its first call, follows the model again, clears the dirty flag and rebuilds
 * a sheet layer from content(), plus a dialog layer when the content has a dialog. Each control's
 * click goes through perform, which first checks that the action belongs to a row shown and
 * enabled now. Accepted actions, edits and model notifications set dirty_, which needsUpdate
 * reports to the menus.
 */
#include "App/AccountPanel/AccountSupportView.hpp"

#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Kit/MenuWidgets.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf::panel {

namespace {

using menus::Align;
using menus::Node;
using menus::NodeKind;

// The sheet panel's maximum width and layer width; the minimum height goes to the panel and the
// ideal height to the layer.
constexpr float sheetWidth = 520;
constexpr float sheetMinimumHeight = 540;
constexpr float sheetIdealHeight = 660;
constexpr float dialogWidth = 400;

// The id each action's control carries, which the tests find and click by; a value outside the
// enum gets an empty id.
std::string controlID(SheetAction action) {
    switch (action) {
    case SheetAction::done:
        return "sheet.done";
    case SheetAction::signIn:
        return "account.signIn";
    case SheetAction::signOut:
        return "account.signOut";
    case SheetAction::askToDelete:
        return "account.delete";
    case SheetAction::confirmDeletion:
        return "dialog.delete";
    case SheetAction::cancelDeletion:
        return "dialog.cancel";
    case SheetAction::dismissNotice:
        return "notice.dismiss";
    case SheetAction::exportLogs:
        return "diagnostics.export";
    case SheetAction::shareLogs:
        return "diagnostics.share";
    case SheetAction::sendSupport:
        return "support.send";
    case SheetAction::cancelSignIn:
        return "account.cancelSignIn";
    }
    return {};
}

// Point size per role; a value outside the enum gets the body's 13.
float textSize(TextRole role) {
    switch (role) {
    case TextRole::headline:
        return 15;
    case TextRole::body:
        return 13;
    case TextRole::footnote:
        return 11;
    }
    return 13;
}

// Wrapped lines from the leading edge, across the whole width.
Node formText(std::string text, TextRole role, Float4 color) {
    Node node = menus::menuNote(std::move(text), color);
    node.textSize = textSize(role);
    node.align = Align::leading;
    node.fillWidth = true;
    node.bold = role == TextRole::headline;
    return node;
}

// The secondary check comes first, so a secondary footnote is dim rather than the 80% opaque hud
// colour.
Float4 textColor(const SheetRow& row) {
    const RenderStyle& style = menus::menuStyle();
    if (row.secondary) return style.hudDim;
    if (row.font == TextRole::footnote) return menus::withOpacity(style.hud, 0.8f);
    return style.hud;
}

// A wire button whose label is set in the system font, which has every character a label or
// a name may hold.
Node button(std::string id, const std::string& label, bool enabled, bool destructive,
            std::function<void()> action) {
    const RenderStyle& style = menus::menuStyle();
    // Made with an empty title; its first child is then replaced so that the label's colour can
    // follow `destructive`.
    Node node = menus::wireButton(std::move(id), "", false, true, false, std::move(action));
    node.padding = menus::Insets::sides(12, 6);
    node.children.front() = menus::menuLabel(label, 13, destructive ? style.hudAlert : style.hud);
    node.accessibilityLabel = label;
    node.enabled = enabled;
    // The trait is set along with `enabled`, so the control is also marked as not enabled for
    // accessibility.
    if (!enabled) node.traits |= menus::isNotEnabled;
    return node;
}

// A full-width divider in the obstacle line colour at 55% opacity, used under the header and after
// section captions.
Node rule() {
    Node node;
    node.kind = NodeKind::rule;
    node.color = menus::withOpacity(menus::menuStyle().obstacleLine, 0.55f);
    node.fillWidth = true;
    return node;
}

}  // namespace

AccountSupportView::AccountSupportView(AppModel& app, Environment environment,
                                       std::function<void()> dismiss)
    : app_(app),
      environment_(std::move(environment)),
      dismiss_(std::move(dismiss)),
      reader_([this](std::optional<WindowAnchor> window) { anchor_ = window; }) {
    // Without a store, the address keeps the default from SheetState.
    if (environment_.defaults != nullptr) {
        // Cut to the field's limit as it is read: the store may hold anything.
        state_.email = text::prefixCharacters(
            environment_.defaults->string(replyAddressKey).value_or(""), replyAddressLimit);
    }
    // The subscription is made before the refresh starts, so model changes the refresh causes mark
    // the sheet dirty.
    observeAccount();
    startRefresh();
}

// The guard ends first, so a refresh completing later no longer calls into this object; the
// subscription is cancelled next, so model changes no longer reach it.
AccountSupportView::~AccountSupportView() {
    lifetime_.end();
    observer_.cancel();
    // Only a sheet that layers() placed reports leaving its window; the reader's callback writes
    // anchor_ of this object.
    if (placed_) reader_.moveToWindow(nullptr);
}

// Each call of the returned maker builds a new sheet with its own copy of the environment captured
// here.
menus::MenuSheetMaker AccountSupportView::maker(Environment environment) {
    return [environment](AppModel& app, std::function<void()> dismiss) {
        return std::make_unique<AccountSupportView>(app, environment, std::move(dismiss));
    };
}

// Null both when the environment has no accountModel function and when that function returns null.
std::shared_ptr<AccountModel> AccountSupportView::accountModel() const {
    return environment_.accountModel ? environment_.accountModel(app_) : nullptr;
}

// Returns early when the model is the one already followed, null both times included. Otherwise it
// swaps the subscription and marks the sheet dirty so it redraws for the switch.
void AccountSupportView::observeAccount() {
    const auto model = accountModel();
    if (model == observed_.lock()) return;
    observer_.cancel();
    observed_ = model;
    if (model) {
        // Any property change of the model asks for a redraw.
        observer_ = model->subscribe([this](AccountModel::Property) { dirty_ = true; });
    }
    dirty_ = true;
}

void AccountSupportView::startRefresh() {
    // A check-in, then the credential's state, whatever the check-in achieved; a sheet closed
    // in between stops the task there.
    const auto model = accountModel();
    if (!model) return;
    model->refresh(lifetime_.guard([this] {
        // The model is looked up again rather than captured, so the credential check goes to the
        // app's model at that moment and is skipped when there is none.
        if (const auto again = accountModel()) again->refreshAppleCredential();
    }));
}

// Rebuilt from fresh snapshots on each call; the account snapshot stays empty without a model.
SheetContent AccountSupportView::content() const {
    const auto model = accountModel();
    std::optional<AccountSnapshot> account;
    if (model) account = AccountSnapshot::of(*model);
    return describeSheet(AppSnapshot::of(app_), account, state_,
                         crashReportSentence(environment_.crashReportEndpoint));
}

bool AccountSupportView::perform(SheetAction action) {
    // Checked against the content as it would be drawn now, so a stale click on a control that has
    // since gone or been disabled does nothing.
    const SheetContent now = content();
    bool shown = false;
    const auto consider = [&](const SheetRow& row) {
        if (row.action == action && row.enabled) shown = true;
    };
    if (now.dialog) {
        // While the dialog shows, only its actions can be chosen.
        for (const auto& row : now.dialog->actions) consider(row);
    } else {
        // The done button sits in the header, outside the sections, so it is checked on its own.
        consider(now.done);
        for (const auto& section : now.sections) {
            for (const auto& row : section.rows) consider(row);
        }
    }
    if (!shown) return false;

    const auto model = accountModel();
    switch (action) {
    case SheetAction::done:
        if (dismiss_) dismiss_();
        break;
    case SheetAction::signIn:
        // anchor_ is empty until the reader has reported a window.
        if (model) model->signInWithAppleOnWeb(anchor_);
        break;
    case SheetAction::signOut:
        if (model) model->signOut();
        break;
    case SheetAction::askToDelete:
        // Only opens the dialog; deletion waits for confirmDeletion.
        state_.confirmsDeletion = true;
        break;
    case SheetAction::confirmDeletion:
        // The dialog closes before the deletion is asked of the model.
        state_.confirmsDeletion = false;
        if (model) model->deleteAccount();
        break;
    case SheetAction::cancelDeletion:
        state_.confirmsDeletion = false;
        break;
    case SheetAction::dismissNotice:
        if (model) model->setNotice(std::nullopt);
        break;
    case SheetAction::exportLogs:
        app_.diagnostics().exportLogs();
        break;
    case SheetAction::shareLogs:
        // Needs both a finished export and a sharing handler; without either, the action is still
        // accepted and returns true.
        if (app_.diagnostics().exportedArchive() && environment_.sharing) {
            environment_.sharing->share(*app_.diagnostics().exportedArchive());
        }
        break;
    case SheetAction::sendSupport:
        app_.diagnostics().sendSupportReport(state_.description, state_.email);
        break;
    case SheetAction::cancelSignIn:
        if (model) model->cancelWebSignIn();
        break;
    }
    // Each accepted action marks the sheet dirty, even when the model call was skipped.
    dirty_ = true;
    return true;
}

void AccountSupportView::edit(SheetField field, std::string text) {
    switch (field) {
    case SheetField::description:
        // Cut on every edit as well as by the field's limit.
        state_.description = DiagnosticDescription::truncated(text);
        break;
    case SheetField::email:
        // An unchanged address skips the store write and leaves the sheet clean.
        if (text == state_.email) return;
        state_.email = std::move(text);
        if (environment_.defaults != nullptr) {
            environment_.defaults->set(replyAddressKey, state_.email);
        }
        break;
    }
    dirty_ = true;
}

// Back closes the deletion dialog; with no dialog showing it returns false and leaves back to the
// caller.
bool AccountSupportView::back() {
    if (!state_.confirmsDeletion) return false;
    state_.confirmsDeletion = false;
    dirty_ = true;
    return true;
}

std::vector<menus::MenuSheet::Layer> AccountSupportView::layers() {
    // The host window is looked up once, on the first draw; through the reader it sets anchor_.
    if (!placed_) {
        placed_ = true;
        reader_.moveToWindow(environment_.hostWindow ? environment_.hostWindow() : nullptr);
    }
    // The app's model may have changed since the last draw.
    observeAccount();
    // Cleared before the build, so only changes after this draw ask for another.
    dirty_ = false;
    const SheetContent now = content();
    std::vector<Layer> result;
    result.push_back({"sheet", sheetNode(now), sheetWidth, sheetIdealHeight});
    // The dialog goes in its own layer after the sheet's.
    if (now.dialog) result.push_back({"sheet.dialog", dialogNode(*now.dialog), dialogWidth, 0});
    return result;
}

Node AccountSupportView::rowNode(const SheetRow& row) {
    switch (row.kind) {
    case SheetRow::Kind::text:
        return formText(row.text, row.font, textColor(row));
    case SheetRow::Kind::progress: {
        Node label = formText(row.text, row.font, menus::menuStyle().hud);
        label.pulsing = true;
        // A progress row is a pulsing note with a fixed id, whatever its text.
        label.id = "account.working";
        return label;
    }
    case SheetRow::Kind::button: {
        // Button and field rows must carry an action or a field; the optional is dereferenced
        // unchecked.
        const SheetAction action = *row.action;
        return button(controlID(action), row.text, row.enabled, row.destructive,
                      [this, action] { perform(action); });
    }
    case SheetRow::Kind::field: {
        const SheetField which = *row.field;
        const bool description = which == SheetField::description;
        Node field = menus::wireTextField(
            description ? "support.description" : "support.email", row.text, row.value,
            [this, which](std::string text) { edit(which, std::move(text)); });
        field.fillWidth = true;
        field.multiline = description;
        // The description's limit is counted as its own rule counts it, which its owner
        // applies after every edit too.
        field.limit = description ? menus::FieldLimit{DiagnosticDescription::limit,
                                                      menus::FieldLimit::Unit::utf16}
                                  : menus::FieldLimit{replyAddressLimit};
        return field;
    }
    }
    return {};
}

Node AccountSupportView::sheetNode(const SheetContent& content) {
    const RenderStyle& style = menus::menuStyle();
    Node title = formText(content.title, TextRole::headline, style.hud);
    // The title does not fill the width, so the spacer can push the done button to the trailing
    // edge.
    title.fillWidth = false;
    Node header = menus::hstack(10, std::move(title), menus::spacer(10), rowNode(content.done));
    header.fillWidth = true;
    header.padding = menus::Insets::sides(16, 10);
    header.traits = menus::isHeader;

    std::vector<Node> sections;
    // Sections take their ids by index: the third one is "section.2".
    for (std::size_t i = 0; i < content.sections.size(); ++i) {
        const SheetSection& section = content.sections[i];
        std::vector<Node> rows;
        // A section with an empty header gets no caption line.
        if (!section.header.empty()) {
            Node caption = menus::menuLabel(section.header, 12, style.hudDim);
            caption.bold = true;
            caption.traits |= menus::isHeader;
            Node line = menus::hstack(8, std::move(caption), rule());
            line.fillWidth = true;
            rows.push_back(std::move(line));
        }
        for (const SheetRow& row : section.rows) rows.push_back(rowNode(row));
        Node stack = menus::vstack(8, Align::leading, std::move(rows));
        stack.fillWidth = true;
        stack.id = "section." + std::to_string(i);
        sections.push_back(std::move(stack));
    }
    Node form = menus::vstack(18, Align::leading, std::move(sections));
    form.fillWidth = true;
    form.padding = menus::Insets::sides(16, 14);

    // The header, a divider, then the form, with no spacing between them.
    Node column = menus::vstack(0, Align::leading, std::move(header), rule(), std::move(form));
    column.fillWidth = true;
    Node panel = menus::wirePanel(0, std::move(column));
    panel.id = "accountSheet";
    panel.maxWidth = sheetWidth;
    panel.fillWidth = true;
    panel.minHeight = sheetMinimumHeight;
    panel.opaque = true;
    return panel;
}

Node AccountSupportView::dialogNode(const SheetDialog& dialog) {
    const RenderStyle& style = menus::menuStyle();
    Node title = formText(dialog.title, TextRole::headline, style.hud);
    Node message = formText(dialog.message, TextRole::body, style.hud);
    std::vector<Node> buttons;
    // Leads the row so that the action buttons sit after it, at the trailing side.
    buttons.push_back(menus::spacer(0));
    for (const SheetRow& row : dialog.actions) buttons.push_back(rowNode(row));
    Node actions = menus::hstack(12, std::move(buttons));
    actions.fillWidth = true;
    Node stack =
        menus::vstack(14, Align::leading, std::move(title), std::move(message), std::move(actions));
    stack.fillWidth = true;
    Node panel = menus::wirePanel(20, std::move(stack));
    panel.id = "accountSheet.dialog";
    panel.maxWidth = dialogWidth;
    panel.fillWidth = true;
    // The dialog is announced by its title.
    panel.accessibilityLabel = dialog.title;
    panel.opaque = true;
    return panel;
}

}  // namespace rf::panel
