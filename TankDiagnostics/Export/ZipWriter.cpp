// ZIP archive layout as written here. Every multi-byte field is little-endian.
//
//   for each entry, in the order added:
//     local file header                       30 bytes
//       0  4  signature 0x04034B50 (50 4B 03 04)
//       4  2  version needed to extract       20
//       6  2  general purpose flags           0x0800 (bit 11: the name is UTF-8)
//       8  2  compression method              8 (DEFLATE) or 0 (stored)
//      10  2  last modification time          DOS time
//      12  2  last modification date          DOS date
//      14  4  CRC-32 of the uncompressed data
//      18  4  compressed size                 bytes of entry data that follow the name
//      22  4  uncompressed size
//      26  2  file name length                n
//      28  2  extra field length              0
//     file name                               n bytes, UTF-8
//     entry data                              raw DEFLATE stream (no zlib wrapper) or the bytes
//   for each entry, in the same order:
//     central directory header                46 bytes
//       0  4  signature 0x02014B50 (50 4B 01 02)
//       4  2  version made by                 20 (host 0, version 2.0)
//       6  2  version needed to extract       20
//       8  2  general purpose flags           0x0800
//      10  2  compression method
//      12  2  last modification time
//      14  2  last modification date
//      16  4  CRC-32
//      20  4  compressed size
//      24  4  uncompressed size
//      28  2  file name length                n
//      30  2  extra field length              0
//      32  2  file comment length             0
//      34  2  disk number start               0
//      36  2  internal file attributes        0
//      38  4  external file attributes        0
//      42  4  offset of the local header from the start of the archive
//     file name                               n bytes
//   end of central directory record           22 bytes
//       0  4  signature 0x06054B50 (50 4B 05 06)
//       4  2  number of this disk             0
//       6  2  disk where the directory starts 0
//       8  2  directory records on this disk  entry count
//      10  2  total directory records         entry count
//      12  4  size of the central directory   bytes
//      16  4  offset of the central directory end of the last entry's data
//      20  2  comment length                  0
//
// DOS time: hour << 11 | minute << 5 | second / 2.  DOS date: (year - 1980) << 9 | month << 5 |
// day.

#include "TankDiagnostics/Export/ZipWriter.hpp"

#include <algorithm>
#include <array>
#include <ctime>
#include <limits>
#include <optional>
#include <stdexcept>

#include <zlib.h>

namespace rf {
namespace {

constexpr std::uint16_t versionNeeded = 20;
constexpr std::uint16_t utf8NameFlag = 0x0800;
constexpr std::uint16_t methodStored = 0;
constexpr std::uint16_t methodDeflate = 8;
constexpr std::size_t maxNameLength = 0xFFFF;
constexpr std::size_t maxEntries = 0xFFFF;
constexpr std::uint64_t max32 = 0xFFFFFFFFu;
constexpr int dosFirstYear = 1980;
constexpr int dosLastYear = 2107;  // 7 bits of years after 1980

void put16(ZipWriter::Bytes& out, std::uint16_t value) {
    out.push_back(static_cast<unsigned char>(value & 0xFF));
    out.push_back(static_cast<unsigned char>(value >> 8));
}

void put32(ZipWriter::Bytes& out, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8) {
        out.push_back(static_cast<unsigned char>((value >> shift) & 0xFF));
    }
}

std::uint32_t checked32(std::uint64_t value) {
    if (value > max32) {
        throw std::length_error("ZIP size or offset beyond 32 bits");
    }
    return static_cast<std::uint32_t>(value);
}

// Nothing when the stream would not fit in the input's size plus a little; the entry is then
// stored, which is never larger than the input anyway.
std::optional<ZipWriter::Bytes> rawDeflate(std::span<const unsigned char> data) {
    if (data.empty()) {
        return std::nullopt;
    }
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) !=
        Z_OK) {
        return std::nullopt;
    }
    ZipWriter::Bytes out(data.size() + 64);
    // zlib's counters are 32-bit; the caller already keeps every size within that.
    stream.next_in = const_cast<Bytef*>(data.data());
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    const int status = deflate(&stream, Z_FINISH);
    const auto written = static_cast<std::size_t>(stream.total_out);
    deflateEnd(&stream);
    if (status != Z_STREAM_END || written == 0) {
        return std::nullopt;
    }
    out.resize(written);
    return out;
}

}  // namespace

