#pragma once

// Shared by the diagnostics tests: a task runner the test drains by hand, and the outside tools
// that check a ZIP archive; the temporary folder is the shared one.

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "TankDiagnostics/Core/TaskRunner.hpp"
#include "tests/support/TemporaryDirectory.hpp"

namespace rf::test {

// Background jobs and main-thread jobs wait in two queues until the test runs them.
class ManualTaskRunner final : public TaskRunner {
public:
    bool runInBackground(Job job) override {
        if (takes == 0) return false;
        --takes;
        background.push_back(std::move(job));
        return true;
    }
    void postToMain(Job job) override { main.push_back(std::move(job)); }

    // Runs queued jobs (and the jobs they queue) until both queues are empty.
    void drain() {
        while (!background.empty() || !main.empty()) {
            auto& queue = background.empty() ? main : background;
            auto job = std::move(queue.front());
            queue.pop_front();
            job();
        }
    }

    std::deque<Job> background;
    std::deque<Job> main;
    // Background jobs past this many are refused, as a full pool refuses them.
    std::size_t takes = std::numeric_limits<std::size_t>::max();
};

// '#' a decimal digit, 'H' an upper-case and 'h' a lower-case hexadecimal digit, '*' one or
// more decimal digits; any other character stands for itself.
inline bool matchesMask(std::string_view text, std::string_view mask) {
    std::size_t t = 0;
    for (const char m : mask) {
        const auto digit = [&](std::size_t at) {
            return at < text.size() && text[at] >= '0' && text[at] <= '9';
        };
        if (m == '*') {
            if (!digit(t)) return false;
            while (digit(t)) ++t;
            continue;
        }
        if (t >= text.size()) return false;
        const char c = text[t++];
        const bool ok = m == '#'   ? (c >= '0' && c <= '9')
                        : m == 'H' ? ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))
                        : m == 'h' ? ((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))
                                   : c == m;
        if (!ok) return false;
    }
    return t == text.size();
}

inline unsigned permissions(const std::filesystem::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_mode & 0777;
}

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void writeBytes(const std::filesystem::path& path, const std::vector<unsigned char>& bytes) {
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
}

// Runs a program with arguments (no shell) and returns its exit status and standard output.
struct CommandResult {
    int status = -1;
    std::string output;
};

inline CommandResult run(const std::vector<std::string>& arguments) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return {};
    }
    // posix_spawn, not fork: copying a sanitizer process's mappings is slow.
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 2);
    posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeFds[1]);
    std::vector<char*> argv;
    for (const auto& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    CommandResult result;
    char buffer[4096];
    ssize_t n = 0;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        result.output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    if (spawned != 0) {
        return result;
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return result;
}

// Both `unzip -t` and Python's zipfile must accept the archive; Python also prints each
// entry as "name method size crc" so a test can compare what it wrote.
inline std::string checkArchive(const std::filesystem::path& archive) {
    const auto unzip = run({"unzip", "-t", "-qq", archive.string()});
    // unzip warns (status 1) about an archive without entries; that is still a valid archive.
    const bool emptyWarning =
        unzip.status == 1 && unzip.output.find("zipfile is empty") != std::string::npos;
    if (unzip.status != 0 && !emptyWarning) {
        return "unzip -t failed: " + unzip.output;
    }
    static const char* script =
        "import sys, zipfile\n"
        "with zipfile.ZipFile(sys.argv[1]) as z:\n"
        "    bad = z.testzip()\n"
        "    if bad is not None: sys.exit('bad entry ' + bad)\n"
        "    for i in z.infolist():\n"
        "        print(i.filename, i.compress_type, i.file_size, '%08x' % i.CRC)\n";
    const auto python = run({"python3", "-I", "-S", "-c", script, archive.string()});
    if (python.status != 0) {
        return "zipfile failed: " + python.output;
    }
    return python.output;
}

}  // namespace rf::test
