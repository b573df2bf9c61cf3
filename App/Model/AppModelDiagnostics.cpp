// The diagnostics report: what the log export and the support report write.

#include "App/Model/AppModel.hpp"
#include "App/Shell/LaunchOptions.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"

namespace rf {

namespace {

const char* yesNoText(bool value) { return value ? "yes" : "no"; }

}  // namespace

// Starts from the current report for the app bundle, the crash reporter's environment and the
// injected clock, then adds the settings as label and value pairs, one line per summary in the
// session's performance history, and the last match summary.
DiagnosticsReport AppModel::makeDiagnosticsReport() const {
    DiagnosticsReport report =
        DiagnosticsReport::current(services_.bundle, CrashReporter::environment(), services_.now());
    const GameSettings& s = *settings_;
    // Copies the sensitivity label into an owned string, the type the settings entries hold.
    const auto sensitivity = [](GameSettings::Sensitivity value) {
        return std::string(sensitivityLabel(value));
    };
    // Entries keep this order in the report. The peer-to-peer row reads the launch flag, not the
    // settings, so "forced" shows only when --peer-to-peer was passed.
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
        {"Game browser", std::string(LanLobby::name(lobby_.browserStatus()))},
        {"Screen", std::string(name(screen_))},
    };
    // Oldest to newest, as the stats history orders them.
    for (const PerformanceSummary& summary : session_->stats().history()) {
        report.performance.push_back(summary.description());
    }
    report.match = session_->lastMatchSummary();
    return report;
}

}  // namespace rf
