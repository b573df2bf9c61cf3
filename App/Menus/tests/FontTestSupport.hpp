#pragma once

// The fonts the menus' tests draw from, and what a test asks of them after the menus drew.
//
// A desktop has fonts of its own beside the ones the game's install brings, and fontconfig
// sorts them all: a machine with another Thai font sets Thai in it. So the tests that compare
// with measured data set their text on a font set of their own, the one the tools that measure
// that data set theirs on: a fontconfig file (tests_font_set.py writes it) that names the font
// files of the packages `scripts/deps` installs for the menus, and nothing else, with Debian's
// stock rules (no user's or local ones). The desktop's own fonts are the other set, compared
// with Pango measured on the spot.

#include <gtest/gtest.h>
#include <unicode/utf8.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "App/Menus/Fonts/MenuFonts.hpp"

namespace rf::menus::testing_support {

// The locale the tables were measured in, whatever the shell's: tests_font_set.py's
// `pin_locale` sets the measuring tools in it, and a test process takes the same before anything
// of it runs (no thread, no font lookup yet). Fontconfig adds the languages of FC_LANG, else of
// LC_ALL, LC_CTYPE or LANG, to every request it sorts fonts for, read once a process: in a
// Japanese shell a CJK collection's Japanese face would come first here and not in the tables.
// A test of another desktop language hands that language to the fonts itself.
inline const bool tablesLocalePinned = [] {
    unsetenv("FC_LANG");
    unsetenv("LANGUAGE");
    return setenv("LC_ALL", "C.UTF-8", 1) == 0;
}();

struct TestFontSet {
    // The fontconfig file; empty when it could not be written.
    std::string configuration;
    // The packages (or their files) that are not installed, apart by spaces, or why the set
    // could not be made; empty when it is whole.
    std::string missing;
};

// The tests' font set, as tests_font_set.py (RF_TESTS_FONT_SET) writes it for the tests and the
// tools that measure what they compare with alike, asked once per process.
inline const TestFontSet& testFontSet() {
    static const TestFontSet made = [] {
        TestFontSet set;
        const std::string command = std::string("python3 '") + RF_TESTS_FONT_SET + "'";
        FILE* tool = popen(command.c_str(), "r");
        if (tool == nullptr) {
            set.missing = " " + command + " did not start";
            return set;
        }
        std::string written;
        char chunk[4096];
        for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, tool)) > 0;) {
            written.append(chunk, n);
        }
        const int status = pclose(tool);
        const std::size_t line = written.find('\n');
        if (status != 0 || line == std::string::npos) {
            set.missing = " " + command + " failed";
            return set;
        }
        set.configuration = written.substr(0, line);
        const std::string rest = written.substr(line + 1);
        const std::string missing = rest.substr(0, rest.find('\n'));
        if (!missing.empty()) set.missing = " " + missing;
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

// Ends the test where Pango measured nothing now (`pango_reference::pangoNow`): a failure, but
// where Pango is not installed and the fonts are not needed, a skip.
#define RF_PANGO_NOW(now)                                                           \
    do {                                                                            \
        if (!(now).failure.empty()) {                                               \
            if (!(now).noPango || ::rf::menus::testing_support::testsNeedFonts()) { \
                FAIL() << (now).failure;                                            \
            }                                                                       \
            GTEST_SKIP() << (now).failure;                                          \
        }                                                                           \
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
        const std::vector<FontSource> all = sources({FontFace::mono, "", false, std::nullopt});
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
