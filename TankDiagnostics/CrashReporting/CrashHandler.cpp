/*
 * Installs handlers for fatal signals and std::terminate that write one crash record into a file
 * descriptor opened beforehand. `install` prepares everything the handler reads ahead of time: the
 * module list, warmed-up libunwind tables, and an alternate stack for the installing thread.
 * `publishScope` keeps a double-buffered copy of the scope JSON. In a crash, the first thread
 * writes the record using only write(2) and hand-rolled number formatting, while later ones wait
 * up to a second for it. Each then restores the default action and dies. `uninstall` puts back the
 * previous signal actions and terminate handler.
 */
#include "TankDiagnostics/CrashReporting/CrashHandler.hpp"

#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <exception>
#include <memory>
#include <string>
#include <typeinfo>

#include <cxxabi.h>
#include <link.h>
#include <pthread.h>
#include <sys/mman.h>
#include <time.h>
#include <unistd.h>

#define UNW_LOCAL_ONLY
#include <libunwind.h>

// The record, one item per line, read back on the next start:
//   RFCRASH 1
//   signal <number>
//   code <si_code>
//   address 0x<hex>              (faults raised by the CPU only)
//   exception <mangled type>     (terminate with an active exception only)
//   frame 0x<hex>                (innermost first, from the interrupted frame)
//   module 0x<start> 0x<end> <file name>
//   scope <byte count>
//   <scope JSON>
//   end

namespace rf::CrashHandler {
namespace {

// previousActions is indexed in the same order as this array.
constexpr int fatalSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT, SIGTRAP};
constexpr std::size_t signalCount = std::size(fatalSignals);
constexpr int maxFrames = 64;
// Large enough for libunwind and sanitizer-instrumented frames while the normal stack is gone.
constexpr std::size_t alternateStackSize = 256 * 1024;
constexpr std::size_t maxModulesBytes = 32 * 1024;
// How long a second crashing thread waits for the first one's record before dying.
constexpr int waitForRecordMilliseconds = 1000;

// At -1 no record is written. `crashing` lets exactly one thread write, and `recordDone` lets the
// others stop waiting early.
std::atomic<int> recordFd{-1};
std::atomic<bool> crashing{false};
std::atomic<bool> recordDone{false};
std::atomic<bool> installed{false};

// Double-buffered scope: the writer fills the idle buffer, then flips `activeScope`.
char scopeBuffers[2][maxScopeBytes];
std::atomic<std::size_t> scopeLengths[2];
std::atomic<int> activeScope{0};

char modulesText[maxModulesBytes];
// Filled once by install, then only read by the handler.
std::size_t modulesLength = 0;

struct sigaction previousActions[signalCount];
std::terminate_handler previousTerminate = nullptr;

// The installing thread's alternate stack, kept until uninstall() on that same thread.
std::unique_ptr<ThreadAlternateStack> installerStack;
pthread_t installerThread{};

// --- async-signal-safe output ---

void writeAll(int fd, const char* data, std::size_t length) {
    // Loops over partial writes and retries on EINTR. Any other error ends the output silently,
    // since nothing can be reported from a handler.
    while (length > 0) {
        const ssize_t n = ::write(fd, data, length);
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            return;
        }
        data += n;
        length -= static_cast<std::size_t>(n);
    }
}

void writeText(int fd, const char* text) { writeAll(fd, text, std::strlen(text)); }

void writeHex(int fd, std::uintptr_t value) {
    // Two chars for "0x" plus two hex digits per byte, filled from the end without padding: 0
    // prints "0x0", 42 prints "0x2a".
    char digits[2 + 2 * sizeof value];
    std::size_t i = sizeof digits;
    do {
        digits[--i] = "0123456789abcdef"[value & 0xF];
        value >>= 4;
    } while (value != 0);
    digits[--i] = 'x';
    digits[--i] = '0';
    writeAll(fd, digits + i, sizeof digits - i);
}

void writeDecimal(int fd, long value) {
    char digits[24];
    std::size_t i = sizeof digits;
    const bool negative = value < 0;
    unsigned long magnitude =
        negative ? 0UL - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    do {
        digits[--i] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
    } while (magnitude != 0);
    if (negative) {
        digits[--i] = '-';
    }
    writeAll(fd, digits + i, sizeof digits - i);
}

