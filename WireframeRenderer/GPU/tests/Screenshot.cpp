#include <stb/stb_image_write.h>

#include "GLTestSupport.hpp"

namespace rf::test {

std::filesystem::path writeScreenshot(const std::string& name, int width, int height,
                                      const std::vector<std::uint8_t>& pixels) {
    const std::filesystem::path folder = std::filesystem::current_path() / "screenshots";
    std::filesystem::create_directories(folder);
    const std::filesystem::path path = folder / (name + ".png");
    const int written = stbi_write_png(path.c_str(), width, height, 4, pixels.data(), width * 4);
    EXPECT_NE(written, 0) << "could not write " << path;
    return path;
}

}  // namespace rf::test
