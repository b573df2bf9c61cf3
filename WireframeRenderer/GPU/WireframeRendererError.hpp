/*
 * Builds renderer-setup and mesh-upload failures as exceptions that can also be logged. Only the
 * static factories can create one, because the constructor is private. The constructor works out
 * the text once through describe. Both what() and safeDescription return that text, so the two
 * always agree. Of the five cases, only shaderFunctionMissing carries a function name; the others
 * store an empty string.
 */
#pragma once

// Why the renderer could not be created or a mesh could not be uploaded.

#include <stdexcept>
#include <string>

#include "Logging/ErrorDescription.hpp"

namespace rf {

class WireframeRendererError final : public std::runtime_error, public SafeLoggable {
public:
    enum class Case {
        shaderFunctionMissing,
        shaderLibraryUnavailable,
        commandQueueUnavailable,
        depthStateUnavailable,
        bufferUnavailable,
    };

    static WireframeRendererError shaderFunctionMissing(const std::string& name) {
        return {Case::shaderFunctionMissing, name};
    }
    static WireframeRendererError shaderLibraryUnavailable() {
        return {Case::shaderLibraryUnavailable, {}};
    }
    static WireframeRendererError commandQueueUnavailable() {
        return {Case::commandQueueUnavailable, {}};
    }
    static WireframeRendererError depthStateUnavailable() {
        return {Case::depthStateUnavailable, {}};
    }
    static WireframeRendererError bufferUnavailable() { return {Case::bufferUnavailable, {}}; }

    Case errorCase() const { return case_; }
    // The missing function's name, for shaderFunctionMissing.
    const std::string& functionName() const { return functionName_; }
    std::string safeDescription() const override { return describe(case_, functionName_); }

private:
    // describe runs while the runtime_error base is built, which happens before functionName_ is
    // initialised, so it still reads the name before std::move empties the parameter.
    WireframeRendererError(Case errorCase, std::string functionName)
        : std::runtime_error(describe(errorCase, functionName)),
          case_(errorCase),
          functionName_(std::move(functionName)) {}

    static std::string describe(Case errorCase, const std::string& functionName) {
        switch (errorCase) {
        case Case::shaderFunctionMissing:
            return "WireframeRendererError.shaderFunctionMissing(" + functionName + ")";
        case Case::shaderLibraryUnavailable:
            return "WireframeRendererError.shaderLibraryUnavailable";
        case Case::commandQueueUnavailable:
            return "WireframeRendererError.commandQueueUnavailable";
        case Case::depthStateUnavailable:
            return "WireframeRendererError.depthStateUnavailable";
        case Case::bufferUnavailable:
            return "WireframeRendererError.bufferUnavailable";
        }
        // Reached only for a value outside the five enumerators, such as one cast from an integer.
        // It gives the bare type name without details.
        return "WireframeRendererError";
    }

    Case case_;
    std::string functionName_;
};

}  // namespace rf
