// One WinZip AES entry read back by expandAesEntry, for a deflated entry
// inflated whole (one block) and one streamed block by block: its bytes come
// back as they were, and a declared size that is not the size of its data
// fails as damaged input on either way.
#include "expand/AesEntryExpansion.h"
#include "ExitStatus.h"
#include "aes/WinZipAes.h"

#include "TestSupport.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zipfuncs {
namespace {

using tessaline::test::TempDir;
using tessaline::test::writeFile;

constexpr const char* kPassword = "pw|word";

// Text that deflates well, or bytes that do not (so that their deflated
// data is more than one read block).
std::string sampleData(std::size_t size, bool compressible) {
    std::string data;
    data.reserve(size);
    std::uint32_t state = 12345;
    while (data.size() < size) {
        state = state * 1103515245u + 12345u;
        if (compressible)
            data += "line " + std::to_string(state % 1000) + " of some text\n";
        else
            data += static_cast<char>(state >> 24);
    }
    data.resize(size);
    return data;
}

std::vector<unsigned char> rawDeflate(const std::string& data) {
    z_stream stream{};
    EXPECT_EQ(deflateInit2(&stream, 6, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY), Z_OK);
    std::vector<unsigned char> out(deflateBound(&stream, static_cast<uLong>(data.size())));
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    stream.avail_in = static_cast<uInt>(data.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    EXPECT_EQ(deflate(&stream, Z_FINISH), Z_STREAM_END);
    out.resize(out.size() - stream.avail_out);
    deflateEnd(&stream);
    return out;
}

struct AesEntryCase {
    const char* label;
    std::size_t size;
    bool compressible;
    long long declaredDifference; // declared size less the real one
    int status;
};

class AesEntryExpansion : public ::testing::TestWithParam<AesEntryCase> {};

TEST_P(AesEntryExpansion, GivesTheBytesBackOrRefusesAWrongDeclaredSize) {
    const AesEntryCase& c = GetParam();
    const std::string plain = sampleData(c.size, c.compressible);
    std::vector<unsigned char> data = rawDeflate(plain);
    // The case is about the way it is read: one block, or several.
    ASSERT_EQ(data.size() > (1u << 20), !c.compressible);

    AesEntryKeys keys;
    ASSERT_TRUE(newAesKeys(kPassword, keys));
    AesEntryCipher cipher(keys, true);
    ASSERT_TRUE(cipher.valid());
    cipher.apply(data.data(), data.size());
    const auto code = cipher.code();
    std::string stored(reinterpret_cast<const char*>(keys.salt.data()), keys.keySize / 2);
    stored.append(reinterpret_cast<const char*>(keys.verifier.data()), keys.verifier.size());
    stored.append(reinterpret_cast<const char*>(data.data()), data.size());
    stored.append(reinterpret_cast<const char*>(code.data()), code.size());

    TempDir temp;
    writeFile(temp / "entry", stored);
    const int fd = ::open((temp / "entry").c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    AesEntryData entry;
    entry.storedSize = stored.size();
    entry.size = static_cast<std::uint64_t>(static_cast<long long>(plain.size()) + c.declaredDifference);
    entry.version = 2;
    entry.strength = 3;
    entry.method = 8;
    ASSERT_TRUE(readsAesEntry(entry));

    std::string expanded;
    const auto write = [&](const void* bytes, std::size_t size, std::int64_t offset) {
        if (static_cast<std::size_t>(offset) != expanded.size()) return failure(kInternalFailure, "out of order");
        expanded.append(static_cast<const char*>(bytes), size);
        return succeeded();
    };
    const Outcome outcome =
        expandAesEntry(fd, entry, kPassword, nullptr, kWrongPasswordForUnzipDecrypt, "entry", write);
    ::close(fd);
    EXPECT_EQ(outcome.status, c.status) << outcome.reason;
    if (c.status == kDone) {
        EXPECT_TRUE(expanded == plain);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Inflating, AesEntryExpansion,
    ::testing::Values(AesEntryCase{"WholeAsDeclared", 300000, true, 0, kDone},
                      AesEntryCase{"WholeDeclaredOneByteShort", 300000, true, -1, kDamagedInput},
                      AesEntryCase{"WholeDeclaredOneByteLong", 300000, true, 1, kDamagedInput},
                      AesEntryCase{"WholeDeclaredEmpty", 300000, true, -300000, kDamagedInput},
                      AesEntryCase{"StreamedAsDeclared", 3 << 20, false, 0, kDone},
                      AesEntryCase{"StreamedDeclaredOneByteShort", 3 << 20, false, -1, kDamagedInput},
                      AesEntryCase{"StreamedDeclaredOneByteLong", 3 << 20, false, 1, kDamagedInput}),
    [](const auto& param) { return std::string(param.param.label); });

} // namespace
} // namespace zipfuncs
