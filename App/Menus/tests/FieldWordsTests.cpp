// Words as a GTK entry takes them, where word rules part ways: Chinese and Japanese without
// spaces, apostrophes, decimal points and addresses, letters beside digits, a combining mark,
// kana meeting other letters. The expected values are what GTK 3.24's entry gave for the same
// keys and double clicks (GTK 4.8's keys gave the same); gtk_field_reference.py, beside this
// file, measures them again (its words).

#include <gtest/gtest.h>

#include <algorithm>

#include "App/Menus/tests/FieldTestSupport.hpp"

namespace rf::menus {
namespace {

using namespace testing_support;

struct FieldWordsKeys {
    const char* what;
    std::string before;
    FieldInput key;
    // After each press of the key.
    std::vector<std::string> after;
};

// Presses the key in the one-line field again and again, checking after each press.
void fieldWordsPress(const FieldWordsKeys& c) {
    FieldHarness f;
    f.set("line", c.before);
    for (const std::string& expected : c.after) {
        f.apply(c.key);
        EXPECT_EQ(f.marked("line"), expected) << c.what;
    }
}

TEST(FieldWords, CtrlArrowsAndCtrlDeletionGoWordByWordAsAGtkEntrysDo) {
    using K = MenuKey;
    const FieldWordsKeys cases[] = {
        {"chinese ctrl+right",
         "|你好世界 再见",
         press(K::right, withCtrl),
         {"你好世界| 再见", "你好世界 再见|", "你好世界 再见|"}},
        {"chinese ctrl+left",
         "你好世界 再见|",
         press(K::left, withCtrl),
         {"你好世界 |再见", "|你好世界 再见", "|你好世界 再见"}},
        {"chinese ctrl+delete",
         "|你好世界 再见",
         press(K::deleteForward, withCtrl),
         {"| 再见", "|", "|"}},
        {"chinese ctrl+backspace",
         "你好世界 再见|",
         press(K::deleteBackward, withCtrl),
         {"你好世界 |", "|", "|"}},
        {"japanese ctrl+right",
         "|こんにちは世界、テスト",
         press(K::right, withCtrl),
         {"こんにちは|世界、テスト", "こんにちは世界|、テスト", "こんにちは世界、テスト|",
          "こんにちは世界、テスト|"}},
        {"japanese ctrl+left",
         "こんにちは世界、テスト|",
         press(K::left, withCtrl),
         {"こんにちは世界、|テスト", "|こんにちは世界、テスト", "|こんにちは世界、テスト"}},
        {"japanese ctrl+delete",
         "|こんにちは世界、テスト",
         press(K::deleteForward, withCtrl),
         {"|世界、テスト", "|、テスト", "|", "|"}},
        {"japanese ctrl+backspace",
         "こんにちは世界、テスト|",
         press(K::deleteBackward, withCtrl),
         {"こんにちは世界、|", "|", "|"}},
        {"punctuation ctrl+right",
         "|don't stop: 3.14, e-mail a.b@c.d",
         press(K::right, withCtrl),
         {"don|'t stop: 3.14, e-mail a.b@c.d", "don't| stop: 3.14, e-mail a.b@c.d",
          "don't stop|: 3.14, e-mail a.b@c.d", "don't stop: 3|.14, e-mail a.b@c.d",
          "don't stop: 3.14|, e-mail a.b@c.d", "don't stop: 3.14, e|-mail a.b@c.d",
          "don't stop: 3.14, e-mail| a.b@c.d", "don't stop: 3.14, e-mail a|.b@c.d",
          "don't stop: 3.14, e-mail a.b|@c.d", "don't stop: 3.14, e-mail a.b@c|.d",
          "don't stop: 3.14, e-mail a.b@c.d|", "don't stop: 3.14, e-mail a.b@c.d|"}},
        {"punctuation ctrl+left",
         "don't stop: 3.14, e-mail a.b@c.d|",
         press(K::left, withCtrl),
         {"don't stop: 3.14, e-mail a.b@c.|d", "don't stop: 3.14, e-mail a.b@|c.d",
          "don't stop: 3.14, e-mail a.|b@c.d", "don't stop: 3.14, e-mail |a.b@c.d",
          "don't stop: 3.14, e-|mail a.b@c.d", "don't stop: 3.14, |e-mail a.b@c.d",
          "don't stop: 3.|14, e-mail a.b@c.d", "don't stop: |3.14, e-mail a.b@c.d",
          "don't |stop: 3.14, e-mail a.b@c.d", "don'|t stop: 3.14, e-mail a.b@c.d",
          "|don't stop: 3.14, e-mail a.b@c.d", "|don't stop: 3.14, e-mail a.b@c.d"}},
        {"punctuation ctrl+delete",
         "|don't stop: 3.14, e-mail a.b@c.d",
         press(K::deleteForward, withCtrl),
         {"|'t stop: 3.14, e-mail a.b@c.d", "| stop: 3.14, e-mail a.b@c.d",
          "|: 3.14, e-mail a.b@c.d", "|.14, e-mail a.b@c.d", "|, e-mail a.b@c.d", "|-mail a.b@c.d",
          "| a.b@c.d", "|.b@c.d", "|@c.d", "|.d", "|", "|"}},
        {"punctuation ctrl+backspace",
         "don't stop: 3.14, e-mail a.b@c.d|",
         press(K::deleteBackward, withCtrl),
         {"don't stop: 3.14, e-mail a.b@c.|", "don't stop: 3.14, e-mail a.b@|",
          "don't stop: 3.14, e-mail a.|", "don't stop: 3.14, e-mail |", "don't stop: 3.14, e-|",
          "don't stop: 3.14, |", "don't stop: 3.|", "don't stop: |", "don't |", "don'|", "|", "|"}},
        {"mixed ctrl+right",
         "|abc123 x_y cafe\u0301 山田さん!",
         press(K::right, withCtrl),
         {"abc123| x_y cafe\u0301 山田さん!", "abc123 x|_y cafe\u0301 山田さん!",
          "abc123 x_y| cafe\u0301 山田さん!", "abc123 x_y cafe\u0301| 山田さん!",
          "abc123 x_y cafe\u0301 山田|さん!", "abc123 x_y cafe\u0301 山田さん|!",
          "abc123 x_y cafe\u0301 山田さん!|", "abc123 x_y cafe\u0301 山田さん!|"}},
        {"mixed ctrl+left",
         "abc123 x_y cafe\u0301 山田さん!|",
         press(K::left, withCtrl),
         {"abc123 x_y cafe\u0301 |山田さん!", "abc123 x_y |cafe\u0301 山田さん!",
          "abc123 x_|y cafe\u0301 山田さん!", "abc123 |x_y cafe\u0301 山田さん!",
          "|abc123 x_y cafe\u0301 山田さん!", "|abc123 x_y cafe\u0301 山田さん!"}},
        {"mixed ctrl+delete",
         "|abc123 x_y cafe\u0301 山田さん!",
         press(K::deleteForward, withCtrl),
         {"| x_y cafe\u0301 山田さん!", "|_y cafe\u0301 山田さん!", "| cafe\u0301 山田さん!",
          "| 山田さん!", "|さん!", "|!", "|", "|"}},
        {"mixed ctrl+backspace",
         "abc123 x_y cafe\u0301 山田さん!|",
         press(K::deleteBackward, withCtrl),
         {"abc123 x_y cafe\u0301 |", "abc123 x_y |", "abc123 x_|", "abc123 |", "|", "|"}},
        {"kana ctrl+right",
         "|カタカナひらがな 漢字かな 3ひき a\u200Db テストabc",
         press(K::right, withCtrl),
         {"カタカナひらがな| 漢字かな 3ひき a\u200Db テストabc",
          "カタカナひらがな 漢字|かな 3ひき a\u200Db テストabc",
          "カタカナひらがな 漢字かな| 3ひき a\u200Db テストabc",
          "カタカナひらがな 漢字かな 3ひき| a\u200Db テストabc",
          "カタカナひらがな 漢字かな 3ひき a\u200Db| テストabc",
          "カタカナひらがな 漢字かな 3ひき a\u200Db テスト|abc",
          "カタカナひらがな 漢字かな 3ひき a\u200Db テストabc|",
          "カタカナひらがな 漢字かな 3ひき a\u200Db テストabc|"}},
        {"kana ctrl+left",
         "カタカナひらがな 漢字かな 3ひき a\u200Db テストabc|",
         press(K::left, withCtrl),
         {"カタカナひらがな 漢字かな 3ひき a\u200Db |テストabc",
          "カタカナひらがな 漢字かな 3ひき |a\u200Db テストabc",
          "カタカナひらがな 漢字かな |3ひき a\u200Db テストabc",
          "カタカナひらがな |漢字かな 3ひき a\u200Db テストabc",
          "|カタカナひらがな 漢字かな 3ひき a\u200Db テストabc",
          "|カタカナひらがな 漢字かな 3ひき a\u200Db テストabc"}},
        {"kana ctrl+delete",
         "|カタカナひらがな 漢字かな 3ひき a\u200Db テストabc",
         press(K::deleteForward, withCtrl),
         {"| 漢字かな 3ひき a\u200Db テストabc", "|かな 3ひき a\u200Db テストabc",
          "| 3ひき a\u200Db テストabc", "| a\u200Db テストabc", "| テストabc", "|abc", "|", "|"}},
        {"kana ctrl+backspace",
         "カタカナひらがな 漢字かな 3ひき a\u200Db テストabc|",
         press(K::deleteBackward, withCtrl),
         {"カタカナひらがな 漢字かな 3ひき a\u200Db |", "カタカナひらがな 漢字かな 3ひき |",
          "カタカナひらがな 漢字かな |", "カタカナひらがな |", "|", "|"}},
    };
    for (const FieldWordsKeys& c : cases) fieldWordsPress(c);
}

struct FieldWordsClick {
    // `|` where the double click's first click puts the caret.
    std::string at;
    std::string selected;
};

TEST(FieldWords, ADoubleClickSelectsWhatAGtkEntrysDoubleClickSelects) {
    // One row for each different selection a text gave, the caret inside a word where one did.
    const FieldWordsClick cases[] = {
        {"|你好世界 再见", "^你好世界| 再见"},
        {"你|好世界 再见", "^你好世界| 再见"},
        {"你好世界 再|见", "你好世界 ^再见|"},
        {"|こんにちは世界、テスト", "^こんにちは|世界、テスト"},
        {"こ|んにちは世界、テスト", "^こんにちは|世界、テスト"},
        {"こんにちは|世界、テスト", "^こんにちは世界|、テスト"},
        {"こんにちは世|界、テスト", "こんにちは^世界|、テスト"},
        {"こんにちは世界、テ|スト", "こんにちは世界、^テスト|"},
        {"|don't stop: 3.14, e-mail a.b@c.d", "^don|'t stop: 3.14, e-mail a.b@c.d"},
        {"d|on't stop: 3.14, e-mail a.b@c.d", "^don|'t stop: 3.14, e-mail a.b@c.d"},
        {"don't| stop: 3.14, e-mail a.b@c.d", "don'^t |stop: 3.14, e-mail a.b@c.d"},
        {"don't s|top: 3.14, e-mail a.b@c.d", "don't ^stop|: 3.14, e-mail a.b@c.d"},
        {"don't stop:| 3.14, e-mail a.b@c.d", "don't stop^: |3.14, e-mail a.b@c.d"},
        {"don't stop: 3.1|4, e-mail a.b@c.d", "don't stop: 3.^14|, e-mail a.b@c.d"},
        {"don't stop: 3.14,| e-mail a.b@c.d", "don't stop: 3.14^, |e-mail a.b@c.d"},
        {"don't stop: 3.14, e-m|ail a.b@c.d", "don't stop: 3.14, e-^mail| a.b@c.d"},
        {"|abc123 x_y cafe\u0301 山田さん!", "^abc123| x_y cafe\u0301 山田さん!"},
        {"a|bc123 x_y cafe\u0301 山田さん!", "^abc123| x_y cafe\u0301 山田さん!"},
        {"abc123| x_y cafe\u0301 山田さん!", "^abc123 |x_y cafe\u0301 山田さん!"},
        {"abc123 x_y c|afe\u0301 山田さん!", "abc123 x_y ^cafe\u0301| 山田さん!"},
        {"abc123 x_y cafe\u0301 山|田さん!", "abc123 x_y cafe\u0301 ^山田|さん!"},
        {"abc123 x_y cafe\u0301 山田さ|ん!", "abc123 x_y cafe\u0301 山田^さん|!"},
        {"|カタカナひらがな 漢字かな 3ひき a\u200Db テストabc",
         "^カタカナひらがな| 漢字かな 3ひき a\u200Db テストabc"},
        {"カ|タカナひらがな 漢字かな 3ひき a\u200Db テストabc",
         "^カタカナひらがな| 漢字かな 3ひき a\u200Db テストabc"},
        {"カタカナひらがな 漢|字かな 3ひき a\u200Db テストabc",
         "カタカナひらがな ^漢字|かな 3ひき a\u200Db テストabc"},
        {"カタカナひらがな 漢字|かな 3ひき a\u200Db テストabc",
         "カタカナひらがな ^漢字かな| 3ひき a\u200Db テストabc"},
        {"カタカナひらがな 漢字か|な 3ひき a\u200Db テストabc",
         "カタカナひらがな 漢字^かな| 3ひき a\u200Db テストabc"},
        {"カタカナひらがな 漢字かな 3|ひき a\u200Db テストabc",
         "カタカナひらがな 漢字かな ^3ひき| a\u200Db テストabc"},
        {"カタカナひらがな 漢字かな 3ひき a\u200D|b テストabc",
         "カタカナひらがな 漢字かな 3ひき ^a\u200Db| テストabc"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テ|ストabc",
         "カタカナひらがな 漢字かな 3ひき a\u200Db ^テスト|abc"},
        {"カタカナひらがな 漢字かな 3ひき a\u200Db テストa|bc",
         "カタカナひらがな 漢字かな 3ひき a\u200Db テスト^abc|"},
    };
    for (const FieldWordsClick& c : cases) {
        FieldHarness f;
        std::string shown = c.at;
        const std::size_t caret = FieldHarness::unmark(shown).caret;
        f.set("lines", shown + "|");
        MenuController& menus = *f.h.menus;
        // Just inside the character after the caret, or past the text's end (the frames are
        // one a code point).
        const std::vector<Rect> frames = menus.fields().characterFrames("lines");
        const auto index = static_cast<std::size_t>(
            std::count_if(shown.begin(), shown.begin() + static_cast<std::ptrdiff_t>(caret),
                          [](char b) { return (b & 0xC0) != 0x80; }));
        const Rect box = index < frames.size() ? frames[index] : frames.back();
        const float x = index < frames.size() ? box.x + 0.5f : box.maxX() + 10;
        menus.pointerDown(x, box.y + box.height / 2, 2);
        menus.pointerUp(x, box.y + box.height / 2);
        EXPECT_EQ(f.marked("lines"), c.selected) << c.at;
    }
}

// A word's edges are characters' edges, also where a prefixed format mark (U+0600, which
// stands before a number) makes one character of itself and what follows it.
TEST(FieldWords, AWordsEdgeInsideACharacterIsThatCharactersEdge) {
    using K = MenuKey;
    const FieldWordsKeys cases[] = {
        {"a word ends with the character its end is in",
         "|1\u0600.",
         press(K::right, withCtrl),
         {"1\u0600.|"}},
        {"a word starts with the character its start is in",
         "a \u06001|",
         press(K::deleteBackward, withCtrl),
         {"a |"}},
    };
    for (const FieldWordsKeys& c : cases) fieldWordsPress(c);
}

TEST(TextWords, BytesThatAreNotUtf8EndAWord) {
    const TextWords words = textWords(
        "ab\xFF"
        "cd");
    EXPECT_EQ(words.starts, (std::vector<std::size_t>{0, 3}));
    EXPECT_EQ(words.ends, (std::vector<std::size_t>{2, 5}));
}

}  // namespace
}  // namespace rf::menus
