#include <stb/stb_image_write.h>

#include "GLTestSupport.hpp"

namespace rf::test {

std::filesystem::path writeScreenshot(const std::string& name, int width, int height,
                                      const std::vector<std::uint8_t>& pixels) {
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    // The window shows colour only; the faces' alpha (their fill factor) must not make the
    // image translucent.
    std::vector<std::uint8_t> opaque = pixels;
    for (std::size_t alpha = 3; alpha < opaque.size(); alpha += 4) opaque[alpha] = 255;
    const int written = stbi_write_png(path.c_str(), width, height, 4, opaque.data(), width * 4);
    EXPECT_NE(written, 0) << "could not write " << path;
    return path;
}

}  // namespace rf::test
