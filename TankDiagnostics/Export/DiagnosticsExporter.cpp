/*
 * Turns a diagnostics report and the recent log into a ZIP archive and manages the folder of
 * archives. exportArchive first asks the log source for its text, then builds the ZIP on the task
 * runner, and finishExport writes the file back on the main thread and then prunes old archives.
 * The busy_ flag is set by exportArchive and deleteAllArchives and cleared on every path that ends
 * them, so a second operation started meanwhile throws busy. Results that arrive after the
 * exporter is destroyed are dropped through the lifetime_ watch token.
 */
#include "TankDiagnostics/Export/DiagnosticsExporter.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsError.hpp"
#include "TankDiagnostics/Core/PrivateFiles.hpp"
#include "TankDiagnostics/Core/RandomIdentifier.hpp"
#include "TankDiagnostics/Core/TimeText.hpp"
#include "TankDiagnostics/Export/ZipWriter.hpp"

namespace rf {
namespace {

using Clock = std::chrono::system_clock;

std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// The birth time where the file system keeps one; archives are never modified after they are
// written, so the modification time stands in where it does not.
std::optional<Clock::time_point> creationDate(const std::filesystem::path& file) {
    struct statx info {};
    if (::statx(AT_FDCWD, file.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME | STATX_MTIME, &info) !=
        0) {
        throw std::system_error(errno, std::generic_category());
    }
    // The stamp is picked before the mask check below, which then rejects a result that has
    // neither time.
    const auto stamp = (info.stx_mask & STATX_BTIME) ? info.stx_btime : info.stx_mtime;
    if (!(info.stx_mask & (STATX_BTIME | STATX_MTIME))) {
        return std::nullopt;
    }
    return Clock::time_point(std::chrono::duration_cast<Clock::duration>(
        std::chrono::seconds(stamp.tv_sec) + std::chrono::nanoseconds(stamp.tv_nsec)));
}

}  // namespace

std::filesystem::path DiagnosticsExporter::defaultDirectory() {
    return PrivateFiles::cacheDirectory() / "Diagnostics";
}

DiagnosticsExporter::DiagnosticsExporter(std::optional<std::filesystem::path> directory,
                                         std::shared_ptr<const LogSource> logSource,
                                         std::int64_t maxArchives, TaskRunner& runner)
    : directory_(directory ? *directory : defaultDirectory()),
      maxArchives_(std::max<std::int64_t>(maxArchives, 1)),
      logSource_(std::move(logSource)),
      runner_(runner) {}

DiagnosticsExporter::~DiagnosticsExporter() = default;

bool DiagnosticsExporter::isArchiveName(std::string_view name) {
    // The length check requires the name to be at least as long as the prefix plus ".zip", so
    // "Rumblefield-diagnostics-.zip" is the shortest name that qualifies.
    return name.size() >= archivePrefix.size() + 4 && name.starts_with(archivePrefix) &&
           name.ends_with(".zip");
}

std::vector<std::string> DiagnosticsExporter::oldestFirst(std::vector<Listing> listings) {
    std::sort(listings.begin(), listings.end(), [](const Listing& a, const Listing& b) {
        // An undated listing counts as the earliest possible time, so it sorts before every dated
        // one.
        const auto da = a.creationDate.value_or(Clock::time_point::min());
        const auto db = b.creationDate.value_or(Clock::time_point::min());
        // When two dates are equal the name decides. Names start with a UTC second stamp followed
        // by a UUID, so archives made in the same second get an order that is arbitrary but
        // stable.
        return da != db ? da < db : a.name < b.name;
    });
    std::vector<std::string> names;
    names.reserve(listings.size());
    for (auto& listing : listings) {
        names.push_back(std::move(listing.name));
    }
    return names;
}

std::string DiagnosticsExporter::archiveName(Clock::time_point generatedAt,
                                             const std::string& uuid) {
    return std::string(archivePrefix) + TimeText::compactStamp(generatedAt) + "-" + uuid + ".zip";
}

void DiagnosticsExporter::exportArchive(DiagnosticsReport report, Completion completion) {
    // The check runs before anything is started, so a refused call does not touch the log source
    // or the completion.
    if (busy_) {
        throw DiagnosticsError::busy();
    }
    busy_ = true;
    logSource_->collectLines(runner_, [this, alive = lifetime_.watch(), report = std::move(report),
                                       completion = std::move(completion)](
                                          std::string logText, std::exception_ptr error) mutable {
        // The exporter was destroyed while the log was being read, so nothing here, including
        // busy_ and the completion, may be touched.
        if (!alive) {
            return;
        }
        if (error) {
            busy_ = false;
            completion({}, error);
            return;
        }
        const auto generatedAt = report.generatedAt;
        // The name, including its UUID, is chosen on the main thread before the worker starts, so
        // the worker needs nothing from the exporter.
        const auto name = archiveName(generatedAt, RandomIdentifier::uuidString());
        // The worker touches nothing of the exporter, which may be gone when it finishes.
        runner_.perform<std::vector<unsigned char>>(
            [generatedAt, reportText = report.text(), logText = std::move(logText)] {
                ZipWriter zip;
                zip.add("report.txt", bytesOf(reportText), generatedAt);
                zip.add("log.txt", bytesOf(logText), generatedAt);
                return zip.finish();
            },
            [this, alive, name, completion = std::move(completion)](
                BackgroundResult<std::vector<unsigned char>> archive) {
                // The alive token is checked once more, because the exporter may have been
                // destroyed while the ZIP was being built.
                if (alive) finishExport(name, archive, completion);
            });
    });
}

void DiagnosticsExporter::finishExport(const std::string& name,
                                       const BackgroundResult<std::vector<unsigned char>>& archive,
                                       const Completion& completion) {
    const auto url = directory_ / name;
    std::size_t size = 0;
    try {
        // A build that failed (past the format's limits, or without the memory) is thrown
        // again here: reported as a failed write, with nothing written.
        const std::vector<unsigned char>& bytes = archive.get();
        // The size is kept outside the try so it can be logged after the write succeeds.
        size = bytes.size();
        PrivateFiles::createDirectory(directory_);
        // A leading dot and another extension: a half-written file is never taken for an
        // archive by the listing.
        PrivateFiles::writeAtomically(url, "." + RandomIdentifier::uuidString() + ".partial",
                                      bytes);
    } catch (...) {
        Log::diagnostics().error("Diagnostics archive write failed: {}",
                                 Log::describe(std::current_exception()));
        busy_ = false;
        completion({}, std::make_exception_ptr(DiagnosticsError::archiveWriteFailed()));
        return;
    }
    try {
        // Pruning runs only after the new archive is on disk and never removes it. A pruning
        // failure is logged but the export is still reported as a success.
        pruneArchives(url);
    } catch (const std::exception& e) {
        Log::diagnostics().error("Diagnostics archive pruning failed: {}", Log::describe(e));
    }
    Log::diagnostics().info("Diagnostics archive written: {} {} bytes", name, size);
    busy_ = false;
    completion(url, nullptr);
}

std::vector<std::filesystem::path> DiagnosticsExporter::listArchives() const {
    std::unique_ptr<DIR, int (*)(DIR*)> folder(::opendir(directory_.c_str()), &::closedir);
    if (!folder) {
        const int error = errno;
        // A folder that does not exist yet (no export has run) is not an error.
        if (error == ENOENT) {
            return {};
        }
        Log::diagnostics().error("Diagnostics archive listing failed: {}",
                                 Log::describe(std::system_error(error, std::generic_category())));
        throw DiagnosticsError::archiveReadFailed();
    }
    std::vector<Listing> listings;
    while (const dirent* item = ::readdir(folder.get())) {
        const std::string_view name = item->d_name;
        // This filter also skips ".", "..", and hidden ".partial" files from writes in progress.
        if (!isArchiveName(name)) {
            continue;
        }
        try {
            listings.push_back({std::string(name), creationDate(directory_ / name)});
        } catch (const std::exception& e) {
            Log::diagnostics().error("Diagnostics archive metadata read failed: {}",
                                     Log::describe(e));
            // If one file's metadata cannot be read, the whole listing fails instead of returning
            // a partial list.
            throw DiagnosticsError::archiveReadFailed();
        }
    }
    std::vector<std::filesystem::path> archives;
    for (const auto& name : oldestFirst(std::move(listings))) {
        archives.push_back(directory_ / name);
    }
    return archives;
}

void DiagnosticsExporter::pruneArchives(const std::filesystem::path& keeping) const {
    auto archives = listArchives();
    const auto limit = static_cast<std::size_t>(maxArchives_);
    if (archives.size() <= limit) {
        return;
    }
    // For example, with a limit of 3 and 5 archives, the excess is 2. The archive being kept is
    // taken out of the list first, and the two oldest of the rest are deleted.
    const auto excess = archives.size() - limit;
    std::erase(archives, keeping);
    for (std::size_t i = 0; i < excess && i < archives.size(); ++i) {
        deleteArchive(archives[i]);
    }
}

void DiagnosticsExporter::deleteArchive(const std::filesystem::path& archive) const {
    if (::unlink(archive.c_str()) != 0) {
        Log::diagnostics().error("Diagnostics archive deletion failed: {}",
                                 Log::describe(std::system_error(errno, std::generic_category())));
        throw DiagnosticsError::archiveDeleteFailed();
    }
}

void DiagnosticsExporter::deleteAllArchives() {
    if (busy_) {
        throw DiagnosticsError::busy();
    }
    // busy_ is held during deletion so that no export can start writing into the folder while it
    // is being emptied.
    busy_ = true;
    try {
        for (const auto& archive : listArchives()) {
            deleteArchive(archive);
        }
    } catch (...) {
        // busy_ is cleared before rethrowing, so a failed deletion does not leave the exporter
        // locked.
        busy_ = false;
        throw;
    }
    Log::diagnostics().info("Diagnostics archives deleted");
    busy_ = false;
}

}  // namespace rf
