#pragma once

// A complete ZIP archive built in memory: one disk, no ZIP64, no encryption, no data
// descriptors, extra fields or comments, UTF-8 names, each entry deflated or stored, whichever
// is smaller. It does no file input or output.

#include <chrono>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace rf {

class ZipWriter {
public:
    using Bytes = std::vector<unsigned char>;

    // Appends one entry; its time is written in local time. Throws std::length_error past the
    // format's limits (32-bit sizes and offsets, 65,535-byte names, 65,535 entries).
    void add(std::string_view name, std::span<const unsigned char> data,
             std::chrono::system_clock::time_point date);

    // The whole archive; the writer is unchanged, so later entries continue the same archive.
    Bytes finish() const;

    struct DosDateTime {
        std::uint16_t time = 0;
        std::uint16_t date = 0;
        bool operator==(const DosDateTime&) const = default;
    };
    // Local time; years outside 1980...2107 are held at the nearer end instead of wrapping.
    static DosDateTime dosDateTime(std::chrono::system_clock::time_point date);

    static std::uint32_t crc32(std::span<const unsigned char> data);

private:
    struct Entry {
        Bytes name;
        std::uint32_t crc = 0;
        std::uint32_t compressedSize = 0;
        std::uint32_t uncompressedSize = 0;
        std::uint32_t offset = 0;
        std::uint16_t method = 0;
        std::uint16_t dosTime = 0;
        std::uint16_t dosDate = 0;
    };

    static void putEntryFields(Bytes& out, const Entry& entry);

    Bytes body_;
    std::vector<Entry> entries_;
};

}  // namespace rf
