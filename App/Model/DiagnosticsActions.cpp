/*
 * Runs the two diagnostics jobs: the log export writes an archive of the current report and the OS
 * log and keeps its path, and the support report writes one, hands it to the online account's
 * upload and then deletes the file. Both go through writeArchive, which turns a throw from
 * building the report or starting the export into an error completion, so the path that clears the
 * busy flag still runs. Either job refuses to start while one is running. Flags and messages
 * change only through the observer list, so subscribers hear each change.
 */
#include "App/Model/DiagnosticsActions.hpp"

#include <system_error>

#include "App/Model/AccountService.hpp"
#include "Logging/Log.hpp"
#include "TankDiagnostics/CrashReporting/CrashReporter.hpp"
#include "TankDiagnostics/Export/DiagnosticsExporter.hpp"
#include "TankSimulation/Precondition.hpp"

namespace rf {

namespace {

// Shown for either failure, the archive or the upload.
constexpr const char* supportFailure =
    "Could not send the report. Try again when online, or export the logs.";

}  // namespace

DiagnosticsActions::DiagnosticsActions(std::optional<std::filesystem::path> directory,
                                       TaskRunner& runner, Sources sources)
    : exporter_(std::make_unique<DiagnosticsExporter>(
          std::move(directory),
          std::make_shared<OSLogSource>(std::string(Log::subsystem), maxLogLines), maxArchives,
          runner)),
      sources_(std::move(sources)) {
    // The report feeds every archive, and the account is asked for at each send, so both sources
    // must be set.
    RF_PRECONDITION(sources_.report && sources_.account,
                    "the diagnostics actions need the report and the account");
}

DiagnosticsActions::~DiagnosticsActions() = default;

void DiagnosticsActions::writeArchive(Completion completion) {
    try {
        exporter_->exportArchive(sources_.report(), std::move(completion));
    } catch (...) {
        completion({}, std::current_exception());
    }
}

void DiagnosticsActions::exportLogs(std::function<void()> done) {
    // A request while a job runs is dropped, but done still runs so a caller waiting on it goes
    // on.
    if (isExporting_ || isSendingSupport_) {
        if (done) done();
        return;
    }
    observers_.assign(isExporting_, true, Field::isExporting);
    // Clears the last outcome message; exportedArchive keeps the last successful path until a new
    // export succeeds.
    observers_.assign(exportMessage_, std::optional<std::string>{}, Field::exportMessage);
    CrashReporter::breadcrumb("diagnostics", "export requested");
    // done runs after exportFinished, so it sees the flag already cleared and the message set.
    writeArchive([this, done](std::filesystem::path archive, std::exception_ptr error) {
        exportFinished(archive, error);
        if (done) done();
    });
}

void DiagnosticsActions::exportFinished(const std::filesystem::path& archive,
                                        std::exception_ptr error) {
    if (error == nullptr) {
        observers_.assign(exportedArchive_, std::optional(archive), Field::exportedArchive);
        observers_.assign(exportMessage_, std::optional("Saved " + archive.filename().string()),
                          Field::exportMessage);
        CrashReporter::breadcrumb("diagnostics", "export written");
    } else {
        const std::string description = Log::describe(error);
        observers_.assign(exportMessage_, std::optional("Export failed: " + description),
                          Field::exportMessage);
        Log::app().error("Log export failed: {}", description);
        // Rethrows to get the concrete exception: a std::exception is captured with the operation
        // as context, anything else as a plain error message.
        try {
            std::rethrow_exception(error);
        } catch (const std::exception& thrown) {
            CrashReporter::capture(thrown, {{"operation", "exportLogs"}});
        } catch (...) {
            CrashReporter::capture("exportLogs failed", CrashReporter::Level::error);
        }
    }
    // Cleared on both outcomes, which lets the next request start.
    observers_.assign(isExporting_, false, Field::isExporting);
}

void DiagnosticsActions::sendSupportReport(const std::string& description, const std::string& email,
                                           std::function<void()> done) {
    const std::shared_ptr<AccountService> account = sources_.account();
    // No upload without an account that reports being online; done still runs.
    if (isExporting_ || isSendingSupport_ || account == nullptr || !account->isOnline()) {
        if (done) done();
        return;
    }
    observers_.assign(isSendingSupport_, true, Field::isSendingSupport);
    observers_.assign(supportMessage_, std::optional<std::string>{}, Field::supportMessage);
    // The upload can finish after the actions are destroyed, so finish writes fields only while
    // the lifetime watch holds; done runs either way.
    auto finish = [this, alive = lifetime_.watch(), done](std::optional<std::string> message) {
        if (alive) {
            observers_.assign(supportMessage_, std::move(message), Field::supportMessage);
            observers_.assign(isSendingSupport_, false, Field::isSendingSupport);
        }
        if (done) done();
    };
    writeArchive([this, finish, description, email](std::filesystem::path archive,
                                                    std::exception_ptr error) {
        // When the archive could not be written, nothing is uploaded and the user gets the shared
        // failure message.
        if (error != nullptr) {
            Log::app().error("Support upload failed: {}", Log::describe(error));
            finish(supportFailure);
            return;
        }
        const std::shared_ptr<AccountService> account = sources_.account();
        account->uploadDiagnostics(
            archive, description, email,
            [finish, archive](DiagnosticReceipt receipt, std::exception_ptr uploadError) {
                // The archive is removed whatever the upload's outcome; an error while removing it
                // is ignored.
                std::error_code ignored;
                std::filesystem::remove(archive, ignored);
                if (uploadError != nullptr) {
                    Log::app().error("Support upload failed: {}", Log::describe(uploadError));
                    finish(supportFailure);
                } else {
                    // The user sees the receipt's reference after "Sent. Reference: ".
                    finish("Sent. Reference: " + receipt.reference);
                }
            });
    });
}

}  // namespace rf
