// The sheet drawn into a real window in each of its main states and saved as a PNG beside the
// test binary (screenshots/panel-<state>-<width>x<height>.png).

#include <epoxy/gl.h>
#include <stb/stb_image_write.h>

#include "App/AccountPanel/tests/AccountSheetTestSupport.hpp"
#include "App/Menus/Kit/MenuStyle.hpp"
#include "App/Menus/Window/MenuOverlay.hpp"
#include "App/Menus/tests/FontTestSupport.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"

namespace rf::panel {
namespace {

class AccountSheetScreenshots : public testing_support::AccountSheetHarness {
protected:
    void SetUp() override {
        window = GLWindow::open({"Account & Support", 1280, 800, true, true, false});
        if (!window) GTEST_SKIP() << "no OpenGL 3.3 window";
        window->makeCurrent();
    }
    void TearDown() override {
        // The controller points into the overlay and is cleared first. The overlay goes before the
        // harness tears down the app and model, and the window goes last, after everything drawn
        // in it.
        controller = nullptr;
        overlay.reset();
        AccountSheetHarness::TearDown();
        window.reset();
    }

    // The app, with the menus drawn by an overlay of their own.
    void startDrawnApp(bool withAccount = true) {
        startApp(withAccount);
        // The overlay's controller replaces the harness's for ui(), with the same sheet maker, so
        // the sheet it opens is this view.
        overlay = std::make_unique<menus::MenuOverlay>(*menu->app);
        controller = &overlay->controller();
        controller->setSheetMaker(AccountSupportView::maker(sheetEnvironment()));
    }

    // Draws what shows now and saves it; the share of lit pixels within the sheet's column.
    double shoot(const std::string& name, int width = 1280, int height = 800) {
        SDL_SetWindowSize(window->sdlWindow(), width, height);
        window->makeCurrent();
        // The layout uses the window size, while the GL calls below use the drawable's pixel size,
        // which may differ from it.
        menu->size = {static_cast<double>(width), static_cast<double>(height)};
        const ViewSize size = menu->size;
        // Borders fully drawn: the shot is taken a second after the sheet appeared.
        overlay->update(size, menu->now + 1);
        const PixelSize pixels = window->drawableSize();
        glViewport(0, 0, pixels.width, pixels.height);
        const Float4 floor = menus::menuStyle().background;
        // The clear colour is the menu background brightened threefold.
        glClearColor(floor.x * 3, floor.y * 3, floor.z * 3, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        overlay->render(size, pixels.width, pixels.height);
        std::vector<std::uint8_t> raw(static_cast<std::size_t>(pixels.width * pixels.height * 4));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // With pack alignment 1, the rows are packed tight at width × 4 bytes, which matches `row`
        // below.
        glReadPixels(0, 0, pixels.width, pixels.height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
        std::vector<std::uint8_t> image(raw.size());
        const auto row = static_cast<std::size_t>(pixels.width * 4);
        // GL returns rows from the bottom up; they are flipped so that the PNG starts at the
        // window's top. With a height of 800, image row 0 takes raw row 799.
        for (int y = 0; y < pixels.height; ++y) {
            std::copy_n(&raw[static_cast<std::size_t>(pixels.height - 1 - y) * row], row,
                        &image[static_cast<std::size_t>(y) * row]);
        }
        int lit = 0;
        for (std::size_t a = 0; a < image.size(); a += 4) {
            // Alpha is forced opaque. A pixel counts as lit when its channels sum to more than
            // 240; (100, 100, 41) sums to 241 and counts.
            image[a + 3] = 255;
            lit += image[a] + image[a + 1] + image[a + 2] > 240 ? 1 : 0;
        }
        const auto folder = std::filesystem::current_path() / "screenshots";
        std::filesystem::create_directories(folder);
        const auto path = folder / ("panel-" + name + "-" + std::to_string(width) + "x" +
                                    std::to_string(height) + ".png");
        EXPECT_NE(stbi_write_png(path.c_str(), pixels.width, pixels.height, 4, image.data(),
                                 static_cast<int>(row)),
                  0);
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_NO_ERROR));
        // The share is taken over the whole drawable; a 1280×800 frame needs more than 5120 lit
        // pixels to pass.
        const double share = static_cast<double>(lit) / (pixels.width * pixels.height);
        EXPECT_GT(share, 0.005) << path;
        return share;
    }

