#pragma once

// Writes the diagnostics archive (the report and the recent log lines in a ZIP) into a folder
// of its own and keeps the number of archives there bounded. Main thread only; the log is read
// and the ZIP built off the main thread, and one operation runs at a time.

#include <chrono>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Logging/Lifetime.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"
#include "TankDiagnostics/Export/LogSource.hpp"

namespace rf {

class DiagnosticsExporter final {
public:
    // Exactly one of the two is set.
    using Completion = std::function<void(std::filesystem::path archive, std::exception_ptr)>;

    static constexpr std::string_view archivePrefix = "Rumblefield-diagnostics-";

    // The user's cache folder with "Diagnostics" appended.
    static std::filesystem::path defaultDirectory();

    // A limit below 1 acts as 1. Touches no file. `runner` must outlive the exporter's jobs.
    DiagnosticsExporter(std::optional<std::filesystem::path> directory,
                        std::shared_ptr<const LogSource> logSource, std::int64_t maxArchives,
                        TaskRunner& runner);
    ~DiagnosticsExporter();
    DiagnosticsExporter(const DiagnosticsExporter&) = delete;
    DiagnosticsExporter& operator=(const DiagnosticsExporter&) = delete;

    const std::filesystem::path& directory() const { return directory_; }
    std::int64_t maxArchives() const { return maxArchives_; }
    bool isBusy() const { return busy_; }

    // Throws DiagnosticsError busy at once while an operation runs. Otherwise `completion`
    // later gets the archive's path, the log source's error unchanged, or archiveWriteFailed.
    void exportArchive(DiagnosticsReport report, Completion completion);

    // Removes every archive of the folder. Throws busy, archiveReadFailed or
    // archiveDeleteFailed (stopping at the first file that cannot be removed).
    void deleteAllArchives();

    // Archives of the folder, oldest first; a missing folder lists as empty.
    std::vector<std::filesystem::path> listArchives() const;
    // After an export: removes the oldest archives beyond the limit, never `keeping`.
    void pruneArchives(const std::filesystem::path& keeping) const;
    void deleteArchive(const std::filesystem::path& archive) const;

    // A file belongs to the exporter: the prefix, and the extension exactly "zip".
    static bool isArchiveName(std::string_view name);

    struct Listing {
        std::string name;
        std::optional<std::chrono::system_clock::time_point> creationDate;
    };
    // Oldest first; undated before any dated one, equal dates by name.
    static std::vector<std::string> oldestFirst(std::vector<Listing> listings);

    // "Rumblefield-diagnostics-yyyyMMdd-HHmmss-<UUID>.zip", the time in UTC.
    static std::string archiveName(std::chrono::system_clock::time_point generatedAt,
                                   const std::string& uuid);

private:
    void finishExport(const std::string& reportName,
                      const BackgroundResult<std::vector<unsigned char>>& archive,
                      const Completion& completion);

    std::filesystem::path directory_;
    std::int64_t maxArchives_;
    std::shared_ptr<const LogSource> logSource_;
    TaskRunner& runner_;
    bool busy_ = false;
    // The jobs' results come back on the main thread and are dropped once the exporter is gone.
    Lifetime lifetime_;
};

}  // namespace rf
