#pragma once

// The fonts the menus' tests draw from, and what a test asks of them after the menus drew.
//
// A desktop has fonts of its own beside the ones the game's install brings, and fontconfig
// sorts them all: a machine with another Thai font sets Thai in it. So the tests that compare
// with measured data set their text on a font set of their own: a fontconfig file written
// here that names the font files of the packages `scripts/deps` installs for the menus, and
// nothing else, with Debian's stock rules (no user's or local ones). The desktop's own fonts
// are the other set, compared with Pango measured on the spot.

#include <gtest/gtest.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "App/Menus/Fonts/MenuFonts.hpp"

namespace rf::menus::testing_support {

// The packages whose fonts the menus draw from, as `scripts/deps` installs them.
inline constexpr const char* testFontPackages[]{"fonts-dejavu-core", "fonts-noto-core",
                                                "fonts-noto-color-emoji", "fonts-noto-cjk"};

// Debian's stock rules, as a fresh install enables them, in their order: fontconfig's own
// and those of the packages above.
inline constexpr const char* testFontRules[]{
    "/usr/share/fontconfig/conf.avail/10-hinting-slight.conf",
    "/usr/share/fontconfig/conf.avail/10-scale-bitmap-fonts.conf",
    "/usr/share/fontconfig/conf.avail/10-yes-antialias.conf",
    "/usr/share/fontconfig/conf.avail/11-lcdfilter-default.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-sans-mono.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-sans.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-lgc-serif.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-sans-mono.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-sans.conf",
    "/etc/fonts/conf.avail/20-unhint-small-dejavu-serif.conf",
    "/usr/share/fontconfig/conf.avail/20-unhint-small-vera.conf",
    "/usr/share/fontconfig/conf.avail/30-metric-aliases.conf",
    "/usr/share/fontconfig/conf.avail/40-nonlatin.conf",
    "/usr/share/fontconfig/conf.avail/45-generic.conf",
    "/usr/share/fontconfig/conf.avail/45-latin.conf",
    "/usr/share/fontconfig/conf.avail/48-spacing.conf",
    "/usr/share/fontconfig/conf.avail/49-sansserif.conf",
    "/etc/fonts/conf.avail/57-dejavu-sans-mono.conf",
    "/etc/fonts/conf.avail/57-dejavu-sans.conf",
    "/etc/fonts/conf.avail/57-dejavu-serif.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-sans-mono.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-sans.conf",
    "/etc/fonts/conf.avail/58-dejavu-lgc-serif.conf",
    "/usr/share/fontconfig/conf.avail/60-generic.conf",
    "/usr/share/fontconfig/conf.avail/60-latin.conf",
    "/usr/share/fontconfig/conf.avail/65-fonts-persian.conf",
    "/usr/share/fontconfig/conf.avail/65-nonlatin.conf",
    "/usr/share/fontconfig/conf.avail/69-unifont.conf",
    "/usr/share/fontconfig/conf.avail/70-fonts-noto-cjk.conf",
    "/usr/share/fontconfig/conf.avail/70-no-bitmaps.conf",
    "/usr/share/fontconfig/conf.avail/80-delicious.conf",
    "/usr/share/fontconfig/conf.avail/90-synthetic.conf",
};

struct TestFontSet {
    // The fontconfig file; empty when it could not be written.
    std::string configuration;
    // The packages (or their files) that are not installed, apart by spaces; empty when all are.
    std::string missing;
};

// The tests' font set, written once per process (the same text by every process, so they may
// share it) into the user's own folder under the temporary directory, beside a cache of its own
// for font folders the system's cache does not cover.
inline const TestFontSet& testFontSet() {
    static const TestFontSet made = [] {
        TestFontSet set;
        std::vector<std::string> files;
        for (const char* package : testFontPackages) {
            std::ifstream list(std::string("/var/lib/dpkg/info/") + package + ".list");
            bool some = false;
            for (std::string path; std::getline(list, path);) {
                const std::string ext = std::filesystem::path(path).extension();
                if (ext != ".ttf" && ext != ".ttc" && ext != ".otf") continue;
                some = true;
                if (std::filesystem::exists(path)) {
                    files.push_back(path);
                } else {
                    set.missing += " " + path;
                }
            }
            if (!some) set.missing += std::string(" ") + package;
        }
        std::sort(files.begin(), files.end());
        std::set<std::string> folders;
        for (const std::string& f : files) folders.insert(std::filesystem::path(f).parent_path());
        std::ostringstream conf;
        conf << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM "
                "\"urn:fontconfig:fonts.dtd\">\n"
                "<fontconfig>\n";
        for (const std::string& folder : folders) conf << "  <dir>" << folder << "</dir>\n";
        const std::filesystem::path own = std::filesystem::temp_directory_path() /
                                          ("rumblefield-test-fonts-" + std::to_string(getuid()));
        conf << "  <cachedir>" << (own / "cache").string() << "</cachedir>\n"
             << "  <cachedir>/var/cache/fontconfig</cachedir>\n";
        for (const char* rules : testFontRules) {
            conf << "  <include ignore_missing=\"yes\">" << rules << "</include>\n";
        }
        // Whatever else those folders hold (another package's fonts) is not of the set.
        conf << "  <selectfont>\n    <rejectfont><glob>*</glob></rejectfont>\n    <acceptfont>\n";
        for (const std::string& f : files) conf << "      <glob>" << f << "</glob>\n";
        conf << "    </acceptfont>\n  </selectfont>\n</fontconfig>\n";
        std::error_code error;
        std::filesystem::create_directories(own / "cache", error);
        const std::filesystem::path path = own / "fonts.conf";
        const std::filesystem::path part =
            own / ("fonts.conf." + std::to_string(getpid()) + ".part");
        std::ofstream(part) << conf.str();
        std::filesystem::rename(part, path, error);
        if (!error) set.configuration = path;
        return set;
    }();
    return made;
}

// The fonts of the tests' own set, looked up once for the whole binary.
inline std::shared_ptr<const FontCatalog> testFonts() {
    static const auto catalog = std::make_shared<FontconfigCatalog>(testFontSet().configuration);
    return catalog;
}

// The fonts as fontconfig finds them on this machine, as a player's desktop has them.
inline std::shared_ptr<const FontCatalog> desktopFonts() {
    static const auto catalog = std::make_shared<FontconfigCatalog>();
    return catalog;
}

// Where the tests must have the packaged fonts (ctest sets RF_TESTS_NEED_FONTS, so that
// scripts/test fails on a machine without them), a missing font fails the test; run by hand,
// the test is skipped.
inline bool testsNeedFonts() {
    const char* need = std::getenv("RF_TESTS_NEED_FONTS");
    return need != nullptr && *need != '\0' && std::string(need) != "0";
}

inline std::string missingFontsLine() {
    const std::string& missing = testFontSet().missing;
    return "the packaged fonts are not installed (" +
           (missing.empty() ? std::string("the menus' fonts found none") : missing.substr(1)) +
           "): run scripts/deps --tests";
}

// Ends the test where the fonts are missing: a failure where they are needed, else a skip.
#define RF_NEED_PACKAGED_FONTS(loaded)                                                   \
    do {                                                                                 \
        if (!(loaded) || !::rf::menus::testing_support::testFontSet().missing.empty()) { \
            if (::rf::menus::testing_support::testsNeedFonts()) {                        \
                FAIL() << ::rf::menus::testing_support::missingFontsLine();              \
            }                                                                            \
            GTEST_SKIP() << ::rf::menus::testing_support::missingFontsLine();            \
        }                                                                                \
    } while (false)

// fontconfig's fonts for each request, kept to the files named (by their names, such as
// "DejaVuSansMono.ttf") in the order fontconfig sorts them: a font set that holds whatever else
// the machine has installed.
class NamedFonts final : public FontCatalog {
public:
    explicit NamedFonts(std::vector<std::string> names) : names_(std::move(names)) {}
    std::vector<FontSource> sources(const FontRequest& request) const override {
        std::vector<FontSource> kept;
        for (FontSource& source : testFonts()->sources(request)) {
            const std::string name = source.path.substr(source.path.rfind('/') + 1);
            const bool named = std::find(names_.begin(), names_.end(), name) != names_.end();
            const bool seen = std::any_of(kept.begin(), kept.end(), [&](const FontSource& k) {
                return k.path.substr(k.path.rfind('/') + 1) == name;
            });
            if (named && !seen) kept.push_back(std::move(source));
        }
        return kept;
    }
    std::string languageFor(std::string_view language, char32_t sample) const override {
        return testFonts()->languageFor(language, sample);
    }
    // Whether every named file is installed.
    bool complete() const {
        const std::vector<FontSource> all = sources({FontFace::mono, "", false});
        return all.size() == names_.size();
    }

private:
    std::vector<std::string> names_;
};

// Whether the menus drew `c` in `face` from a font that has it: its glyph is no font's
// missing-glyph box, and the glyph sheet holds it at some size.
inline ::testing::AssertionResult drawnFromAFont(MenuFonts& fonts, FontFace face, char32_t c) {
    std::uint8_t bytes[U8_MAX_LENGTH];
    std::int32_t n = 0;
    U8_APPEND_UNSAFE(bytes, n, static_cast<UChar32>(c));
    const std::shared_ptr<const ShapedLine> shaped =
        fonts.shape(face, 13, 0,
                    std::string(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(n)));
    const ShapedLine& line = *shaped;
    if (line.glyphs.empty() || line.glyphs.front().glyph == 0) {
        return ::testing::AssertionFailure()
               << "no font has U+" << std::hex << static_cast<std::uint32_t>(c);
    }
    const auto held = [&](std::uint16_t pixels) {
        return fonts.sheet().holds({line.glyphs.front().font, line.glyphs.front().glyph, pixels});
    };
    bool drawn = false;
    for (std::uint16_t pixels = 1; pixels <= 128 && !drawn; ++pixels) drawn = held(pixels);
    if (!drawn) {
        return ::testing::AssertionFailure()
               << "U+" << std::hex << static_cast<std::uint32_t>(c) << " was not drawn";
    }
    return ::testing::AssertionSuccess();
}

}  // namespace rf::menus::testing_support