// The run of fields both headers share, from the method to the name length.
void ZipWriter::putEntryFields(Bytes& out, const Entry& entry) {
    put16(out, entry.method);
    put16(out, entry.dosTime);
    put16(out, entry.dosDate);
    put32(out, entry.crc);
    put32(out, entry.compressedSize);
    put32(out, entry.uncompressedSize);
    put16(out, static_cast<std::uint16_t>(entry.name.size()));
    put16(out, 0);  // extra field length
}

std::uint32_t ZipWriter::crc32(std::span<const unsigned char> data) {
    // zlib's table is built once and safely for concurrent first use.
    uLong crc = ::crc32(0L, Z_NULL, 0);
    std::size_t offset = 0;
    while (offset < data.size()) {
        const auto chunk = static_cast<uInt>(
            std::min<std::size_t>(data.size() - offset, std::numeric_limits<uInt>::max()));
        crc = ::crc32(crc, data.data() + offset, chunk);
        offset += chunk;
    }
    return static_cast<std::uint32_t>(crc);
}

ZipWriter::DosDateTime ZipWriter::dosDateTime(std::chrono::system_clock::time_point date) {
    const std::time_t seconds =
        std::chrono::system_clock::to_time_t(std::chrono::floor<std::chrono::seconds>(date));
    std::tm local{};
    int year = dosFirstYear, month = 1, day = 1, hour = 0, minute = 0, second = 0;
    if (localtime_r(&seconds, &local) != nullptr) {
        year = local.tm_year + 1900;
        month = local.tm_mon + 1;
        day = local.tm_mday;
        hour = local.tm_hour;
        minute = local.tm_min;
        second = local.tm_sec;
    }
    // Outside the field's range the year is held at its nearer end: a year past 2107 would
    // otherwise spill into the neighbouring bits and come back as a year near 1980.
    year = std::clamp(year, dosFirstYear, dosLastYear);
    return DosDateTime{
        static_cast<std::uint16_t>(hour * 2048 + minute * 32 + second / 2),
        static_cast<std::uint16_t>((year - dosFirstYear) * 512 + month * 32 + day),
    };
}

void ZipWriter::add(std::string_view name, std::span<const unsigned char> data,
                    std::chrono::system_clock::time_point date) {
    if (name.size() > maxNameLength) {
        throw std::length_error("ZIP entry name longer than 65535 bytes");
    }
    if (entries_.size() >= maxEntries) {
        throw std::length_error("ZIP archive with more than 65535 entries");
    }
    Entry entry;
    entry.name.assign(name.begin(), name.end());
    entry.crc = crc32(data);
    entry.uncompressedSize = checked32(data.size());
    const auto deflated = rawDeflate(data);
    const bool useDeflate = deflated && !deflated->empty() && deflated->size() < data.size();
    const std::span<const unsigned char> stored =
        useDeflate ? std::span<const unsigned char>(*deflated) : data;
    entry.method = useDeflate ? methodDeflate : methodStored;
    entry.compressedSize = checked32(stored.size());
    const auto dos = dosDateTime(date);
    entry.dosTime = dos.time;
    entry.dosDate = dos.date;
    entry.offset = checked32(body_.size());
    checked32(body_.size() + 30 + entry.name.size() + stored.size());

    put32(body_, 0x04034B50);
    put16(body_, versionNeeded);
    put16(body_, utf8NameFlag);
    putEntryFields(body_, entry);
    body_.insert(body_.end(), entry.name.begin(), entry.name.end());
    body_.insert(body_.end(), stored.begin(), stored.end());
    entries_.push_back(std::move(entry));
}

ZipWriter::Bytes ZipWriter::finish() const {
    Bytes out;
    std::size_t directorySize = 0;
    for (const auto& entry : entries_) {
        directorySize += 46 + entry.name.size();
    }
    out.reserve(body_.size() + directorySize + 22);
    out = body_;
    const auto directoryOffset = checked32(body_.size());
    for (const auto& entry : entries_) {
        put32(out, 0x02014B50);
        put16(out, versionNeeded);  // made by: host 0, version 2.0
        put16(out, versionNeeded);
        put16(out, utf8NameFlag);
        putEntryFields(out, entry);
        put16(out, 0);  // comment
        put16(out, 0);  // disk number start
        put16(out, 0);  // internal attributes
        put32(out, 0);  // external attributes
        put32(out, entry.offset);
        out.insert(out.end(), entry.name.begin(), entry.name.end());
    }
    put32(out, 0x06054B50);
    put16(out, 0);
    put16(out, 0);
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put16(out, static_cast<std::uint16_t>(entries_.size()));
    put32(out, checked32(directorySize));
    put32(out, directoryOffset);
    put16(out, 0);
    checked32(out.size());
    return out;
}

}  // namespace rf
