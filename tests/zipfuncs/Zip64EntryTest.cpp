// An entry written with Zip64 sizes through the zip writer itself, read by
// 7-Zip, unzip, bsdtar and the helper: one of 4.1 GiB, whose sizes are in
// Zip64 fields of its local and central headers, and one of 50 MiB, which has
// them in its local header only, as an entry that might have grown past
// 4 GiB has. Their data are zeros deflated as the parallel writer deflates a
// large file, in 1 MiB blocks primed with the 32 KiB before them; every block
// of zeros after the first deflates to the same bytes, so a stream costs
// three blocks. The entries after it lie past 4 GiB, after a hole. The data
// of the 50 MiB entry are read back; inflating 4.1 GiB would take long, so
// there the readers list the entry and read the one after it.
#include "ZipFuncsSupport.h"
#include "aes/WinZipAes.h"
#include "compress/BlockDeflate.h"
#include "compress/ZipWriter.h"
#include "expand/ZipDirectory.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace tessaline::test::zipfuncs {
namespace {

using ::zipfuncs::AesEntryCipher;
using ::zipfuncs::AesEntryKeys;
using ::zipfuncs::ZipEntryHeader;
using ::zipfuncs::ZipWriter;

constexpr std::size_t kBlock = 1 << 20;
constexpr std::uint64_t kFourGiB = std::uint64_t{1} << 32;
constexpr std::uint64_t kHole = std::uint64_t{9} << 29; // 4.5 GiB
constexpr const char* kPassword = "zip64 | pass";

std::string sevenZip() { return findTool({"7zz", "7z", "7za"}); }

// The line of `listing` that ends with `name`, or empty.
std::string lineEndingWith(const std::string& listing, const std::string& name) {
    std::size_t start = 0;
    while (start < listing.size()) {
        auto end = listing.find('\n', start);
        if (end == std::string::npos) end = listing.size();
        const std::string line = listing.substr(start, end - start);
        if (line.size() >= name.size() && line.compare(line.size() - name.size(), name.size(), name) == 0) return line;
        start = end + 1;
    }
    return {};
}

struct Written {
    std::uint32_t crc = 0;
    std::uint64_t stored = 0;
};

// Big/, Big/zeros.bin (the large entry), Big/after.txt past the hole.
Written writeArchive(const std::string& path, std::uint64_t blocks, bool encrypted) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) throw std::runtime_error("cannot create " + path);
    ZipWriter writer(fd, kHole);
    ZipEntryHeader folder;
    folder.name = "Big/";
    folder.mode = S_IFDIR | 0755;
    folder.modified = folder.accessed = ::zipfuncs::ZipTime{1700000000, 0};
    EXPECT_TRUE(writer.addEntry(folder, nullptr, 0));

    const std::vector<unsigned char> zeros(kBlock, 0);
    std::vector<unsigned char> first, middle, last;
    EXPECT_TRUE(::zipfuncs::deflateBlock(zeros.data(), kBlock, nullptr, 0, false, first));
    EXPECT_TRUE(
        ::zipfuncs::deflateBlock(zeros.data(), kBlock, zeros.data(), ::zipfuncs::kDeflateWindow, false, middle));
    EXPECT_TRUE(::zipfuncs::deflateBlock(zeros.data(), kBlock, zeros.data(), ::zipfuncs::kDeflateWindow, true, last));
    const auto blockCrc = crc32(0, zeros.data(), static_cast<uInt>(kBlock));

    ZipEntryHeader big = folder;
    big.name = "Big/zeros.bin";
    big.mode = S_IFREG | 0644;
    big.method = ::zipfuncs::kZipDeflated;
    big.aes = encrypted;
    big.zip64 = true;
    EXPECT_TRUE(writer.beginEntry(big));
    Written written;
    AesEntryKeys keys;
    std::unique_ptr<AesEntryCipher> cipher;
    if (encrypted) {
        EXPECT_TRUE(::zipfuncs::newAesKeys(kPassword, keys));
        cipher = std::make_unique<AesEntryCipher>(keys, true);
        EXPECT_TRUE(writer.writeData(keys.salt.data(), keys.salt.size()));
        EXPECT_TRUE(writer.writeData(keys.verifier.data(), keys.verifier.size()));
        written.stored += keys.salt.size() + keys.verifier.size();
    }
    uLong crc = crc32(0, nullptr, 0);
    std::vector<unsigned char> piece;
    for (std::uint64_t i = 0; i < blocks; ++i) {
        piece = i == 0 ? first : i + 1 == blocks ? last : middle;
        if (cipher) cipher->apply(piece.data(), piece.size());
        EXPECT_TRUE(writer.writeData(piece.data(), piece.size()));
        written.stored += piece.size();
        crc = crc32_combine(crc, blockCrc, static_cast<z_off_t>(kBlock));
    }
    if (cipher) {
        const auto code = cipher->code();
        EXPECT_TRUE(writer.writeData(code.data(), code.size()));
        written.stored += code.size();
    }
    written.crc = static_cast<std::uint32_t>(crc);
    EXPECT_TRUE(writer.endEntry(written.crc, written.stored, blocks * kBlock));

    const std::string after = "written after 4 GiB of zeros\n";
    ZipEntryHeader small = big;
    small.name = "Big/after.txt";
    small.method = ::zipfuncs::kZipStored;
    small.aes = false;
    small.zip64 = false;
    small.crc = static_cast<std::uint32_t>(
        crc32(0, reinterpret_cast<const Bytef*>(after.data()), static_cast<uInt>(after.size())));
    small.size = small.compressedSize = after.size();
    EXPECT_TRUE(writer.addEntry(small, reinterpret_cast<const unsigned char*>(after.data()), after.size()));
    EXPECT_TRUE(writer.finish());
    EXPECT_EQ(::close(fd), 0);
    return written;
}