    std::unique_ptr<GLWindow> window;
    std::unique_ptr<menus::MenuOverlay> overlay;
};

TEST_F(AccountSheetScreenshots, NoAccountModel) {
    // Without an account model, the sheet is drawn from the app alone.
    startDrawnApp(false);
    openSheet();
    shoot("no-account");
}

TEST_F(AccountSheetScreenshots, SignedOutThenSigningInThenItsFailureNotice) {
    startDrawnApp();
    answerCheckIn("none");
    goOnline();
    openSheet();
    shoot("signed-out");
    // The service offers no sign-in here: the attempt ends in the model's notice.
    ASSERT_TRUE(click("account.signIn"));
    shoot("working");
    // Waits for the sign-in attempt to finish; a notice must then exist for the last shot.
    ASSERT_TRUE(pump([&] { return !model->isBusy(); }));
    ASSERT_TRUE(model->notice());
    shoot("notice");
}

TEST_F(AccountSheetScreenshots, WaitingForTheBrowserWithItsCancel) {
    startDrawnApp();
    serveWebSignInStart();
    answerCheckIn("none");
    goOnline();
    // The fake browser stays open, so the model keeps waiting and the cancel control shows.
    browser.answer = test::FakeBrowser::Answer::staysOpen;
    openSheet();
    ASSERT_TRUE(click("account.signIn"));
    ASSERT_TRUE(pump([&] { return model->isWaitingForBrowser(); }));
    shoot("browser-open");
    ASSERT_TRUE(click("account.cancelSignIn"));
    // The cancel takes effect at once, without pumping the queues.
    EXPECT_FALSE(model->isBusy());
}

TEST_F(AccountSheetScreenshots, SignedInWithAnExportAndTheDeletionDialog) {
    // A signed-in account is held in the store before the app starts.
    store->hold(signedIn());
    startDrawnApp();
    answerCheckIn("valid");
    goOnline();
    menu->app->diagnostics().exportLogs();
    // At most 100 drains, so an export that never finishes cannot hang the test.
    for (int i = 0; i < 100 && menu->app->diagnostics().isExporting(); ++i) menu->queue.drain();
    openSheet();
    shoot("signed-in");
    // A small window scrolls the sheet.
    menu->size = {640, 480};
    overlay->update(menu->size, menu->now + 1);
    // A scroll far past the end stops at maxScroll, which puts originY at −maxScroll.
    EXPECT_TRUE(ui().scroll(2000, 320, 240));
    const auto& scrolled = ui().layer("sheet")->geometry;
    EXPECT_GT(scrolled.maxScroll, 0);
    EXPECT_FLOAT_EQ(scrolled.originY, -scrolled.maxScroll);
    shoot("signed-in-scrolled", 640, 480);
    // Back to full size before the dialog is opened and shot.
    menu->size = {1280, 800};
    overlay->update(menu->size, menu->now + 1);
    ASSERT_TRUE(click("account.delete"));
    shoot("delete-dialog");
}

TEST_F(AccountSheetScreenshots, NeedsSignInAgain) {
    store->hold(signedIn(""));
    startDrawnApp();
    answerCheckIn("none");
    goOnline();
    openSheet();
    shoot("sign-in-again");
}

TEST_F(AccountSheetScreenshots, OfflineWithASavedAccount) {
    // No check-in is answered and the app never goes online.
    store->hold(signedIn());
    startDrawnApp();
    openSheet();
    shoot("offline");
}

TEST_F(AccountSheetScreenshots, UploadingThenUploadFailed) {
    startDrawnApp();
    answerCheckIn("none");
    // The first step succeeds and the archive step answers 500, so the upload ends in failure.
    serveSupportUpload("R-79", 500);
    goOnline();
    openSheet();
    type("support.description",
         test::secret("The turret stopped turning after I paused and resumed twice; the bots "
                      "kept firing. Happened on the large arena.\nSecond line 0x7783"));
    type("support.email", test::secret("pilot-7783@example.org"));
    ASSERT_TRUE(click("support.send"));
    shoot("uploading");
    ASSERT_TRUE(pump([&] { return !menu->app->diagnostics().isSendingSupport(); }));
    shoot("upload-failed");
}

TEST_F(AccountSheetScreenshots, NamesNoticesAndTypedTextInEveryScript) {
    StoredAccount account = signedIn();
    account.name = "Дмитрий 王小明 Σοφία \U0001F600";
    account.email = "δοκιμή@пример.рф";
    store->hold(account);
    startDrawnApp();
    answerCheckIn("valid");
    goOnline();
    openSheet();
    // Set on the model after the sheet has opened; the sheet's subscription marks it dirty.
    model->setNotice(AccountModel::Notice{"Ошибка · エラー", "Ωμέγα: 王小明 — 다시 시도하세요."});
    type("support.description", "Танк 坦克 τανκ טַנְק \U0001F642\nさくら");
    shoot("scripts");
    // The name, the address and the notice's text; its title is a bold section header.
    using menus::testing_support::drawnFromAFont;
    // Each character must have been drawn from a font of the face it is shown in.
    for (char32_t c : {U'Д', U'王', U'Σ', U'δ', U'ф', U'Ω', U'다', U'\U0001F600'}) {
        EXPECT_TRUE(drawnFromAFont(overlay->fonts(), menus::FontFace::sans, c));
    }
    for (char32_t c : {U'О', U'エ'}) {
        EXPECT_TRUE(drawnFromAFont(overlay->fonts(), menus::FontFace::bold, c));
    }
    // The fields' monospaced face, Hebrew with its points among the rest.
    for (char32_t c : {U'Т', U'坦', U'τ', U'さ', U'ט', U'נ', U'\u05B7', U'\U0001F642'}) {
        EXPECT_TRUE(drawnFromAFont(overlay->fonts(), menus::FontFace::mono, c));
    }
}

TEST_F(AccountSheetScreenshots, TheDescriptionWithItsCaretOnItsSecondLine) {
    startDrawnApp();
    answerCheckIn("none");
    goOnline();
    openSheet();
    type("support.description",
         "The turret stopped turning after I paused and resumed twice; the bots kept firing. "
         "Happened on the large arena.\nSecond paragraph.");
    // From the start, one row down, a word along: the caret stands on the second line.
    ui().key(menus::MenuKey::home, {false, true});
    ui().key(menus::MenuKey::down);
    ui().key(menus::MenuKey::right, {false, true});
    refresh();
    const auto look = ui().fields().look("support.description");
    ASSERT_TRUE(look);
    // Row 1 is the second line of the field's placement.
    EXPECT_EQ(look->placement->rowOf(look->selection.caret), 1u);
    shoot("description-caret");
}

}  // namespace
}  // namespace rf::panel
