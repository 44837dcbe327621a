// The age primitives on their own: scrypt against the vectors of RFC 7914, the
// strictness of the base64 reader, and ChaCha20-Poly1305 refusing anything but
// the sealed bytes under their own key and nonce. `age` itself checks the rest
// (InteropTest.cpp).
#include "age/AgeCrypto.h"
#include "age/Scrypt.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <tuple>
#include <vector>

namespace zipfuncs {
namespace {

// Feeds fixed inputs to three groups of primitives and compares the bytes that come back. Keys
// derived by scrypt pass through hex, which writes two lowercase digits a byte, so that they can
// be compared with printed vectors. Base64 is encoded and decoded again, then given texts it must
// refuse. Sealed buffers are opened once as they are, then under a changed key, nonce, byte or
// length. The tests share no state and can run in any order.
std::string hex(const unsigned char* data, std::size_t size) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += kDigits[data[i] >> 4];
        text += kDigits[data[i] & 15];
    }
    return text;
}

// One row of the RFC's table: cost, blockFactor and lanes are its N, r and p, and derived is the
// expected key in hex, 128 digits.
struct ScryptVector {
    const char* password;
    const char* salt;
    std::uint64_t cost;
    std::uint32_t blockFactor;
    std::uint32_t lanes;
    const char* derived; // 64 bytes
};

TEST(Scrypt, GivesTheKeysOfRfc7914) {
    const ScryptVector vectors[] = {
        {"", "", 16, 1, 1,
         "77d6576238657b203b19ca42c18a0497f16b4844e3074ae8dfdffa3fede21442fcd0069ded0948f8326a753a0fc81f17e8d3e0fb2e0d"
         "3628cf35e20c38d18906"},
        {"password", "NaCl", 1024, 8, 16,
         "fdbabe1c9d3472007856e7190d01e9fe7c6ad7cbc8237830e77376634b3731622eaf30d92e22a3886ff109279d9830dac727afb94a83e"
         "e6d8360cbdfa2cc0640"},
        {"pleaseletmein", "SodiumChloride", 16384, 8, 1,
         "7023bdcb3afd7348461c06cd81fd38ebfda8fbba904f8e3ea9b543f6545da1f2d5432955613f0fcf62d49705242a9af9e61e85dc0d651"
         "e40dfcf017b45575887"},
    };
    for (const auto& vector : vectors) {
        SCOPED_TRACE(vector.password);
        const std::string salt = vector.salt;
        unsigned char derived[64] = {};
        ASSERT_TRUE(scrypt(vector.password, reinterpret_cast<const unsigned char*>(salt.data()), salt.size(),
                           vector.cost, vector.blockFactor, vector.lanes, derived, sizeof derived));
        EXPECT_EQ(hex(derived, sizeof derived), vector.derived);
    }
}

TEST(Scrypt, RefusesUnsoundParametersAndWipesTheOutput) {
    const unsigned char salt[1] = {'s'};
    // Costs must be powers of two above 1, which 0, 1 and 24 are not; a zero block factor or lane
    // count is refused too. The last row is a power of two, but its table would take 128 * 8 *
    // 2^62 = 2^72 bytes, more than 64 bits can count.
    for (const auto& [cost, blockFactor, lanes] : std::vector<std::tuple<std::uint64_t, std::uint32_t, std::uint32_t>>{
             {0, 8, 1}, {1, 8, 1}, {24, 8, 1}, {16, 0, 1}, {16, 8, 0}, {std::uint64_t{1} << 62, 8, 1}}) {
        SCOPED_TRACE(std::to_string(cost) + " " + std::to_string(blockFactor) + " " + std::to_string(lanes));
        unsigned char derived[32];
        // Filled with a non-zero pattern first, so that the zeros expected below can only come
        // from the refused call.
        std::fill(std::begin(derived), std::end(derived), 0xaa);
        EXPECT_FALSE(scrypt("pw", salt, sizeof salt, cost, blockFactor, lanes, derived, sizeof derived));
        EXPECT_EQ(hex(derived, 4), "00000000");
    }
}

