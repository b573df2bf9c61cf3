/*
 * Checks the bytes ZipWriter builds by reading header fields at fixed offsets, then hands each
 * archive to unzip and Python's zipfile through the test support helpers and compares their
 * listing of name, method, size and CRC with what was written. A fixture sets TZ to UTC for each
 * test and restores it afterwards, so the DOS time fields the writer takes from local time can be
 * worked out by hand. The offsets follow the ZIP layout with no extra fields: per entry a 30-byte
 * local header plus name and data, then per entry a 46-byte directory record plus name, then a
 * 22-byte end record.
 */
#include "TankDiagnostics/Export/ZipWriter.hpp"

#include <cstdlib>
#include <ctime>
#include <random>
#include <string>

#include <gtest/gtest.h>
#include <zlib.h>

#include "TestSupport.hpp"

namespace rf {
namespace {

using Clock = std::chrono::system_clock;
using Bytes = ZipWriter::Bytes;

// A view over the string's own bytes, not a copy, so the string must outlive the span.
std::span<const unsigned char> bytesOf(const std::string& text) {
    return {reinterpret_cast<const unsigned char*>(text.data()), text.size()};
}

// Little-endian, as ZIP stores its fields; the bytes are promoted to int before shifting, and `at`
// must leave room for 2 (or 4) bytes.
std::uint32_t u16(const Bytes& b, std::size_t at) { return b[at] | (b[at + 1] << 8); }
std::uint32_t u32(const Bytes& b, std::size_t at) {
    return u16(b, at) | (static_cast<std::uint32_t>(u16(b, at + 2)) << 16);
}

// timegm reads the fields as UTC, so the instant does not depend on the TZ the fixture sets.
Clock::time_point utc(int year, int month, int day, int hour, int minute, int second) {
    std::tm t{};
    t.tm_year = year - 1900;
    t.tm_mon = month - 1;
    t.tm_mday = day;
    t.tm_hour = hour;
    t.tm_min = minute;
    t.tm_sec = second;
    return Clock::from_time_t(timegm(&t));
}

// Local time is UTC for these tests, so the DOS fields can be checked by hand.
class ZipWriterTest : public ::testing::Test {
protected:
    // An unset TZ is remembered as nullopt so TearDown unsets it again instead of setting it;
    // tzset makes the C library reread the variable.
    void SetUp() override {
        const char* tz = std::getenv("TZ");
        savedTZ_ = tz ? std::optional<std::string>(tz) : std::nullopt;
        ::setenv("TZ", "UTC", 1);
        ::tzset();
    }
    void TearDown() override {
        if (savedTZ_) {
            ::setenv("TZ", savedTZ_->c_str(), 1);
        } else {
            ::unsetenv("TZ");
        }
        ::tzset();
    }

    // Writes the archive where the outside tools can check it and returns their listing.
    std::string check(const Bytes& archive) {
        // Each check overwrites the same file in the fixture's temporary folder.
        const auto path = directory_.path() / "archive.zip";
        test::writeBytes(path, archive);
        return test::checkArchive(path);
    }