void writeStack(int fd) {
    unw_context_t context;
    unw_cursor_t cursor;
    if (unw_getcontext(&context) != 0 || unw_init_local(&cursor, &context) != 0) {
        return;
    }
    std::uintptr_t frames[maxFrames];
    int count = 0;
    // Set to the index after the signal trampoline frame, so output starts at the interrupted
    // code. When no signal frame is found, as on the terminate path, every frame is written.
    int interrupted = -1;
    do {
        unw_word_t ip = 0;
        if (unw_get_reg(&cursor, UNW_REG_IP, &ip) < 0) {
            break;
        }
        frames[count++] = static_cast<std::uintptr_t>(ip);
        // The frames of the handler itself are noise: the stack starts where the signal hit.
        if (interrupted < 0 && unw_is_signal_frame(&cursor) > 0) {
            interrupted = count;
        }
    } while (count < maxFrames && unw_step(&cursor) > 0);
    for (int i = interrupted >= 0 ? interrupted : 0; i < count; ++i) {
        writeText(fd, "frame ");
        writeHex(fd, frames[i]);
        writeText(fd, "\n");
    }
}

bool hasFaultAddress(int signal, int code) {
    // A positive si_code means the kernel raised the fault; kill, raise and tgkill give codes at
    // or below zero, where si_addr means nothing.
    return code > 0 && (signal == SIGSEGV || signal == SIGBUS || signal == SIGILL ||
                        signal == SIGFPE || signal == SIGTRAP);
}

void writeRecord(int signal, int code, const void* address, const char* exceptionType) {
    const int fd = recordFd.load();
    if (fd < 0) {
        return;
    }
    writeText(fd, "RFCRASH 1\nsignal ");
    writeDecimal(fd, signal);
    writeText(fd, "\ncode ");
    writeDecimal(fd, code);
    writeText(fd, "\n");
    if (hasFaultAddress(signal, code)) {
        writeText(fd, "address ");
        writeHex(fd, reinterpret_cast<std::uintptr_t>(address));
        writeText(fd, "\n");
    }
    if (exceptionType != nullptr) {
        writeText(fd, "exception ");
        writeText(fd, exceptionType);
        writeText(fd, "\n");
    }
    writeStack(fd);
    writeAll(fd, modulesText, modulesLength);
    // The index is read once and its own length used. publishScope fills the idle buffer before
    // flipping, so this sees either the old or the new scope whole.
    const int active = activeScope.load();
    const std::size_t length = scopeLengths[active].load();
    writeText(fd, "scope ");
    writeDecimal(fd, static_cast<long>(length));
    writeText(fd, "\n");
    writeAll(fd, scopeBuffers[active], length);
    // The newline puts "end" on its own line after raw JSON. fsync pushes the record out before
    // the process dies.
    writeText(fd, "\nend\n");
    ::fsync(fd);
}

void restoreDefault(int signal) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(signal, &action, nullptr);
}

void waitForOtherRecord() {
    // Sleeps in 10 ms steps, at most 100 times.
    timespec pause{0, 10 * 1000 * 1000};
    for (int waited = 0; waited < waitForRecordMilliseconds && !recordDone.load(); waited += 10) {
        ::nanosleep(&pause, nullptr);
    }
}

void onSignal(int signal, siginfo_t* info, void*) {
    // write, nanosleep and sigaction may change errno for the interrupted code.
    const int savedErrno = errno;
    // exchange returns the old value, so only the first crashing thread writes.
    if (!crashing.exchange(true)) {
        writeRecord(signal, info != nullptr ? info->si_code : 0,
                    info != nullptr ? info->si_addr : nullptr, nullptr);
        recordDone.store(true);
    } else {
        waitForOtherRecord();
    }
    // Die as the process would have without us: a fault repeats when the handler returns,
    // a raised signal is delivered once the handler returns.
    restoreDefault(signal);
    ::raise(signal);
    errno = savedErrno;
}

void onTerminate() {
    if (!crashing.exchange(true)) {
        // The type of the exception in flight, or null when terminate was called without one.
        // name() gives the mangled name, which CrashEvent demangles when the record is read.
        const std::type_info* type = abi::__cxa_current_exception_type();
        // Recorded as SIGABRT with code 0, so no address line is written.
        writeRecord(SIGABRT, 0, nullptr, type != nullptr ? type->name() : nullptr);
        recordDone.store(true);
    } else {
        waitForOtherRecord();
    }
    restoreDefault(SIGABRT);
    // SIGABRT's default action is back in place, so abort does not re-enter onSignal.
    std::abort();
}

void appendModule(const char* text, std::size_t length) {
    // A module line that would overflow the buffer is dropped, though a later, shorter one may
    // still fit.
    if (modulesLength + length <= maxModulesBytes) {
        std::memcpy(modulesText + modulesLength, text, length);
        modulesLength += length;
    }
}

