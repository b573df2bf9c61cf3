#include "App/Main/RumblefieldApp.hpp"

#include <SDL.h>

#include <asio/post.hpp>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <future>
#include <optional>
#include <string>
#include <thread>

#include "App/AccountPanel/AccountSupportView.hpp"
#include "App/Main/AccountModelService.hpp"
#include "App/Main/MainBundle.hpp"
#include "App/Menus/Screens/TakeControlHint.hpp"
#include "App/Menus/Window/MenuScreenOverlay.hpp"
#include "App/Shell/LaunchOptions.hpp"
#include "Logging/Log.hpp"
#include "RavoRovurar/Account/AccountModel.hpp"
#include "RavoRovurar/Core/BackendConfiguration.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankInput/SdlInput.hpp"
#include "TankNetworking/Sockets/GameBrowser.hpp"
#include "TankNetworking/Sockets/NetworkTransportFactory.hpp"

namespace rf {

namespace {

// The longest the loop sleeps when nothing is due: jobs posted by other threads do not wake
// SDL's event wait, so they wait at most this long.
constexpr double longestIdleWait = 0.01;
// While a reader's edits keep coming, they are given at least this many times as long as the
// last frame took to draw before the next is drawn: drawing takes at most a fifth of a burst's
// time however slow the renderer (a software renderer's frame of the whole window takes tens
// of milliseconds), and a fast one still draws as often as its frames are due.
constexpr double readersShareOfAFrame = 4.0;
constexpr double testReportFlushLimit = 5.0;

std::unique_ptr<access::AccessibilityBridge> startAccessibility(const AppModel& app,
                                                                menus::MenuController& menus,
                                                                GLWindow& window,
                                                                ContentView& content,
                                                                std::string title) {
    access::AccessibilityBridge::Host host;
    host.menus = &menus;
    host.title = std::move(title);
    SDL_Window* sdlWindow = window.sdlWindow();
    host.window = [sdlWindow] {
        int x = 0, y = 0, width = 0, height = 0;
        SDL_GetWindowPosition(sdlWindow, &x, &y);
        SDL_GetWindowSize(sdlWindow, &width, &height);
        return menus::Rect{static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                           static_cast<float>(height)};
    };
    host.windowActive = [sdlWindow] {
        return (SDL_GetWindowFlags(sdlWindow) & SDL_WINDOW_INPUT_FOCUS) != 0;
    };
    host.changed = [&content] { content.requestRedraw(); };
    host.arenaDescription = [&app] {
        return menus::showsTakeControlHint(app) ? menus::TakeControlHint::description()
                                                : std::string();
    };
    return access::AccessibilityBridge::start(std::move(host));
}

bool isKeyEvent(const SDL_Event& event) {
    return event.type == SDL_KEYDOWN || event.type == SDL_KEYUP || event.type == SDL_TEXTINPUT ||
           event.type == SDL_TEXTEDITING;
}

}  // namespace

void RumblefieldApp::startCrashReporting(const std::vector<std::string>& arguments,
                                         const AppBundle& bundle, UserDefaults& defaults,
                                         std::function<void(MainQueue::Job)> postToMain) {
    const bool testReport = LaunchOptions::flag(arguments, LaunchOptions::testReportFlag);
    const CrashReporterConfiguration configuration(compiledCrashReportEndpoint(), std::nullopt,
                                                   bundle, std::nullopt, testReport, defaults);
    CrashReporter::Platform platform;
    platform.mainBundle = bundle;
    platform.postToMain = std::move(postToMain);
    platform.clientSettings.postToMain = platform.postToMain;
    CrashReporter::start(configuration, platform);

    const std::string version = bundle.info(InfoKey::shortVersion).value_or("?");
    const std::string build = bundle.info(InfoKey::version).value_or("?");
    Log::app().info("App launched: version {} build {} environment {} device {}", version, build,
                    CrashReporterConfiguration::rawValue(configuration.environment()),
                    DeviceInfo::model());
    CrashReporter::breadcrumb("app", "launched", {{"version", version}, {"build", build}});
    if (CrashReporter::lastRunCrashed()) {
        Log::app().notice("The previous run ended in a crash");
        CrashReporter::breadcrumb("app", "previous run crashed");
    }
    if (testReport) {
        CrashReporter::sendTestReport();
        CrashReporter::flush(testReportFlushLimit);
        Log::diagnostics().info("Test crash report sent and flushed");
    }
}

RumblefieldApp::RumblefieldApp(std::vector<std::string> arguments, AppBundle bundle,
                               double launchTime)
    : mainQueue_(link_.queue()),
      bundle_(std::move(bundle)),
      launchTime_(launchTime),
      store_(JsonFileSettingsStore::standardPath()),
      diagnosticsDefaults_(store_),
      taskRunner_(link_.poster()) {
    startCrashReporting(arguments, bundle_, diagnosticsDefaults_, link_.poster());

    const bool peerToPeer = LaunchOptions::flag(arguments, "--peer-to-peer");
    auto browser = std::make_shared<GameBrowser>(link_.poster());
    browser->setPrefersPeerToPeer(peerToPeer);
    transports_ = std::make_shared<NetworkTransportFactory>(
        peerToPeer ? PeerToPeerMode::always : PeerToPeerMode::whenNoNetwork);
    auto settings = std::make_unique<GameSettings>(store_);
    auto session = std::make_shared<GameSession>(transports_, mainQueue_, link_.poster());

    AppModel::Services services;
    services.mainQueue = &mainQueue_;
    services.taskRunner = &taskRunner_;
    services.bundle = bundle_;
    services.makeAccount = [this] { return makeAccount(); };
    app_ = std::make_unique<AppModel>(std::move(settings), std::move(session), std::move(browser),
                                      std::move(arguments), std::move(services));
}

std::shared_ptr<AccountService> RumblefieldApp::makeAccount() {
    // The variable names the address, which is never logged: it may carry a user and password.
    const char* standIn = std::getenv(BackendConfiguration::standInVariable);
    const auto service = BackendConfiguration::forRun(
        standIn != nullptr ? std::optional<std::string>(standIn) : std::nullopt);
    if (!service) {
        Log::app().notice(
            "No account service this run: {} names no http or https address on "
            "this machine",
            BackendConfiguration::standInVariable);
        return nullptr;
    }
    if (standIn != nullptr) {
        Log::app().notice(
            "The account service this run is the stand-in on this machine that {} "
            "names",
            BackendConfiguration::standInVariable);
    }
    // Workers and the callback listener may outlive the app: they post through the link.
    const auto post = link_.poster();
    auto timers = std::make_shared<MainQueueTimers>(mainQueue_);
    auto router = std::make_shared<SignInCallbackRouter>();
    if (const auto socket = CallbackHandoff::defaultSocketPath()) {
        callbackHandoff_ = CallbackHandoff::listen(*socket, [post, router](std::string address) {
            post([router, address = std::move(address)] { router->deliver(address); });
        });
    }
    if (callbackHandoff_ == nullptr) {
        Log::app().notice("Sign-in callbacks from the browser cannot reach this instance");
    }
    auto environment = AccountModel::standardEnvironment(
        *service, bundle_, std::make_shared<SettingsStoreServiceDefaults>(store_), post, timers,
        BrowserSession::Environment{makeXdgBrowserOpener(), router, timers, post});
    return std::make_shared<AccountModelService>(AccountModel::create(std::move(environment)));
}

// The link goes last of all members: it stops what still posts to the main queue.
RumblefieldApp::~RumblefieldApp() { app_.reset(); }

std::unique_ptr<GLWindow> RumblefieldApp::openWindow() {
    // A window manager gives a window the keyboard when it is clicked and hands it that click
    // right after: SDL drops a click that comes so soon after the window gained the keyboard
    // (within 10 ms) unless told to take it, and a key pressed after it then acts where the
    // focus stood before. A GTK window takes that click where it points.
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    GLWindow::Options options;
    options.title = windowTitle;
    options.width = 1280;
    options.height = 800;
    options.resizable = true;
    std::unique_ptr<GLWindow> window = GLWindow::open(options);
    if (window != nullptr) keepSmallestWindow(window->sdlWindow());
    return window;
}

int RumblefieldApp::run() {
    // Reading and rasterising the menus' fonts takes as long as loading the graphics driver:
    // it runs beside the window's opening and hands back plain pixels. The menu overlay that
    // takes them (its Dear ImGui context, the settings observer of its menus) is made here on
    // the main thread. The content view, and the overlay with its GL objects, go before the
    // window and its context.
    std::future<menus::MenuFonts::Prepared> fonts = std::async(std::launch::async, [] {
        return menus::MenuFonts::prepare(std::make_shared<menus::FontconfigCatalog>());
    });
    const std::unique_ptr<GLWindow> window = openWindow();
    menus::MenuFonts::Prepared preparedFonts = fonts.get();
    if (window == nullptr) {
        Log::app().error("The game window could not be opened");
        return 1;
    }
    auto overlay = std::make_shared<menus::MenuScreenOverlay>(
        *app_, [this] { return mainQueue_.now(); }, std::move(preparedFonts));
    SdlInputPlatform& input = SdlInputPlatform::shared();
    panel::AccountSupportView::Environment sheet;
    sheet.accountModel = [](const AppModel& app) -> std::shared_ptr<AccountModel> {
        const auto service = std::dynamic_pointer_cast<AccountModelService>(app.account());
        return service ? service->model() : nullptr;
    };
    sheet.defaults = &store_;
    sheet.hostWindow = [&window]() -> panel::AccountSupportView::WindowAnchor {
        return window->sdlWindow();
    };
    sheet.sharing = std::make_shared<panel::DesktopArchiveSharing>();
    sheet.crashReportEndpoint = compiledCrashReportEndpoint();
    overlay->menus().controller().setSheetMaker(panel::AccountSupportView::maker(sheet));
    menus::MenuController& menuController = overlay->menus().controller();
    auto content = std::make_unique<ContentView>(*app_, *window, std::move(overlay),
                                                 [this] { return mainQueue_.now(); });
    content->appear();
    app_->launchTask();
    std::unique_ptr<access::AccessibilityBridge> accessibility =
        startAccessibility(*app_, menuController, *window, *content, windowTitle);
    AccessibleKeys accessibleKeys(window->sdlWindow());

    bool running = true;
    bool firstFramePresented = false;
    double lastFrameSeconds = 0.0;
    while (running) {
        running = takeEvents(input, *content, accessibility.get(), &accessibleKeys);
        mainQueue_.drain();
        if (!running) break;
        const std::uint64_t framesBefore = window->presentedFrames();
        const double drawStart = mainQueue_.now();
        double wait = content->runDisplay();
        if (window->presentedFrames() != framesBefore) {
            lastFrameSeconds = mainQueue_.now() - drawStart;
        }
        // Timed at the swap, not when the frame was asked for: start-up ends when the player
        // sees the picture, after the driver has built the pipelines on first use.
        if (!firstFramePresented && window->presentedFrames() > 0) {
            firstFramePresented = true;
            Log::app().info("First frame presented {} ms after launch",
                            std::lround((mainQueue_.now() - launchTime_) * 1000.0));
        }
        if (const auto timer = mainQueue_.secondsUntilNextTimer()) wait = std::min(wait, *timer);
        if (mainQueue_.hasPendingJobs()) wait = 0.0;
        wait = std::min(wait, longestIdleWait);
        if (accessibility != nullptr) {
            accessibility->sync();
            // A reader's questions are answered on the bridge's own thread; its clicks and
            // edits run here, so the loop's longest sleep bounds how long they wait. Once one
            // was made, the readers' next ones are made as they come until the next frame is
            // due, and for the readers' share of a frame at least: a burst of edits is drawn
            // many at a time.
            using Clock = std::chrono::steady_clock;
            const double readers = std::max(wait, readersShareOfAFrame * lastFrameSeconds);
            const Clock::time_point frameAt =
                Clock::now() +
                std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(readers));
            accessibility->iterate([frameAt] { return frameAt; });
            wait = std::min(wait, std::chrono::duration<double>(frameAt - Clock::now()).count());
        }
        // Settings changed in a burst are written once it has passed.
        store_.saveIfDue();
        if (wait > 0.0) SDL_WaitEventTimeout(nullptr, static_cast<int>(std::ceil(wait * 1000.0)));
    }