TEST(Base64, ReadsOnlyTheCanonicalUnpaddedText) {
    for (std::size_t size = 0; size < 8; ++size) {
        // The literal is split after \x80 because "a" and "b" would otherwise be read as more hex
        // digits of the escape; the length 8 keeps the zero byte from ending the string. Sizes 0
        // to 7 meet every remainder modulo 3.
        const std::string bytes = std::string("\xff\x00\x80"
                                              "ab\x7f\x01z",
                                              8)
                                      .substr(0, size);
        const std::string text = age::encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), size);
        EXPECT_EQ(text.find('='), std::string::npos);
        EXPECT_EQ(age::decodeBase64(text), bytes) << text;
    }
    EXPECT_EQ(age::encodeBase64(reinterpret_cast<const unsigned char*>("age"), 3), "YWdl");
    EXPECT_EQ(age::encodeBase64(reinterpret_cast<const unsigned char*>("ag"), 2), "YWc");
    // Padding, a lone last character (6 bits make no byte), white space and the URL alphabet's "-"
    // and "_" are refused. In "YWc" the "c" is 28, binary 011100, whose two low bits are unused;
    // "d" is 29 and sets one.
    for (const char* refused : {"YWc=", "YW==", "YWd", "YWf", "Y", "YWdlY", " YWc", "YWc ", "YWc\n", "YW c", "YW*c",
                                "YW-c", "YW_c", "YWdl\r"}) {
        SCOPED_TRACE(refused);
        // "YWd" and "YWf" leave unused bits set: "YWc" is the only text of "ag".
        EXPECT_EQ(age::decodeBase64(refused), std::nullopt);
    }
}

TEST(ChaCha20Poly1305, OpensOnlyWhatWasSealedUnderTheSameKeyAndNonce) {
    age::Key key{};
    key[0] = 1;
    age::CipherNonce nonce{};
    nonce[11] = 1;
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{65536}}) {
        SCOPED_TRACE(size);
        std::vector<unsigned char> plain(size, 'p');
        std::vector<unsigned char> sealed(size + age::kTagSize);
        age::seal(key, nonce, plain.data(), size, sealed.data());
        // One byte more than the text, so that the buffer is not empty when size is 0.
        std::vector<unsigned char> opened(size + 1);
        ASSERT_TRUE(age::open(key, nonce, sealed.data(), sealed.size(), opened.data()));
        EXPECT_TRUE(std::equal(plain.begin(), plain.end(), opened.begin()));

        age::Key otherKey = key;
        otherKey[31] ^= 1;
        age::CipherNonce otherNonce = nonce;
        otherNonce[11] = 0; // the same counter, not the last chunk
        EXPECT_FALSE(age::open(otherKey, nonce, sealed.data(), sealed.size(), opened.data()));
        EXPECT_FALSE(age::open(key, otherNonce, sealed.data(), sealed.size(), opened.data()));
        // With size 0 the sealed bytes are the tag alone, so both positions fall in it.
        for (const std::size_t at : {std::size_t{0}, sealed.size() - 1}) {
            auto spoilt = sealed;
            spoilt[at] ^= 0x40;
            EXPECT_FALSE(age::open(key, nonce, spoilt.data(), spoilt.size(), opened.data())) << "byte " << at;
        }
        EXPECT_FALSE(age::open(key, nonce, sealed.data(), sealed.size() - 1, opened.data())) << "cut short";
    }
    age::FileKey fileKey{};
    fileKey[5] = 9;
    // No nonce is passed here: the wrapping key alone decides whether the file key comes back.
    const age::WrappedKey wrapped = age::wrapFileKey(key, fileKey);
    EXPECT_EQ(age::unwrapFileKey(key, wrapped), fileKey);
    age::Key otherKey = key;
    otherKey[0] = 2;
    EXPECT_EQ(age::unwrapFileKey(otherKey, wrapped), std::nullopt);
}

} // namespace
} // namespace zipfuncs
