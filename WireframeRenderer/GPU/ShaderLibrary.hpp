#pragma once

// The renderer's shader library: GLSL sources shipped in the resource bundle
// "RumblefieldKit_WireframeRenderer.bundle" beside the executable. The bundle's default
// library is the folder "default.glsllib": the shared declarations in "Records.glsl" and one
// file per shader function, "<name>.vert" for a vertex function or "<name>.frag" for a
// fragment function.

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <epoxy/gl.h>

namespace rf {

struct ShaderFunction {
    std::string name;
    GLenum stage = GL_VERTEX_SHADER;
    std::string source;  // complete, with the version line and the shared declarations
};

class ShaderLibrary final {
public:
    static constexpr std::string_view bundleName = "RumblefieldKit_WireframeRenderer.bundle";
    static constexpr std::string_view defaultLibraryName = "default.glsllib";
    static constexpr std::string_view sharedSourceName = "Records.glsl";

    // The first candidate folder holding the bundle, in order.
    static std::optional<std::filesystem::path> findBundle(
        const std::vector<std::filesystem::path>& candidateFolders);
    // Where the game's bundle is looked for: the executable's folder.
    static std::vector<std::filesystem::path> candidateFolders();
    // The game's bundle, looked up once on first use. Logs at fault level when it is missing.
    static const std::optional<std::filesystem::path>& rendererBundle();

    // The bundle's default library; throws WireframeRendererError::shaderLibraryUnavailable
    // when it is missing or unreadable.
    static ShaderLibrary loadDefault(const std::filesystem::path& bundle);

    // Nothing when the library has no function of that name.
    std::optional<ShaderFunction> function(std::string_view name) const;

private:
    std::string shared_;
    std::map<std::string, ShaderFunction, std::less<>> functions_;
};

}  // namespace rf
