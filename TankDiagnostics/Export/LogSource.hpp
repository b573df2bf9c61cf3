#pragma once

// Where the diagnostics archive gets its "log.txt": the app's own recent log lines, one line
// each, oldest first, joined by line feeds with none after the last.

#include <cstdint>
#include <exception>
#include <functional>
#include <string>

#include "Logging/Log.hpp"
#include "TankDiagnostics/Core/TaskRunner.hpp"

namespace rf {

class LogSource {
public:
    // Exactly one of the two is set: the text, or the error that stopped collecting it.
    using Completion = std::function<void(std::string text, std::exception_ptr error)>;

    virtual ~LogSource() = default;
    // Collects off the main thread through `runner` and calls `completion` on the main thread.
    virtual void collectLines(TaskRunner& runner, Completion completion) const = 0;
};

// Reads the process's own log store (the logging module's in-memory ring) for one subsystem.
struct OSLogSource final : LogSource {
    OSLogSource(std::string subsystemValue, std::int64_t maxLinesValue)
        : subsystem(std::move(subsystemValue)), maxLines(maxLinesValue) {}

    std::string subsystem;
    std::int64_t maxLines;

    void collectLines(TaskRunner& runner, Completion completion) const override;

    // The text itself, as the background job makes it.
    std::string collectNow() const;

    // "debug", "info", "notice", "error", "fault"; "log" for any other value.
    static std::string_view levelWord(LogLevel level);
};

}  // namespace rf
