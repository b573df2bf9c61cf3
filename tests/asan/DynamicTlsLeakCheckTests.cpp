// The leak check must survive a dynamic thread-local block that starts 16 bytes into a page.
// GCC 12's runtime, unless told otherwise (cmake/AddressSanitizerDefaults.cpp), takes the bytes
// before such a block for a glibc header and scans a "range" starting at a small number: the
// check crashes after every test passed, on some machines every time. The fixture puts the
// block there on purpose.
//
// A thread's chunks of one size come one after the other from a region of its own, so the
// block lands 16 bytes into a page when the allocation before it ends a page.

#include <dlfcn.h>
#include <sanitizer/lsan_interface.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

#include <gtest/gtest.h>

namespace {

constexpr std::uintptr_t pageSize = 4096;
constexpr std::uintptr_t glibcHeaderSize = 16;

TEST(DynamicTlsLeakCheck, ABlockSixteenBytesIntoAPageIsScannedWithoutCrashing) {
    void* module = dlopen(RF_DYNAMIC_TLS_MODULE, RTLD_NOW);
    ASSERT_NE(module, nullptr) << dlerror();
    const auto blockOfThisThread =
        reinterpret_cast<char* (*)()>(dlsym(module, "rfDynamicTlsBlock"));
    ASSERT_NE(blockOfThisThread, nullptr) << dlerror();

    std::vector<void*> passedOver;
    passedOver.reserve(4096);
    bool pageEnds = false;
    while (!pageEnds && passedOver.size() < passedOver.capacity()) {
        passedOver.push_back(std::malloc(16));
        pageEnds = reinterpret_cast<std::uintptr_t>(passedOver.back()) % pageSize ==
                   pageSize - glibcHeaderSize;
    }
    ASSERT_TRUE(pageEnds) << "no 16-byte chunk ends a page";
    const auto block = reinterpret_cast<std::uintptr_t>(blockOfThisThread());
    for (void* chunk : passedOver) std::free(chunk);
    ASSERT_EQ(block % pageSize, glibcHeaderSize) << "the block did not land after the chunk";

    // Crashes the process here while the runtime reads the block as a glibc header.
    __lsan_do_recoverable_leak_check();
}

}  // namespace
