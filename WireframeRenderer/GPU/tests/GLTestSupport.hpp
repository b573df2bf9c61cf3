#pragma once

// A real window with a debug context for every GL test: any GL error the driver reports
// fails the running test. Tests run under scripts/with-xvfb.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "WireframeRenderer/GPU/GLDebugOutput.hpp"
#include "WireframeRenderer/GPU/GLDevice.hpp"
#include "WireframeRenderer/GPU/GLWindow.hpp"

namespace rf::test {

class GLTest : public ::testing::Test {
protected:
    void SetUp() override { openWindow(96, 64); }

    void openWindow(int width, int height) {
        debug_.reset();
        device_.reset();
        window_.reset();
        GLWindow::Options options;
        options.width = width;
        options.height = height;
        options.resizable = false;
        options.debugContext = true;
        window_ = GLWindow::open(options);
        ASSERT_NE(window_, nullptr) << "no OpenGL 3.3 core context (is DISPLAY an Xvfb?)";
        device_.emplace();
        debug_.emplace([](const GLDebugMessage& message) {
            if (message.isError())
                ADD_FAILURE() << "GL error " << message.id << ": " << message.text;
        });
        ASSERT_TRUE(debug_->active()) << "the driver offers no debug output";
    }

    GLWindow& window() { return *window_; }
    GLDevice& device() { return *device_; }

private:
    std::unique_ptr<GLWindow> window_;
    std::optional<GLDevice> device_;
    std::optional<GLDebugOutput> debug_;
};

struct RGBA {
    int r = 0;
    int g = 0;
    int b = 0;
    int a = 0;
    bool operator==(const RGBA&) const = default;
};

// The pixel at (x, y), counted from the top-left, of an RGBA8 image `width` pixels wide.
inline RGBA pixelAt(const std::vector<std::uint8_t>& pixels, int width, int x, int y) {
    const std::size_t at = (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) +
                            static_cast<std::size_t>(x)) *
                           4;
    return {pixels[at], pixels[at + 1], pixels[at + 2], pixels[at + 3]};
}

inline std::ostream& operator<<(std::ostream& out, const RGBA& c) {
    return out << "rgba(" << c.r << ", " << c.g << ", " << c.b << ", " << c.a << ")";
}

// Colours compared as a person would: each channel within `tolerance` of the expected byte.
inline ::testing::AssertionResult near(const RGBA& actual, const RGBA& expected,
                                       int tolerance = 3) {
    const auto close = [&](int a, int b) { return a - b <= tolerance && b - a <= tolerance; };
    if (close(actual.r, expected.r) && close(actual.g, expected.g) && close(actual.b, expected.b)) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << actual << " is not near " << expected;
}

// A colour of the style as the target stores it.
inline RGBA bytes(float r, float g, float b) {
    const auto toByte = [](float v) { return static_cast<int>(v * 255.0f + 0.5f); };
    return {toByte(r), toByte(g), toByte(b), 255};
}

// Writes the image as a PNG in the test's working folder (the build folder) and returns its
// path.
std::filesystem::path writeScreenshot(const std::string& name, int width, int height,
                                      const std::vector<std::uint8_t>& pixels);

}  // namespace rf::test