    test::TemporaryDirectory directory_;
    std::optional<std::string> savedTZ_;
    const Clock::time_point when_ = utc(2026, 12, 13, 13, 45, 19);
};

// With no entries, offsets 8 and 10 hold the entry counts, 12 the directory size and 16 its
// offset; checkArchive accepts unzip's empty-archive warning and zipfile lists nothing.
TEST_F(ZipWriterTest, EmptyWriterIsTheEndRecordAlone) {
    const auto archive = ZipWriter().finish();
    ASSERT_EQ(archive.size(), 22u);
    EXPECT_EQ(u32(archive, 0), 0x06054B50u);
    EXPECT_EQ(u16(archive, 8), 0u);
    EXPECT_EQ(u16(archive, 10), 0u);
    EXPECT_EQ(u32(archive, 12), 0u);
    EXPECT_EQ(u32(archive, 16), 0u);
    EXPECT_EQ(check(archive), "");
}

// Method 0 means stored; the CRC-32 of no bytes is 0, and both sizes are 0.
TEST_F(ZipWriterTest, EmptyDataIsStoredWithZeroSizesAndCrc) {
    ZipWriter zip;
    zip.add("empty.txt", {}, when_);
    const auto archive = zip.finish();
    EXPECT_EQ(u16(archive, 8), 0u) << "method";
    EXPECT_EQ(u32(archive, 14), 0u) << "crc";
    EXPECT_EQ(u32(archive, 18), 0u);
    EXPECT_EQ(u32(archive, 22), 0u);
    EXPECT_EQ(archive.size(), 30u + 9 + 46 + 9 + 22);
    EXPECT_EQ(check(archive), "empty.txt 0 0 00000000\n");
}

// Seed 7 gives the same bytes on every run; 40 random bytes give deflate nothing to shorten, so
// they sit unchanged right after the header and name, from 30 + 9 = 39.
TEST_F(ZipWriterTest, DataDeflateCannotShortenIsStoredUnchanged) {
    std::mt19937 random(7);
    Bytes noise(40);
    for (auto& byte : noise) {
        byte = static_cast<unsigned char>(random());
    }
    ZipWriter zip;
    zip.add("noise.bin", noise, when_);
    const auto archive = zip.finish();
    EXPECT_EQ(u16(archive, 8), 0u);
    EXPECT_EQ(u32(archive, 18), 40u);
    EXPECT_EQ(Bytes(archive.begin() + 39, archive.begin() + 79), noise);
    char crc[16];
    std::snprintf(crc, sizeof crc, "%08x", ZipWriter::crc32(noise));
    EXPECT_EQ(check(archive), std::string("noise.bin 0 40 ") + crc + "\n");
}

// 2000 identical lines compress well, so method 8 (deflate) is chosen and the compressed size at
// 18 falls below the plain size at 22.
TEST_F(ZipWriterTest, RepeatedLinesAreDeflatedAndInflateBack) {
    std::string text;
    for (int i = 0; i < 2000; ++i) {
        text += "2026-12-13T13:45:18.123Z [info] app: the same line again\n";
    }
    ZipWriter zip;
    zip.add("log.txt", bytesOf(text), when_);
    const auto archive = zip.finish();
    ASSERT_EQ(u16(archive, 8), 8u);
    const auto compressed = u32(archive, 18);
    EXPECT_LT(compressed, text.size());
    EXPECT_EQ(u32(archive, 22), text.size());

    z_stream stream{};
    // Window bits -15 select raw deflate with no zlib header or trailer, the form ZIP stores; the
    // data starts at 30 + 7 = 37, after the name.
    ASSERT_EQ(inflateInit2(&stream, -15), Z_OK);
    // The buffer has room past the expected size, and resizing to total_out keeps only what
    // inflate wrote.
    std::string inflated(text.size() + 16, '\0');
    stream.next_in = const_cast<Bytef*>(archive.data() + 37);
    stream.avail_in = compressed;
    stream.next_out = reinterpret_cast<Bytef*>(inflated.data());
    stream.avail_out = static_cast<uInt>(inflated.size());
    EXPECT_EQ(inflate(&stream, Z_FINISH), Z_STREAM_END);
    inflated.resize(stream.total_out);
    inflateEnd(&stream);
    EXPECT_EQ(inflated, text);
    EXPECT_NE(check(archive).find("log.txt 8 " + std::to_string(text.size())), std::string::npos);
}

// Entries follow the order added: the report's local record at 0, the log's at 30 + 10 + 31 = 71,
// then the directory, whose records hold each local offset at +42, then the end record with count
// 2, directory size 46*2 + 10 + 7 = 109 and the directory's offset.
TEST_F(ZipWriterTest, SecondEntryFollowsTheFirstAndTheDirectoryPointsAtBoth) {
    const std::string report = "Rumblefield diagnostics report\n";
    const std::string log = "one line";
    ZipWriter zip;
    zip.add("report.txt", bytesOf(report), when_);
    zip.add("log.txt", bytesOf(log), when_);
    const auto archive = zip.finish();
    const std::size_t second = 30 + 10 + report.size();  // both too short to deflate
    EXPECT_EQ(u32(archive, second), 0x04034B50u);
    const std::size_t directory = second + 30 + 7 + log.size();
    EXPECT_EQ(directory, 60 + 10 + 7 + report.size() + log.size());
    EXPECT_EQ(u32(archive, directory), 0x02014B50u);
    EXPECT_EQ(u32(archive, directory + 42), 0u);
    const std::size_t secondHeader = directory + 46 + 10;
    EXPECT_EQ(u32(archive, secondHeader + 42), second);
    const std::size_t end = archive.size() - 22;
    EXPECT_EQ(u32(archive, end), 0x06054B50u);
    EXPECT_EQ(u16(archive, end + 10), 2u);
    EXPECT_EQ(u32(archive, end + 12), 46u * 2 + 10 + 7);
    EXPECT_EQ(u32(archive, end + 16), directory);
    const auto listing = check(archive);
    EXPECT_NE(listing.find("report.txt 0"), std::string::npos) << listing;
    EXPECT_NE(listing.find("log.txt 0 8"), std::string::npos) << listing;
}

// Bit 11 (0x0800) of the flag word marks a UTF-8 name, at offset 6 in the local header and 8 in
// the directory record; the name lengths count bytes, 8 + 5 + 4 = 17 here.
TEST_F(ZipWriterTest, NonAsciiNameIsUtf8WithItsByteLengthAndFlag) {
    const std::string name = "Bericht-\xC3\xBC\xE2\x82\xAC.txt";  // ü and €: 5 bytes, 2 characters
    ZipWriter zip;
    zip.add(name, bytesOf("x"), when_);
    const auto archive = zip.finish();
    EXPECT_EQ(u16(archive, 6), 0x0800u);
    EXPECT_EQ(u16(archive, 26), name.size());
    const std::size_t directory = 30 + name.size() + 1;
    EXPECT_EQ(u16(archive, directory + 8), 0x0800u);
    EXPECT_EQ(u16(archive, directory + 28), name.size());
    EXPECT_NE(check(archive).find(name), std::string::npos);
}

// Time packs as hour*2048 + minute*32 + second/2 and date as (year-1980)*512 + month*32 + day; for
// the first case 13*2048 + 45*32 + 9 = 28073 and 46*512 + 12*32 + 13 = 23949. The year field's 7
// bits cover 1980 to 2107.
TEST_F(ZipWriterTest, DosDateAndTimeInLocalTime) {
    const struct {
        const char* why;
        Clock::time_point time;
        std::uint16_t dosTime;
        std::uint16_t dosDate;
    } cases[] = {
        {"odd seconds lose their last second", utc(2026, 12, 13, 13, 45, 19), 28073, 23949},
        {"before 1980 the year field is 0", utc(1979, 6, 2, 0, 0, 0), 0, 0 * 512 + 6 * 32 + 2},
        {"the last year a ZIP holds", utc(2107, 12, 31, 23, 59, 58), 23 * 2048 + 59 * 32 + 29,
         127 * 512 + 12 * 32 + 31},
        {"after 2107 the year is held at 2107, not wrapped", utc(2200, 3, 4, 5, 6, 8),
         5 * 2048 + 6 * 32 + 4, 127 * 512 + 3 * 32 + 4},
    };
    for (const auto& c : cases) {
        const auto dos = ZipWriter::dosDateTime(c.time);
        EXPECT_EQ(dos.time, c.dosTime) << c.why;
        EXPECT_EQ(dos.date, c.dosDate) << c.why;
    }
    // The header's time (offset 10) and date (offset 12) go through the same clamped conversion.
    ZipWriter zip;
    zip.add("late.txt", bytesOf("x"), utc(2200, 3, 4, 5, 6, 8));
    const auto archive = zip.finish();
    EXPECT_EQ(u16(archive, 10), 5 * 2048 + 6 * 32 + 4);
    EXPECT_EQ(u16(archive, 12), 127 * 512 + 3 * 32 + 4);
    EXPECT_EQ(check(archive), "late.txt 0 1 8cdc1683\n");
}

// finish leaves the entries in place: a second call gives the same bytes, and a later add goes
// after the first entry, whose 40-byte local record (30 + 5 + 5) stays unchanged.
TEST_F(ZipWriterTest, FinishTwiceGivesTheSameBytesAndAddContinues) {
    ZipWriter zip;
    zip.add("a.txt", bytesOf("alpha"), when_);
    const auto first = zip.finish();
    EXPECT_EQ(zip.finish(), first);
    zip.add("b.txt", bytesOf("beta"), when_);
    const auto second = zip.finish();
    EXPECT_EQ(Bytes(second.begin(), second.begin() + 40), Bytes(first.begin(), first.begin() + 40));
    EXPECT_EQ(check(second),
              "a.txt 0 5 " + std::string("d0e0396a") + "\nb.txt 0 4 " + "8f910463" + "\n");
}

// 0xCBF43926 is the well-known CRC-32 check value of the ASCII digits 1 to 9.
TEST(ZipWriterCrc, StandardCheckValue) {
    const std::string digits = "123456789";
    EXPECT_EQ(ZipWriter::crc32(bytesOf(digits)), 0xCBF43926u);
    EXPECT_EQ(ZipWriter::crc32({}), 0u);
}

}  // namespace
}  // namespace rf
