/*
 * Finds, reads and draws from the default name list. all() takes the executable's folder, load()
 * reads the resource from the first folder holding the bundle, parse() turns valid UTF-8 into
 * trimmed, non-blank lines, and pick() draws one uniformly. Any failure on that path gives an
 * empty list, which pick() turns into the fallback name.
 */
#include "TankSimulation/Text/PlayerNames.hpp"

#include <fstream>
#include <iterator>
#include <system_error>

#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

std::vector<std::string> PlayerNames::parse(std::string_view bytes) {
    std::vector<std::string> names;
    // One malformed byte anywhere empties the whole list, not just its line.
    if (!text::isValidUtf8(bytes)) return names;
    for (const std::string& line : text::splitLines(bytes)) {
        std::string name = text::trimWhitespaceAndNewlines(line);
        if (!name.empty()) names.push_back(std::move(name));
    }
    return names;
}

std::vector<std::string> PlayerNames::load(
    const std::vector<std::filesystem::path>& candidateFolders) {
    for (const std::filesystem::path& folder : candidateFolders) {
        std::error_code error;
        const std::filesystem::path bundle = folder / bundleName;
        // The error_code overload makes a missing or unreadable folder a skip rather than an
        // exception.
        if (!std::filesystem::is_directory(bundle, error)) continue;
        // The first folder holding the bundle decides, even when its resource is missing.
        std::ifstream file(bundle / resourceName, std::ios::binary);
        if (!file) return {};
        const std::string bytes{std::istreambuf_iterator<char>(file),
                                std::istreambuf_iterator<char>()};
        // Reaching the end sets fail and eof, which is expected; only bad() marks a read that
        // broke partway.
        if (file.bad()) return {};
        return parse(bytes);
    }
    return {};
}

std::vector<std::filesystem::path> PlayerNames::candidateFolders() {
    std::error_code error;
    // Uses the Linux /proc link; on failure no folder is searched, so all() is empty.
    const std::filesystem::path executable = std::filesystem::read_symlink("/proc/self/exe", error);
    if (error) return {};
    return {executable.parent_path()};
}

const std::vector<std::string>& PlayerNames::all() {
    // A function-local static is initialised once, thread-safely; later changes to the file are
    // not seen.
    static const std::vector<std::string> names = load(candidateFolders());
    return names;
}

std::string PlayerNames::pick(const std::vector<std::string>& names, const Random64& random64) {
    if (names.empty()) return std::string(fallbackName);
    const auto count = static_cast<std::uint64_t>(names.size());
    // Multiply-high: the high 64 bits of random * count are uniform in [0, count) once the
    // few low products that would favour some indices are drawn again.
    unsigned __int128 product = static_cast<unsigned __int128>(random64()) * count;
    auto low = static_cast<std::uint64_t>(product);
    // threshold is always below count, so this cheap test skips the modulo on almost every draw.
    if (low < count) {
        // This is 2^64 mod count, computed in 64-bit arithmetic. For count 3 it is 1, so only a
        // low half of 0 is drawn again.
        const std::uint64_t threshold = (0 - count) % count;
        while (low < threshold) {
            product = static_cast<unsigned __int128>(random64()) * count;
            low = static_cast<std::uint64_t>(product);
        }
    }
    return names[static_cast<std::size_t>(product >> 64)];
}

std::string PlayerNames::random(const Random64& random64) { return pick(all(), random64); }

}  // namespace rf
