#pragma once

// The diagnostics actions: the log export, which writes the diagnostics archive for the user,
// and the support report, which writes one and sends it through the online account. One of
// them runs at a time. Main thread only.
//
// Observers hear of a field only when a write changes it.

#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Logging/Lifetime.hpp"
#include "Logging/ObserverList.hpp"

namespace rf {

class AccountService;
class DiagnosticsExporter;
class TaskRunner;
struct DiagnosticsReport;

class DiagnosticsActions final {
public:
    // The observable fields, in declaration order.
    enum class Field {
        isSendingSupport,
        supportMessage,
        isExporting,
        exportedArchive,
        exportMessage
    };

    static constexpr std::int64_t maxArchives = 5;
    static constexpr std::int64_t maxLogLines = 20000;

    // What the archives hold and who sends them.
    struct Sources {
        // The report as of now.
        std::function<DiagnosticsReport()> report;
        // The account that uploads the support report; none while the app has none.
        std::function<std::shared_ptr<AccountService>()> account;
    };

    // Archives go into `directory` (none: the user's cache folder); `runner` runs the writing
    // and must outlive the actions.
    DiagnosticsActions(std::optional<std::filesystem::path> directory, TaskRunner& runner,
                       Sources sources);
    ~DiagnosticsActions();
    DiagnosticsActions(const DiagnosticsActions&) = delete;
    DiagnosticsActions& operator=(const DiagnosticsActions&) = delete;

    // `done` runs when the operation has finished (right away when it did not start).
    void exportLogs(std::function<void()> done = {});
    void sendSupportReport(const std::string& description, const std::string& email,
                           std::function<void()> done = {});

    // --- Fields ---------------------------------------------------------------------------

    bool isSendingSupport() const { return isSendingSupport_; }
    const std::optional<std::string>& supportMessage() const { return supportMessage_; }
    bool isExporting() const { return isExporting_; }
    const std::optional<std::filesystem::path>& exportedArchive() const { return exportedArchive_; }
    const std::optional<std::string>& exportMessage() const { return exportMessage_; }

    [[nodiscard]] Subscription subscribe(std::function<void(Field)> observer) {
        return observers_.subscribe(std::move(observer));
    }

private:
    using Completion = std::function<void(std::filesystem::path archive, std::exception_ptr)>;
    // Writes the report into a fresh archive; `completion` gets its path or the error.
    void writeArchive(Completion completion);
    void exportFinished(const std::filesystem::path& archive, std::exception_ptr error);

    std::unique_ptr<DiagnosticsExporter> exporter_;
    Sources sources_;
    ObserverList<Field> observers_;
    bool isSendingSupport_ = false;
    std::optional<std::string> supportMessage_;
    bool isExporting_ = false;
    std::optional<std::filesystem::path> exportedArchive_;
    std::optional<std::string> exportMessage_;
    // The account's upload may finish after the actions have gone: its completion reads this
    // first. (The exporter, owned here, never completes after its own end.)
    Lifetime lifetime_;
};

}  // namespace rf