// File names only: a folder could name the user.
int addModule(dl_phdr_info* info, std::size_t, void*) {
    // The range spans every PT_LOAD segment, shifted by the load base. Segments at 0x0 (size
    // 0x1000) and 0x2000 (size 0x500) with base 0x7f000000 give 0x7f000000 to 0x7f002500. Objects
    // with no loadable segment leave high at 0 and are skipped.
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    for (int i = 0; i < info->dlpi_phnum; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type == PT_LOAD) {
            low = std::min<std::uintptr_t>(low, info->dlpi_addr + header.p_vaddr);
            high =
                std::max<std::uintptr_t>(high, info->dlpi_addr + header.p_vaddr + header.p_memsz);
        }
    }
    if (high == 0) {
        return 0;
    }
    std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
    if (name.empty()) {
        char path[4096];
        // An empty name is the main executable. readlink does not null-terminate, so only its
        // returned length is used.
        const ssize_t n = ::readlink("/proc/self/exe", path, sizeof path - 1);
        name = n > 0 ? std::string(path, static_cast<std::size_t>(n)) : "main";
    }
    // Without a slash, npos + 1 wraps to 0 and the whole name is kept.
    name = name.substr(name.find_last_of('/') + 1);
    char line[512];
    const int n =
        std::snprintf(line, sizeof line, "module 0x%zx 0x%zx %s\n", static_cast<std::size_t>(low),
                      static_cast<std::size_t>(high), name.c_str());
    if (n > 0) {
        // snprintf returns the length it wanted, so a long name is capped to what fits in the
        // buffer.
        appendModule(line, std::min(static_cast<std::size_t>(n), sizeof line - 1));
    }
    return 0;
}

}  // namespace

ThreadAlternateStack::ThreadAlternateStack() {
    void* memory = ::mmap(nullptr, alternateStackSize, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    // On failure memory_ stays null, and the destructor then does nothing.
    if (memory == MAP_FAILED) {
        return;
    }
    stack_t stack{};
    stack.ss_sp = memory;
    stack.ss_size = alternateStackSize;
    if (::sigaltstack(&stack, &previous_) != 0) {
        ::munmap(memory, alternateStackSize);
        return;
    }
    memory_ = memory;
}

ThreadAlternateStack::~ThreadAlternateStack() {
    if (memory_ == nullptr) {
        return;
    }
    // A thread that had no alternate stack before gets none again; otherwise its previous stack is
    // reinstated before this one is unmapped.
    if ((previous_.ss_flags & SS_DISABLE) != 0) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
    } else {
        ::sigaltstack(&previous_, nullptr);
    }
    ::munmap(memory_, alternateStackSize);
}

bool install(int fd) {
    // exchange makes a concurrent or repeated install fail until uninstall clears the flag.
    if (installed.exchange(true)) {
        return false;
    }
    // Reset, so a reinstall after uninstall starts afresh.
    crashing.store(false);
    recordDone.store(false);
    modulesLength = 0;
    ::dl_iterate_phdr(addModule, nullptr);
    // libunwind finds its tables on first use; doing that now keeps it out of the handler.
    {
        unw_context_t context;
        unw_cursor_t cursor;
        if (unw_getcontext(&context) == 0 && unw_init_local(&cursor, &context) == 0) {
            unw_step(&cursor);
        }
    }
    // Stored before the handlers go in, so a crash right after installation already has a target.
    recordFd.store(fd);
    installerStack = std::make_unique<ThreadAlternateStack>();
    installerThread = ::pthread_self();
    for (std::size_t i = 0; i < signalCount; ++i) {
        struct sigaction action {};
        action.sa_sigaction = onSignal;
        // SA_ONSTACK uses the alternate stack on threads that have one, so a stack overflow can
        // still run the handler.
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        sigemptyset(&action.sa_mask);
        ::sigaction(fatalSignals[i], &action, &previousActions[i]);
    }
    previousTerminate = std::set_terminate(onTerminate);
    return true;
}

void uninstall() {
    if (!installed.load()) {
        return;
    }
    for (std::size_t i = 0; i < signalCount; ++i) {
        ::sigaction(fatalSignals[i], &previousActions[i], nullptr);
    }
    std::set_terminate(previousTerminate);
    recordFd.store(-1);
    // sigaltstack acts only on the calling thread, so the stack can be switched off only from the
    // installer thread.
    if (::pthread_equal(installerThread, ::pthread_self())) {
        installerStack.reset();
    } else {
        // Another thread's stack cannot be switched from here; it stays mapped for good.
        (void)installerStack.release();
    }
    // Cleared last, so a new install cannot start while the handlers are still being restored.
    installed.store(false);
}

bool isInstalled() { return installed.load(); }

void publishScope(std::string_view scopeJson) {
    const int idle = 1 - activeScope.load();
    // A scope larger than maxScopeBytes is cut to that length.
    const std::size_t length = std::min(scopeJson.size(), maxScopeBytes);
    std::memcpy(scopeBuffers[idle], scopeJson.data(), length);
    scopeLengths[idle].store(length);
    // The flip comes after the copy and length store, so the handler never reads a half-written
    // buffer.
    activeScope.store(idle);
}

}  // namespace rf::CrashHandler
