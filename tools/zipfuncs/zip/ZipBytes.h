// Little-endian fields of zip headers and the numbers that mark them. Callers
// check every length against what they read before they look inside.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

namespace zipfuncs::zipbytes {

inline std::uint16_t le16(const unsigned char* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
inline std::uint32_t le32(const unsigned char* p) {
    return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
           static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}
inline std::uint64_t le64(const unsigned char* p) { return le32(p) | static_cast<std::uint64_t>(le32(p + 4)) << 32; }

constexpr std::uint32_t kLocalHeaderSignature = 0x04034b50;
constexpr std::uint32_t kCentralHeaderSignature = 0x02014b50;
constexpr std::uint32_t kEndSignature = 0x06054b50;
constexpr std::uint32_t kZip64LocatorSignature = 0x07064b50;
constexpr std::uint32_t kZip64EndSignature = 0x06064b50;
constexpr std::uint16_t kZip64ExtraId = 0x0001;
constexpr std::uint16_t kAesExtraId = 0x9901; // WinZip AES
constexpr std::uint32_t kFull32 = 0xffffffff;
constexpr std::uint16_t kEncryptedFlag = 1;           // general purpose flags: the data is encrypted,
constexpr std::uint16_t kDataDescriptorFlag = 1 << 3; // its CRC and sizes follow it,
constexpr std::uint16_t kUtf8NameFlag = 1 << 11;      // the name is UTF-8
constexpr std::uint16_t kAesMethod = 99;              // WinZip AES, the real method in its field
constexpr std::size_t kEndRecordSize = 22;            // without its comment
constexpr std::size_t kLongestComment = 0xffff;       // of the end record
constexpr unsigned char kUnixSystem = 3;              // "version made by": modes in the external attributes
constexpr unsigned char kMacOsXSystem = 19;

// The data of one extra field.
struct ExtraField {
    const unsigned char* data = nullptr;
    std::size_t size = 0;
};

// The first extra field with this id and at least `minimumSize` bytes of
// data, in the `extraLength` bytes of fields at `extra`; none when the fields
// run past their end before it.
inline std::optional<ExtraField> findExtraField(const unsigned char* extra, std::size_t extraLength,
                                                std::uint16_t wanted, std::size_t minimumSize = 0) {
    for (std::size_t position = 0; position + 4 <= extraLength;) {
        const std::uint16_t id = le16(extra + position);
        const std::size_t size = le16(extra + position + 2);
        if (size > extraLength - position - 4) return std::nullopt;
        if (id == wanted && size >= minimumSize) return ExtraField{extra + position + 4, size};
        position += 4 + size;
    }
    return std::nullopt;
}

} // namespace zipfuncs::zipbytes
