/*
 * Produces the log text for the diagnostics archive from the logging module's recent entries.
 * collectLines runs collectNow on the task runner and converts its result into a completion call.
 * collectNow keeps only the last maxLines entries of the configured subsystem and joins them
 * oldest first.
 */
#include "TankDiagnostics/Export/LogSource.hpp"

#include <vector>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/DiagnosticsError.hpp"
#include "TankDiagnostics/Core/TimeText.hpp"

namespace rf {
std::string_view OSLogSource::levelWord(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
    case LogLevel::info:
    case LogLevel::notice:
    case LogLevel::error:
    case LogLevel::fault:
        // Only these known levels are named. Any other value stored in the enum falls through to
        // "log".
        return logLevelName(level);
    }
    return "log";
}

void OSLogSource::collectLines(TaskRunner& runner, Completion completion) const {
    if (maxLines < 1) {
        // With no lines wanted, the completion is called at once, synchronously, and the runner is
        // never used.
        completion(std::string(), nullptr);
        return;
    }
    runner.perform<std::string>(
        [source = *this] { return source.collectNow(); },
        [completion = std::move(completion)](BackgroundResult<std::string> result) {
            if (result.succeeded()) {
                completion(std::move(result.get()), nullptr);
                return;
            }
            // A reader that never ran read nothing: to the exporter the log store is closed.
            std::exception_ptr error = result.error();
            try {
                std::rethrow_exception(error);
            } catch (const BackgroundWorkRefused&) {
                error = std::make_exception_ptr(DiagnosticsError::logStoreUnavailable());
            } catch (...) {
            }
            completion(std::string(), error);
        });
}

std::string OSLogSource::collectNow() const {
    if (maxLines < 1) {
        return {};
    }
    const auto limit = static_cast<std::size_t>(maxLines);
    std::vector<std::string> ring;
    // The reservation is capped by the store's capacity, so a very large maxLines does not force a
    // huge allocation.
    ring.reserve(std::min(limit, Log::ringCapacity));
    std::size_t index = 0;
    // The store hands every entry of the process; only this subsystem's become lines, and
    // the ring overwrites in place once it holds `limit` of them.
    for (const auto& entry : Log::recentEntries()) {
        if (entry.subsystem != subsystem) {
            continue;
        }
        std::string line = TimeText::iso8601Milliseconds(entry.time);
        line += " [";
        line += levelWord(entry.level);
        line += "] ";
        line += entry.category;
        line += ": ";
        line += entry.message;
        if (ring.size() < limit) {
            ring.push_back(std::move(line));
        } else {
            ring[index] = std::move(line);
            // Once the ring is full, index always marks the oldest line. For example, with a limit
            // of 3 and lines a, b, c, d, e: d replaces a, and e replaces b, giving [d, e, c] with
            // index 2.
            index = (index + 1) % limit;
        }
    }
    std::size_t total = 0;
    for (const auto& line : ring) {
        total += line.size() + 1;
    }
    std::string text;
    text.reserve(total);
    for (std::size_t i = 0; i < ring.size(); ++i) {
        if (i > 0) {
            text += '\n';
        }
        // Reading from index onward restores the original order. In the example above, starting at
        // 2 yields c, d, e. While the ring never filled, index stays 0 and the lines come out in
        // the order they were pushed.
        text += ring[(index + i) % ring.size()];
    }
    return text;
}

}  // namespace rf
