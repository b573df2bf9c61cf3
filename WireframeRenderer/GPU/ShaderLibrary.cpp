/*
 * Finds the renderer's resource bundle next to the running executable and builds the default
 * shader library from it. Each .vert or .frag file in the library folder becomes a function named
 * by its file stem. Its source is the GLSL 330 core version line, then the shared source, a
 * newline and the file's own text. A missing folder or an unreadable file throws
 * shaderLibraryUnavailable.
 */
#include "WireframeRenderer/GPU/ShaderLibrary.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "Logging/Log.hpp"
#include "WireframeRenderer/GPU/WireframeRendererError.hpp"

namespace rf {

namespace {

constexpr std::string_view versionLine = "#version 330 core\n";

std::optional<std::string> readFile(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    // Nothing when the file cannot be opened or a read fails partway; an empty file gives an empty
    // string.
    if (!file) return std::nullopt;
    std::string bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
    if (file.bad()) return std::nullopt;
    return bytes;
}

}  // namespace

std::optional<std::filesystem::path> ShaderLibrary::findBundle(
    const std::vector<std::filesystem::path>& candidateFolders) {
    for (const std::filesystem::path& folder : candidateFolders) {
        // Errors are swallowed, so a folder that cannot be examined counts as having no bundle;
        // the first match wins.
        std::error_code error;
        const std::filesystem::path bundle = folder / bundleName;
        if (std::filesystem::is_directory(bundle, error)) return bundle;
    }
    return std::nullopt;
}

std::vector<std::filesystem::path> ShaderLibrary::candidateFolders() {
    std::error_code error;
    // The running executable's path as given by Linux's /proc; when it cannot be read, no folder
    // is searched.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return {executable.parent_path()};
}

const std::optional<std::filesystem::path>& ShaderLibrary::rendererBundle() {
    // The search runs once per process: a missing bundle is logged once, and the empty result is
    // cached and never searched again.
    static const std::optional<std::filesystem::path> bundle = [] {
        std::optional<std::filesystem::path> found = findBundle(candidateFolders());
        if (!found) {
            Log::rendering().fault("unable to find bundle named RumblefieldKit_WireframeRenderer");
        }
        return found;
    }();
    return bundle;
}

ShaderLibrary ShaderLibrary::loadDefault(const std::filesystem::path& bundle) {
    const std::filesystem::path folder = bundle / defaultLibraryName;
    std::error_code error;
    if (!std::filesystem::is_directory(folder, error)) {
        throw WireframeRendererError::shaderLibraryUnavailable();
    }
    std::optional<std::string> shared = readFile(folder / sharedSourceName);
    if (!shared) throw WireframeRendererError::shaderLibraryUnavailable();

    ShaderLibrary library;
    library.shared_ = std::move(*shared);
    std::filesystem::directory_iterator entries(folder, error);
    if (error) throw WireframeRendererError::shaderLibraryUnavailable();
    for (const std::filesystem::directory_entry& entry : entries) {
        const std::filesystem::path& path = entry.path();
        const std::string extension = path.extension().string();
        GLenum stage = 0;
        if (extension == ".vert") {
            stage = GL_VERTEX_SHADER;
        } else if (extension == ".frag") {
            stage = GL_FRAGMENT_SHADER;
        } else {
            // Files with any other extension are skipped, so they are never compiled on their own.
            continue;
        }
        std::optional<std::string> body = readFile(path);
        if (!body) throw WireframeRendererError::shaderLibraryUnavailable();
        std::string source;
        // The extra 1 is the newline between the shared source and the body, which keeps the
        // body's first line apart from the shared source's last line.
        source.reserve(versionLine.size() + library.shared_.size() + body->size() + 1);
        source.append(versionLine).append(library.shared_).append("\n").append(*body);
        const std::string name = path.stem().string();
        library.functions_[name] = ShaderFunction{name, stage, std::move(source)};
    }
    return library;
}

std::optional<ShaderFunction> ShaderLibrary::function(std::string_view name) const {
    const auto found = functions_.find(name);
    if (found == functions_.end()) return std::nullopt;
    // A copy of the stored function; an unknown name gives nothing rather than throwing.
    return found->second;
}

}  // namespace rf
