/*
 * Tests of the GL layer, most of them through GLTest's window, device and debug output, where any
 * reported GL error fails the test. They cover debug messages, the render target's sample choice
 * and clear, the device's draw-call counter, and pipelines built from the shipped shader library
 * with their uniform-block layouts. They also cover bundle lookup and how the frame fences behave
 * when the GPU does not finish. The two plain TEST cases run without the fixture's window.
 */
#include <chrono>
#include <filesystem>
#include <fstream>

#include <gtest/gtest.h>

#include <unistd.h>
#include "GLTestSupport.hpp"
#include "WireframeRenderer/GPU/FrameFences.hpp"
#include "WireframeRenderer/GPU/GLPipeline.hpp"
#include "WireframeRenderer/GPU/RenderTarget.hpp"
#include "WireframeRenderer/GPU/ShaderLibrary.hpp"
#include "WireframeRenderer/GPU/WireframeRendererError.hpp"
#include "WireframeRenderer/Style/GPURecords.hpp"

namespace rf {
namespace {

using test::GLTest;

// An empty subclass, so these tests are grouped under GLLayer while still getting GLTest's window,
// device and debug output.
class GLLayer : public GLTest {};

// The message must already be in `seen` right after the failing glBindBuffer and before the local
// output goes out of scope.
TEST_F(GLLayer, DebugOutputReportsAGLErrorInsideTheFailingCall) {
    std::vector<GLDebugMessage> seen;
    {
        GLDebugOutput output([&](const GLDebugMessage& message) { seen.push_back(message); });
        glBindBuffer(GL_ARRAY_BUFFER, 987654);  // never generated: an invalid operation
        EXPECT_EQ(glGetError(), static_cast<GLenum>(GL_INVALID_OPERATION));
        ASSERT_FALSE(seen.empty());
    }
    // `seen` holds copies, so it can be read after the local output is destroyed.
    EXPECT_TRUE(seen.front().isError());
    EXPECT_FALSE(seen.front().text.empty());
}

// The expectations show that a renderer name containing a software rasteriser gets one sample
// whatever the limit, even when that name is wrapped inside another driver's name. Other renderers
// get four when the limit allows it, and a limit of two gives one.
TEST(RenderTargetSamples, FourOnAGPUThatOffersThemOneOnASoftwareRasteriser) {
    struct Case {
        const char* renderer;
        int limit;
        int samples;
    };
    for (const Case& c :
         {Case{"llvmpipe (LLVM 15.0.6, 256 bits)", 8, 1}, Case{"softpipe", 4, 1},
          Case{"Software Rasterizer", 4, 1}, Case{"SWR (LLVM 11.0.1, 256 bits)", 4, 1},
          Case{"zink (llvmpipe (LLVM 15.0.6, 256 bits))", 8, 1},
          Case{"Mesa Intel(R) UHD Graphics 620 (KBL GT2)", 16, 4},
          Case{"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49)", 8, 4},
          Case{"virgl (NVIDIA GeForce GTX 1080)", 4, 4}, Case{"NV134", 2, 1}}) {
        EXPECT_EQ(RenderTarget::sampleCountFor(c.renderer, c.limit), c.samples) << c.renderer;
    }
}

TEST_F(GLLayer, TargetResolvesItsClearColourWithFourSamplesAndWithOne) {
    // The test display is expected to use a software rasteriser, so the preferred count is one.
    EXPECT_EQ(RenderTarget::preferredSampleCount(device()), 1)
        << "Mesa's software rasteriser draws one sample: " << device().name();
    // Both counts run the same steps. A zero-width size is refused, 32×16 is prepared and cleared,
    // and the bottom-right pixel (31, 15) of the read-back image must match the clear colour.
    for (int count : {4, 1}) {
        RenderTarget target(device(), count);
        EXPECT_FALSE(target.prepare({0, 10}));
        ASSERT_TRUE(target.prepare({32, 16}));
        target.begin(Float4{0.2f, 0.4f, 0.6f, 1.0f});
        const std::vector<std::uint8_t> pixels = target.readPixels();
        EXPECT_TRUE(test::near(test::pixelAt(pixels, 32, 31, 15), test::bytes(0.2f, 0.4f, 0.6f)))
            << count << " samples";
        // Resolving after the read exercises the copy to the window for both counts; the fixture
        // fails the test on any GL error it raises.
        target.resolveToWindow();
    }
}

TEST_F(GLLayer, DrawCallsAreCountedThroughTheWrapper) {
    GLuint vertexArray = 0;
    glGenVertexArrays(1, &vertexArray);
    const ShaderLibrary library = ShaderLibrary::loadDefault(*ShaderLibrary::rendererBundle());
    GLPipeline sky(device(), *library.function("skyVertex"), *library.function("skyFragment"),
                   "Sky");
    RenderTarget target(device(), 1);
    ASSERT_TRUE(target.prepare({8, 8}));
    target.begin(Float4{0, 0, 0, 1});
    device().useProgram(sky.program());
    device().bindVertexArray(sky.vertexArray());
    device().drawInstanced(PrimitiveType::triangle, 3, 1);
    device().drawInstanced(PrimitiveType::triangle, 3, 1);
    // Both instanced draws went through the device's wrapper, so the counter reads two until it is
    // reset.
    EXPECT_EQ(device().drawCallCount(), 2u);
    device().resetDrawCallCount();
    EXPECT_EQ(device().drawCallCount(), 0u);
    glDeleteVertexArrays(1, &vertexArray);
}

// Every function of the shipped library compiles, and the uniform blocks the shaders declare
// have exactly the records' layout.
TEST_F(GLLayer, ShippedPipelinesBuildWithTheRecordLayouts) {
    const std::optional<std::filesystem::path> bundle = ShaderLibrary::rendererBundle();
    ASSERT_TRUE(bundle) << "the bundle is copied beside the test executable";
    const ShaderLibrary library = ShaderLibrary::loadDefault(*bundle);
    GLPipeline faces(device(), *library.function("faceVertex"), *library.function("flatFragment"),
                     "Faces");
    GLPipeline edges(device(), *library.function("edgeVertex"), *library.function("flatFragment"),
                     "Edges");
    GLPipeline sky(device(), *library.function("skyVertex"), *library.function("skyFragment"),
                   "Sky");

    // Two 64-byte matrices fill bytes 0 to 128, the two-float viewport size takes 128 to 136, and
    // the two floats follow at 136 and 140. The block size must equal the C++ record's size.
    const GLPipeline::BlockLayout frame =
        edges.blockLayout("FrameUniforms", {"FrameUniforms.view", "FrameUniforms.projection",
                                            "FrameUniforms.viewportSize", "FrameUniforms.lineWidth",
                                            "FrameUniforms.depthPull"});
    EXPECT_EQ(frame.size, static_cast<GLint>(sizeof(FrameUniforms)));
    EXPECT_EQ(frame.offsets, (std::vector<GLint>{0, 64, 128, 136, 140}));
    const GLPipeline::BlockLayout skyBlock = sky.blockLayout(
        "SkyUniforms", {"SkyUniforms.inverseViewProjection", "SkyUniforms.background",
                        "SkyUniforms.accent", "SkyUniforms.time", "SkyUniforms.seed"});
    EXPECT_EQ(skyBlock.size, static_cast<GLint>(sizeof(SkyUniforms)));
    // One matrix (0 to 64), two four-float colours at 64 and 80, then the two floats at 96 and
    // 100.
    EXPECT_EQ(skyBlock.offsets, (std::vector<GLint>{0, 64, 80, 96, 100}));
    // A location of zero or more means the uniform exists and is active in the linked program.
    EXPECT_GE(edges.segmentCountLocation(), 0);
    EXPECT_GE(faces.recordBaseLocation(1), 0);
}

// The vertex source uses an undeclared `x`, so it cannot compile. The error names the function in
// what() and carries the driver's log separately.
TEST_F(GLLayer, ABrokenFunctionFailsThePipelineWithTheDriverLog) {
    ShaderFunction broken{"faceVertex", GL_VERTEX_SHADER,
                          "#version 330 core\nvoid main() { x; }\n"};
    const ShaderLibrary library = ShaderLibrary::loadDefault(*ShaderLibrary::rendererBundle());
    try {
        GLPipeline pipeline(device(), broken, *library.function("flatFragment"), "Faces");
        FAIL() << "a function that does not compile builds no pipeline";
    } catch (const GLPipelineError& error) {
        EXPECT_STREQ(error.what(), "shader function did not compile: faceVertex");
        EXPECT_FALSE(error.driverLog().empty());
    }
}

TEST(ShaderLibrary, BundleIsTheFirstCandidateHoldingItAndALibraryNeedsItsFolder) {
    // The process id keeps parallel runs apart, and the first remove_all clears anything left by
    // an earlier run.
    const std::filesystem::path root =
        std::filesystem::temp_directory_path() / ("rf-bundles-" + std::to_string(::getpid()));
    std::filesystem::remove_all(root);
    std::filesystem::create_directories(root / "b" / ShaderLibrary::bundleName);
    std::filesystem::create_directories(root / "c" / ShaderLibrary::bundleName);
    // "a" has no bundle folder, and "b" wins over "c" because it comes first.
    EXPECT_EQ(ShaderLibrary::findBundle({root / "a", root / "b", root / "c"}),
              root / "b" / ShaderLibrary::bundleName);
    EXPECT_EQ(ShaderLibrary::findBundle({root / "a"}), std::nullopt);
    try {
        // The bundle folder exists but its library folder does not, so loading throws
        // shaderLibraryUnavailable. Its description holds only the case name.
        ShaderLibrary::loadDefault(root / "b" / ShaderLibrary::bundleName);
        FAIL() << "a bundle without its library folder has no library";
    } catch (const WireframeRendererError& error) {
        EXPECT_EQ(error.errorCase(), WireframeRendererError::Case::shaderLibraryUnavailable);
        EXPECT_EQ(error.safeDescription(), "WireframeRendererError.shaderLibraryUnavailable");
    }
    std::filesystem::remove_all(root);
}

// The injected wait reports failure while `stuck` is set. Three frames fit in flight, and a fourth
// acquire tries the wait, returns false and completes nothing. Once unstuck and after glFinish,
// acquire completes frames 1 to 3 in commit order.
TEST_F(GLLayer, FencesHoldThreeFramesAndDropTheFourthWhenTheGPUSeemsStuck) {
    FrameFences fences(device(), std::chrono::milliseconds(5));
    std::vector<std::uint64_t> completed;
    const auto completion = [&](std::uint64_t frame, std::optional<double> seconds) {
        completed.push_back(frame);
        // The completion gets an optional time; when one is given it must not be negative.
        if (seconds) {
            EXPECT_GE(*seconds, 0.0);
        }
    };
    bool stuck = true;
    int waits = 0;
    fences.setFenceWait([&](GLsync fence, std::chrono::nanoseconds timeout) {
        ++waits;
        if (stuck) return false;
        return FrameFences::waitOnDriver(fence, timeout);
    });
    for (std::uint64_t frame = 1; frame <= 3; ++frame) {
        ASSERT_TRUE(fences.acquire(completion));
        // Each frame's timer is begun after acquire and before commit.
        fences.beginTimer();
        fences.commit(frame);
    }
    EXPECT_EQ(fences.inFlight(), 3u);
    waits = 0;
    EXPECT_FALSE(fences.acquire(completion)) << "a fourth frame never waits without bound";
    EXPECT_GT(waits, 0);
    EXPECT_TRUE(completed.empty());

    stuck = false;
    // glFinish makes all submitted work finish, so the driver wait returns at once.
    glFinish();
    ASSERT_TRUE(fences.acquire(completion));
    EXPECT_EQ(completed, (std::vector<std::uint64_t>{1, 2, 3}));
    // release drops every frame still in flight.
    fences.release();
    EXPECT_EQ(fences.inFlight(), 0u);
}

}  // namespace
}  // namespace rf