    accessibility.reset();
    content->terminate();
    waitForNetworkFlush();
    Log::app().info("Window closed after {} frames", content->frameSource().framesDrawn());
    content.reset();
    return 0;
}

void RumblefieldApp::keepSmallestWindow(SDL_Window* window) {
    SDL_SetWindowMinimumSize(window, smallestWindowWidth, smallestWindowHeight);
}

bool RumblefieldApp::takeEvents(SdlInputPlatform& input, ContentView& content,
                                access::AccessibilityBridge* accessibility, AccessibleKeys* keys) {
    SDL_Event event;
    for (;;) {
        if (SDL_PollEvent(&event) == 0) {
            // SDL ends a poll at a mark it leaves behind the events it read; one the loop's wait
            // left stands in front of the events read since, which are taken now, not after a
            // frame drawn without them.
            if (SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE) continue;
            break;
        }
        // As GTK does: a screen reader hears the key before the game, and keeps its own.
        if (accessibility != nullptr && keys != nullptr && keys->consumed(event, *accessibility)) {
            continue;
        }
        // A key swallowed by the captured pointer's key monitor goes no further.
        if (!input.handleEvent(event) && isKeyEvent(event)) continue;
        content.handleEvent(event);
        // Each event is handled whole, its result told to the readers, before the next one
        // reaches their key listeners: a reader takes a caret's move for what the last key it
        // heard does, so a word move told after Ctrl's release would be read as one letter.
        if (accessibility != nullptr) accessibility->inputHandled();
    }
    return !content.quitRequested();
}

void RumblefieldApp::waitForNetworkFlush() {
    // Ending the match queued its last message on the network thread; that thread sends it
    // and only then closes the socket. Rounds of an empty job show when it has caught up.
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::duration<double>(networkFlushLimit);
    constexpr int quietRounds = 3;
    for (int round = 0; round < quietRounds; ++round) {
        auto reached = std::make_shared<std::promise<void>>();
        std::future<void> done = reached->get_future();
        asio::post(transports_->queue()->context(), [reached] { reached->set_value(); });
        if (done.wait_until(deadline) != std::future_status::ready) {
            Log::network().notice("Network flush timed out");
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace rf