struct EntryCase {
    const char* label;
    std::uint64_t blocks;
    bool encrypted;
};

class Zip64Entry : public ::testing::TestWithParam<EntryCase> {};

TEST_P(Zip64Entry, HasItsSizesReadByEveryReader) {
    const EntryCase& c = GetParam();
    const bool encrypted = c.encrypted;
    const std::uint64_t zeroBytes = c.blocks * kBlock;
    TempDir temp;
    const std::string archive = temp / "big.zip";
    const Written written = writeArchive(archive, c.blocks, encrypted);
    const std::string size = std::to_string(zeroBytes);

    const auto bySevenZip = runProgram({sevenZip(), "l", "-slt", std::string("-p") + kPassword, archive});
    ASSERT_EQ(bySevenZip.exitCode, 0) << bySevenZip.out << bySevenZip.err;
    const auto entry = bySevenZip.out.find("Path = Big/zeros.bin\n");
    ASSERT_NE(entry, std::string::npos) << bySevenZip.out;
    const std::string fields = bySevenZip.out.substr(entry, bySevenZip.out.find("\n\n", entry) - entry);
    EXPECT_NE(fields.find("\nSize = " + size + "\n"), std::string::npos) << fields;
    EXPECT_NE(fields.find("\nPacked Size = " + std::to_string(written.stored) + "\n"), std::string::npos) << fields;
    if (!encrypted) {
        char crc[16];
        std::snprintf(crc, sizeof crc, "%08X", written.crc);
        EXPECT_NE(fields.find(std::string("\nCRC = ") + crc + "\n"), std::string::npos) << fields;
    }
    EXPECT_EQ(bySevenZip.err, "");

    const auto byUnzip = runProgram({"unzip", "-v", archive});
    EXPECT_EQ(byUnzip.exitCode, 0) << byUnzip.out << byUnzip.err;
    EXPECT_EQ(lineEndingWith(byUnzip.out, " Big/zeros.bin").rfind(size + "  ", 0), 0u) << byUnzip.out;
    const auto byBsdtar = runProgram({"bsdtar", "-tvf", archive});
    EXPECT_EQ(byBsdtar.exitCode, 0) << byBsdtar.err;
    EXPECT_NE(lineEndingWith(byBsdtar.out, " Big/zeros.bin").find(" " + size + " "), std::string::npos) << byBsdtar.out;

    // The entry past the large one and the hole, found through its Zip64 offset.
    for (const auto& reader : std::vector<std::vector<std::string>>{
             {"unzip", "-p", archive, "Big/after.txt"},
             {sevenZip(), "e", "-so", std::string("-p") + kPassword, archive, "Big/after.txt"},
             {"bsdtar", "-xOf", archive, "Big/after.txt"}}) {
        const auto read = runProgram(reader);
        EXPECT_EQ(read.exitCode, 0) << reader[0] << ": " << read.err;
        EXPECT_EQ(read.out, "written after 4 GiB of zeros\n") << reader[0];
    }

    const int fd = ::open(archive.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(fd, &info), 0);
    const auto directory = ::zipfuncs::readZipDirectory(fd, static_cast<std::uint64_t>(info.st_size));
    ::close(fd);
    EXPECT_EQ(directory.entries.size(), 3u);
    const auto* zeros = directory.find("Big/zeros.bin");
    ASSERT_NE(zeros, nullptr);
    ASSERT_TRUE(zeros->modified.has_value());
    EXPECT_EQ(zeros->modified->seconds, 1700000000);
    EXPECT_EQ(zeros->aes.has_value(), encrypted);
    if (encrypted) {
        EXPECT_EQ(zeros->aes->size, zeroBytes);
        EXPECT_EQ(zeros->aes->storedSize, written.stored);
        EXPECT_GT(zeros->aes->dataOffset, kHole);
    }
    if (zeroBytes >= kFourGiB) return;

    const auto tested = runProgram({sevenZip(), "t", std::string("-p") + kPassword, archive});
    EXPECT_EQ(tested.exitCode, 0) << tested.out << tested.err;
    if (!encrypted) { // this unzip reads no WinZip AES
        const auto byUnzipTest = runProgram({"unzip", "-tq", archive});
        EXPECT_EQ(byUnzipTest.exitCode, 0) << byUnzipTest.out << byUnzipTest.err;
    }
    const auto expanded = runZipFuncs(
        expandArgumentFor(encrypted ? "unzipdecrypt" : "unzip", archive, temp / "ours", encrypted ? kPassword : ""));
    ASSERT_EQ(expanded.exitCode, kDone) << expanded.err;
    EXPECT_TRUE(readFile(temp / "ours/Big/zeros.bin") == std::string(zeroBytes, '\0'));
    EXPECT_EQ(readFile(temp / "ours/Big/after.txt"), "written after 4 GiB of zeros\n");
}

INSTANTIATE_TEST_SUITE_P(Sizes, Zip64Entry,
                         ::testing::Values(EntryCase{"Over4GiB", 4200, false},
                                           EntryCase{"Over4GiBEncrypted", 4200, true},
                                           EntryCase{"Under4GiB", 50, false},
                                           EntryCase{"Under4GiBEncrypted", 50, true}),
                         [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace tessaline::test::zipfuncs
