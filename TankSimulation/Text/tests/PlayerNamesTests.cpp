/*
 * Checks PlayerNames. `parse` reads the bytes of a names resource into a list, and `pick` chooses
 * one entry using a 64-bit random source the caller passes. `load` searches candidate folders for
 * the names bundle, and `all` and `random` use the list shipped beside the test executable. Random
 * sources are scripted with `sequence`, so each pick is an exact expectation rather than a
 * statistical one. Files for `load` go into a fresh temporary folder, which is removed when its
 * test ends.
 */
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>

#include "TankSimulation/Text/PlayerNames.hpp"

namespace rf {
namespace {

using Names = std::vector<std::string>;

TEST(PlayerNamesTest, Parse) {
    const struct {
        const char* name;
        std::string bytes;
        Names expected;
    } cases[] = {
        {"CR LF, blank line, padding, line separator",
         "Ada\r\n\n  Bo  \xE2\x80\xA8"
         "Cy",
         {"Ada", "Bo", "Cy"}},
        {"only blanks", "\n   \n\t\r\n  ", {}},
        {"empty", "", {}},
        {"duplicates stay, long names stay whole",
         "Kim\nKim\nAlexandrina Konstantinopoulou\n",
         {"Kim", "Kim", "Alexandrina Konstantinopoulou"}},
        {"not UTF-8", "Ada\n\xFF\xFE\nBo", {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(PlayerNames::parse(c.bytes), c.expected) << c.name;
    }
}

// Returns the given values in order. `at` throws std::out_of_range on a draw past the last value,
// so a pick that draws more than listed fails the test.
std::function<std::uint64_t()> sequence(std::vector<std::uint64_t> values) {
    return [values, i = std::size_t{0}]() mutable { return values.at(i++); };
}

TEST(PlayerNamesTest, PickIsUniformWithoutBias) {
    const Names three{"Ada", "Bo", "Cy"};
    const auto max = std::numeric_limits<std::uint64_t>::max();
    // The expected picks fit an index taken from the high 64 bits of draw times list size. 1 × 3
    // gives 0 (Ada); 2^63 × 3 = 2^64 + 2^63 gives 1 (Bo); (2^64 − 1) × 3 gives 2 (Cy).
    EXPECT_EQ(PlayerNames::pick(three, sequence({1})), "Ada");
    EXPECT_EQ(PlayerNames::pick(three, sequence({std::uint64_t{1} << 63})), "Bo");
    EXPECT_EQ(PlayerNames::pick(three, sequence({max})), "Cy");
    // 0 * 3 leaves a low product below the rejection threshold: drawn again.
    EXPECT_EQ(PlayerNames::pick(three, sequence({0, max})), "Cy");
    // An empty list still yields a name without drawing, since any draw from the empty sequence
    // would throw.
    EXPECT_EQ(PlayerNames::pick({}, sequence({})), "James");
    EXPECT_EQ(PlayerNames::pick({"Solo"}, sequence({0})), "Solo");
}

class TempFolder {
public:
    // mkdtemp creates the folder and rewrites the XXXXXX of the pattern in place, so `pattern`
    // must be a writable buffer; data() of a non-const string is one.
    TempFolder() {
        std::string pattern = (std::filesystem::temp_directory_path() / "names-XXXXXX").string();
        path_ = mkdtemp(pattern.data());
    }
    // Removes the folder with everything the test wrote under it.
    ~TempFolder() { std::filesystem::remove_all(path_); }
    const std::filesystem::path& path() const { return path_; }

    // Always creates the bundle folder. With empty bytes it writes no resource file, which gives a
    // bundle without the names resource.
    void writeNames(const std::filesystem::path& folder, const std::string& bytes) const {
        std::filesystem::create_directories(folder / PlayerNames::bundleName);
        if (!bytes.empty())
            std::ofstream(folder / PlayerNames::bundleName / PlayerNames::resourceName) << bytes;
    }

private:
    std::filesystem::path path_;
};

// "none" is never created; "first" and "second" exist only once writeNames has made them.
TEST(PlayerNamesTest, LoadSearchesTheCandidatesInOrder) {
    TempFolder temp;
    const auto none = temp.path() / "none";
    const auto first = temp.path() / "first";
    const auto second = temp.path() / "second";
    temp.writeNames(second, "Ada\nBo\n");
    // The missing folder is passed over, and the second candidate's names are read.
    EXPECT_EQ(PlayerNames::load({none, second}), (Names{"Ada", "Bo"}));
    EXPECT_EQ(PlayerNames::load({none}), Names{});
    // A bundle without the resource ends the search with an empty list.
    temp.writeNames(first, "");
    // "first" now holds a bundle without the resource. Being the earlier candidate, it stops the
    // search before "second" is read.
    EXPECT_EQ(PlayerNames::load({first, second}), Names{});
}

TEST(PlayerNamesTest, ShippedListIsFoundBesideTheExecutable) {
    const Names& all = PlayerNames::all();
    ASSERT_GE(all.size(), 50u);
    // The pick comes from the shipped list and from the source the caller passes.
    EXPECT_EQ(PlayerNames::random(sequence({std::numeric_limits<std::uint64_t>::max()})),
              all.back());
}

}  // namespace
}  // namespace rf
