// The WinZip key derivation against libcrypto's own PBKDF2, for every key
// size and for passwords longer than a SHA-1 block (which HMAC hashes first).
#include "aes/WinZipAes.h"

#include <openssl/evp.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zipfuncs {
namespace {

// One password and key size to derive with; the label becomes the last part of the generated
// test's name.
struct DerivationCase {
    const char* label;
    std::string password;
    std::size_t keySize;
};

class AesKeyDerivation : public ::testing::TestWithParam<DerivationCase> {};

TEST_P(AesKeyDerivation, GivesWhatPbkdf2HmacSha1Gives) {
    const DerivationCase& c = GetParam();
    const unsigned char salt[16] = {9, 8, 7, 6, 5, 4, 3, 2, 1, 0, 0xff, 0x80, 0x7f, 1, 2, 3};
    // PBKDF2 gives one run of bytes that is cut in order into the encryption key, the
    // authentication key and a two-byte verifier. For a 32-byte key that is 66 bytes: 0 to 31, 32
    // to 63, then 64 and 65.
    std::vector<unsigned char> expected(2 * c.keySize + 2);
    // The salt is half as long as the key, so 32, 24 and 16 byte keys take the first 16, 12 and 8
    // bytes of the array above.
    ASSERT_EQ(PKCS5_PBKDF2_HMAC(c.password.data(), static_cast<int>(c.password.size()), salt,
                                static_cast<int>(c.keySize / 2), 1000, EVP_sha1(), static_cast<int>(expected.size()),
                                expected.data()),
              1);
    AesEntryKeys keys;
    ASSERT_TRUE(deriveAesKeys(c.password, salt, keys, c.keySize));
    // Only the first keySize bytes of each key are compared; whatever the member holds beyond them
    // for a shorter key is not looked at.
    EXPECT_EQ(std::vector<unsigned char>(keys.encryption.begin(), keys.encryption.begin() + c.keySize),
              std::vector<unsigned char>(expected.begin(), expected.begin() + c.keySize));
    EXPECT_EQ(std::vector<unsigned char>(keys.authentication.begin(), keys.authentication.begin() + c.keySize),
              std::vector<unsigned char>(expected.begin() + c.keySize, expected.begin() + 2 * c.keySize));
    EXPECT_EQ(std::vector<unsigned char>(keys.verifier.begin(), keys.verifier.end()),
              std::vector<unsigned char>(expected.end() - 2, expected.end()));
}

// A SHA-1 block is 64 bytes: the password of 64 is the longest HMAC takes as it stands, while the
// one of 102 is hashed first.
INSTANTIATE_TEST_SUITE_P(Keys, AesKeyDerivation,
                         ::testing::Values(DerivationCase{"Aes256", "pass|word", 32},
                                           DerivationCase{"Aes192", "pass|word", 24},
                                           DerivationCase{"Aes128", "pass|word", 16},
                                           DerivationCase{"ExactlyOneBlockOfPassword", std::string(64, 'p'), 32},
                                           DerivationCase{"LongerThanABlock", std::string(100, 'x') + "\n\xff", 32},
                                           DerivationCase{"OneByte", "x", 32}),
                         [](const auto& param) { return std::string(param.param.label); });

TEST(AesKeyDerivation, RefusesAKeySizeThatIsNoneOfTheThree) {
    const unsigned char salt[16] = {};
    AesEntryKeys keys;
    EXPECT_FALSE(deriveAesKeys("pw", salt, keys, 20));
}

// Enciphering in pieces of any size gives what one call gives.
TEST(AesEntryCipher, GivesTheSameStreamWhateverThePieces) {
    const unsigned char salt[16] = {1};
    AesEntryKeys keys;
    ASSERT_TRUE(deriveAesKeys("pw", salt, keys));
    std::vector<unsigned char> whole(200000);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<unsigned char>(i * 7);
    // Copied before apply(), which enciphers its buffer in place.
    std::vector<unsigned char> pieces = whole;
    AesEntryCipher once(keys, true);
    once.apply(whole.data(), whole.size());
    AesEntryCipher inParts(keys, true);
    std::size_t at = 0;
    // The pieces end at 1, 16, 32, 49, 100049 and 100082, so some start on a 16-byte AES block and
    // others inside one, where the cipher must carry on with a partly used block of key stream.
    for (std::size_t size : {1u, 15u, 16u, 17u, 100000u, 33u}) {
        inParts.apply(pieces.data() + at, size);
        at += size;
    }
    inParts.apply(pieces.data() + at, pieces.size() - at);
    EXPECT_EQ(whole, pieces);
    EXPECT_EQ(once.code(), inParts.code());
}

// Blocks of one entry enciphered apart, each by a cipher of its own set to its
// place, as the writer's tasks encipher stored data, give the bytes of one
// cipher run over the whole; the code taken over them alone is the same too.
TEST(AesEntryCipher, EnciphersBlocksApartAtTheirPlacesAsInOneRun) {
    const unsigned char salt[16] = {4};
    AesEntryKeys keys;
    ASSERT_TRUE(deriveAesKeys("pw", salt, keys));
    std::vector<unsigned char> whole(300000);
    for (std::size_t i = 0; i < whole.size(); ++i)
        whole[i] = static_cast<unsigned char>(i * 13 + 5);
    std::vector<unsigned char> blocks = whole;
    AesEntryCipher once(keys, true);
    once.apply(whole.data(), whole.size());
    AesEntryCipher code(keys, true);
    // The ranges join without a gap and each starts at a multiple of 16; the second, 65536 to
    // 65552, is a single AES block.
    for (const std::size_t start : {std::size_t{0}, std::size_t{65536}, std::size_t{65552}, std::size_t{262144}}) {
        const std::size_t end = start == 262144  ? blocks.size()
                                : start == 65552 ? 262144
                                : start == 65536 ? 65552
                                                 : 65536;
        AesEntryCipher part(keys, true);
        // Without this, each later part would be enciphered with the key stream of the entry's
        // start.
        part.seek(start);
        part.encipher(blocks.data() + start, blocks.data() + start, end - start);
        // The code covers the enciphered bytes and depends on their order, so this follows
        // encipher() and takes the parts from first to last.
        code.authenticate(blocks.data() + start, end - start);
    }
    EXPECT_EQ(whole, blocks);
    EXPECT_EQ(once.code(), code.code());
}

} // namespace
} // namespace zipfuncs
