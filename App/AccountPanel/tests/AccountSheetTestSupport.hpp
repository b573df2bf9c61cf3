#pragma once

// An app model whose launch task makes a real account model against the account model's local
// HTTPS test service, the menus over it with the account and support sheet, and helpers that
// use the sheet as a player does.

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "AccountHarness.hpp"
#include "App/AccountPanel/AccountSupportView.hpp"
#include "App/Main/AccountModelService.hpp"
#include "App/Menus/tests/MenuTestSupport.hpp"

namespace rf::panel::testing_support {

using menus::MenuKey;
using menus::testing_support::MenuHarness;

class SharingRecorder final : public ArchiveSharing {
public:
    void share(const std::filesystem::path& archive) override { shared.push_back(archive); }
    std::vector<std::filesystem::path> shared;
};

class AccountSheetHarness : public test::AccountHarness {
protected:
    void TearDown() override {
        // Work under way posts to the queues when it ends: let it end before they go.
        if (model && menu) {
            EXPECT_TRUE(pump([this] {
                return !model->isCheckingIn() && model->signOutTaskCount() == 0 &&
                       !model->isBusy() && !model->isStoring();
            }));
            model->stop();
        }
        menu.reset();
        model.reset();
    }

    // The app with its account model made by the launch task, as the game starts it.
    void startApp(bool withAccount = true) {
        std::function<std::shared_ptr<AccountService>()> make;
        if (withAccount) {
            make = [this] {
                model = AccountModel::create(environment());
                return std::make_shared<AccountModelService>(model);
            };
        }
        menu = std::make_unique<MenuHarness>(ViewSize{1280, 800}, make);
        menu->menus->setSheetMaker(AccountSupportView::maker(sheetEnvironment()));
        menu->app->launchTask();
        if (withAccount) settle();
    }

    AccountSupportView::Environment sheetEnvironment() {
        AccountSupportView::Environment e;
        e.accountModel = [](const AppModel& app) -> std::shared_ptr<AccountModel> {
            const auto service = std::dynamic_pointer_cast<AccountModelService>(app.account());
            return service ? service->model() : nullptr;
        };
        e.defaults = &menu->store;
        e.hostWindow = [this] { return hostWindow; };
        e.sharing = sharing;
        e.crashReportEndpoint = "https://public@crash.example.com/3";
        return e;
    }

    // The menus the test drives: the harness's, or an overlay's that draws.
    menus::MenuController& ui() const { return controller ? *controller : *menu->menus; }
    void refresh() { ui().update(menu->size, menu->now); }

    // Clicks the control with this id at its centre, as the pointer would.
    bool click(std::string_view id) {
        refresh();
        const menus::Node* node = ui().control(id);
        const menus::MenuController::Layer* layer = nullptr;
        for (const auto& l : ui().layers()) {
            if (menus::findNode(l.root, id)) layer = &l;
        }
        if (!node || !layer) return false;
        const float x = layer->geometry.toWindowX(node->frame.x + node->frame.width / 2);
        const float y = layer->geometry.toWindowY(node->frame.y + node->frame.height / 2);
        ui().pointerMoved(x, y);
        ui().pointerDown(x, y);
        const bool clicked = ui().pointerUp(x, y);
        refresh();
        return clicked;
    }

    AccountSupportView& openSheet() {
        EXPECT_TRUE(click("settings.services"));
        auto* opened = sheet();
        EXPECT_NE(opened, nullptr);
        return *opened;
    }
    AccountSupportView* sheet() const { return dynamic_cast<AccountSupportView*>(ui().sheet()); }

    // Runs both main queues (the app's and the account model's) until the condition holds.
    bool pump(const std::function<bool()>& condition) {
        const bool met = queue.runUntil([&] {
            menu->queue.drain();
            return condition();
        });
        refresh();
        return met;
    }

    // The service starts web sign-ins with an authorization address that passes the checks.
    void serveWebSignInStart() {
        service.on("POST /api/v1/auth/apple/start", [](const test::ReceivedRequest& request) {
            const auto body = nlohmann::json::parse(request.body);
            return test::AccountService::Answer{
                200, nlohmann::json{{"authorizationURL",
                                     "https://appleid.apple.com/auth/authorize?state=" +
                                         body.at("state").get<std::string>() +
                                         "&nonce=" + body.at("nonceHash").get<std::string>()}}
                         .dump()};
        });
    }

    // The service's two steps of a support upload; the archive step answers `archiveStatus`.
    void serveSupportUpload(const std::string& reference, int archiveStatus) {
        const std::string token = test::secret("upload-token-" + reference + "-0000000000000000");
        service.answer(
            "POST /api/v1/diagnostics", 200,
            R"({"id":"d1","reference":")" + reference + R"(","uploadToken":")" + token + "\"}");
        service.answer("PUT /api/v1/diagnostics/d1/archive", archiveStatus,
                       archiveStatus == 200
                           ? R"({"id":"d1","reference":")" + reference + R"(","receivedAt":"now"})"
                           : std::string("{}"));
    }

    // Every text the sheet shows now, in reading order.
    std::vector<std::string> shownTexts() const {
        std::vector<std::string> found;
        for (const auto& layer : ui().layers()) {
            if (!layer.sheet) continue;
            menus::forEachNode(layer.root, [&](const menus::Node& node) {
                if (node.kind == menus::NodeKind::label || node.kind == menus::NodeKind::note) {
                    found.push_back(node.text);
                }
            });
        }
        return found;
    }
    bool shows(std::string_view text) const {
        return menus::testing_support::contains(shownTexts(), text);
    }
    const menus::Node* control(std::string_view id) const { return ui().control(id); }

    void type(std::string_view field, std::string_view text) {
        ASSERT_TRUE(click(field) || ui().focused() == std::string(field));
        // The click put the caret where it pointed: typing goes on at the end.
        ui().key(menus::MenuKey::end, {false, true});
        ui().text(text);
        refresh();
    }

    std::unique_ptr<MenuHarness> menu;
    // Drives another controller than the harness's when set.
    menus::MenuController* controller = nullptr;
    std::shared_ptr<SharingRecorder> sharing = std::make_shared<SharingRecorder>();
    BrowserSession::WindowAnchor hostWindow = reinterpret_cast<BrowserSession::WindowAnchor>(0x5a);
};

}  // namespace rf::panel::testing_support
