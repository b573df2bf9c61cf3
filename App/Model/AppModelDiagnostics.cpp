// Log export, the support report and the report they both write.

#include <system_error>

#include "App/Model/AppModel.hpp"
#include "App/Shell/LaunchOptions.hpp"
#include "Logging/Log.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

namespace rf {

namespace {

constexpr const char* supportFailure =
    "Could not send the report. Try again when online, or export the logs.";

const char* yesNoText(bool value) { return value ? "yes" : "no"; }

}  // namespace

DiagnosticsReport AppModel::makeDiagnosticsReport() const {
    DiagnosticsReport report =
        DiagnosticsReport::current(services_.bundle, CrashReporter::environment(), services_.now());
    const GameSettings& s = *settings_;
    const auto sensitivity = [](GameSettings::Sensitivity value) {
        return std::string(sensitivityLabel(value));
    };
    report.settings = {
        {"Bots", std::to_string(s.botCount())},
        {"Arena size", std::string(s.arenaSize().displayName())},
        {"Difficulty", BotDifficulty::all().at(static_cast<std::size_t>(s.difficultyIndex())).name},
        {"Driving", s.drivingMode() == DrivingMode::tank ? "Tank" : "Simple"},
        {"Mouse sensitivity", sensitivity(s.mouseSensitivity())},
        {"Touch sensitivity", sensitivity(s.touchSensitivity())},
        {"Stick sensitivity", sensitivity(s.stickSensitivity())},
        {"Mute", yesNoText(s.isMuted())},
        {"Show performance", yesNoText(s.showPerformance())},
        {"Share on local network", yesNoText(s.shareOnLocalNetwork())},
        {"Auto-accept players", yesNoText(s.autoAcceptPlayers())},
        {"Peer-to-peer Wi-Fi", hasFlag("--peer-to-peer") ? "forced" : "when no network"},
        {"Game browser", std::string(name(browserStatus_))},
        {"Screen", std::string(name(screen_))},
    };
    for (const PerformanceSummary& summary : session_->stats().history()) {
        report.performance.push_back(summary.description());
    }
    report.match = session_->lastMatchSummary();
    return report;
}

void AppModel::writeArchive(DiagnosticsExporter::Completion completion) {
    try {
        diagnostics_->exportArchive(makeDiagnosticsReport(), std::move(completion));
    } catch (...) {
        completion({}, std::current_exception());
    }
}

void AppModel::exportLogs(std::function<void()> done) {
    if (isExporting_ || isSendingSupport_) {
        if (done) done();
        return;
    }
    assign(isExporting_, true, Field::isExporting);
    assign(exportMessage_, std::optional<std::string>{}, Field::exportMessage);
    CrashReporter::breadcrumb("diagnostics", "export requested");
    const std::weak_ptr<AppModel*> weak = self_;
    writeArchive([weak, done](std::filesystem::path archive, std::exception_ptr error) {
        const auto self = weak.lock();
        if (self != nullptr) {
            AppModel& model = **self;
            if (error == nullptr) {
                model.assign(model.exportedArchive_, std::optional(archive),
                             Field::exportedArchive);
                model.assign(model.exportMessage_,
                             std::optional("Saved " + archive.filename().string()),
                             Field::exportMessage);
                CrashReporter::breadcrumb("diagnostics", "export written");
            } else {
                const std::string description = Log::describe(error);
                model.assign(model.exportMessage_, std::optional("Export failed: " + description),
                             Field::exportMessage);
                Log::app().error("Log export failed: {}", description);
                try {
                    std::rethrow_exception(error);
                } catch (const std::exception& thrown) {
                    CrashReporter::capture(thrown, {{"operation", "exportLogs"}});
                } catch (...) {
                    CrashReporter::capture("exportLogs failed", CrashReporter::Level::error);
                }
            }
            model.assign(model.isExporting_, false, Field::isExporting);
        }
        if (done) done();
    });
}

void AppModel::sendSupportReport(const std::string& description, const std::string& email,
                                 std::function<void()> done) {
    if (isExporting_ || isSendingSupport_ || account_ == nullptr || !account_->isOnline()) {
        if (done) done();
        return;
    }
    assign(isSendingSupport_, true, Field::isSendingSupport);
    assign(supportMessage_, std::optional<std::string>{}, Field::supportMessage);
    const std::weak_ptr<AppModel*> weak = self_;
    auto finish = [weak, done](std::optional<std::string> message) {
        if (const auto self = weak.lock()) {
            AppModel& model = **self;
            model.assign(model.supportMessage_, std::move(message), Field::supportMessage);
            model.assign(model.isSendingSupport_, false, Field::isSendingSupport);
        }
        if (done) done();
    };
    writeArchive([weak, finish, description, email](std::filesystem::path archive,
                                                    std::exception_ptr error) {
        const auto self = weak.lock();
        if (self == nullptr || error != nullptr) {
            if (error != nullptr) {
                Log::app().error("Support upload failed: {}", Log::describe(error));
            }
            finish(supportFailure);
            return;
        }
        const std::shared_ptr<AccountService> account = (**self).account_;
        account->uploadDiagnostics(
            archive, description, email,
            [finish, archive](DiagnosticReceipt receipt, std::exception_ptr uploadError) {
                std::error_code ignored;
                std::filesystem::remove(archive, ignored);
                if (uploadError != nullptr) {
                    Log::app().error("Support upload failed: {}", Log::describe(uploadError));
                    finish(supportFailure);
                } else {
                    finish("Sent. Reference: " + receipt.reference);
                }
            });
    });
}

}  // namespace rf
