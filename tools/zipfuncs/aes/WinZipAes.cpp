// WinZip AES-256 on libcrypto. WinZip's counter is a little-endian 64-bit
// number in the first half of the block, starting at 1, which no libcrypto
// mode matches: the counter blocks are made here and enciphered in batches
// with AES-256-ECB, whose hardware path runs at memory speed.
#include "aes/WinZipAes.h"

#include "aes/Pbkdf2Rounds.h"

// SHA-1's own functions are kept by OpenSSL 3 as deprecated; the derivation
// below needs its context copied between rounds, which EVP cannot do as cheaply.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zipfuncs {

namespace {

// PBKDF2-HMAC-SHA1 with the HMAC's inner and outer states hashed once and
// copied for every round: two SHA-1 compressions a round, about a third of
// what PKCS5_PBKDF2_HMAC spends on the 4,000 rounds of a WinZip key.
void pbkdf2Sha1(const std::string& password, const unsigned char* salt, std::size_t saltSize, unsigned rounds,
                unsigned char* out, std::size_t outSize) {
    // The zero fill is also HMAC's key padding: a password of up to 64 bytes is followed by zeros,
    // a longer one is replaced by its 20-byte SHA-1 and 44 zeros.
    unsigned char key[SHA_CBLOCK] = {};
    if (password.size() > SHA_CBLOCK) {
        SHA1(reinterpret_cast<const unsigned char*>(password.data()), password.size(), key);
    } else {
        std::copy(password.begin(), password.end(), key);
    }
    unsigned char pad[SHA_CBLOCK];
    SHA_CTX inner, outer;
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x36;
    SHA1_Init(&inner);
    SHA1_Update(&inner, pad, sizeof pad);
    for (std::size_t i = 0; i < SHA_CBLOCK; ++i)
        pad[i] = key[i] ^ 0x5c;
    SHA1_Init(&outer);
    SHA1_Update(&outer, pad, sizeof pad);
    // Both contexts have absorbed their pad block by now, so the password is no longer needed in
    // any form.
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(pad, sizeof pad);

    // HMAC of first followed by second, from copies of the two keyed states. The digest may be the
    // same buffer as first, as the rounds below use it, because the input is absorbed before
    // SHA1_Final writes.
    auto hmac = [&](const unsigned char* first, std::size_t firstSize, const unsigned char* second,
                    std::size_t secondSize, unsigned char* digest) {
        SHA_CTX context = inner;
        SHA1_Update(&context, first, firstSize);
        if (secondSize > 0) SHA1_Update(&context, second, secondSize);
        SHA1_Final(digest, &context);
        context = outer;
        SHA1_Update(&context, digest, SHA_DIGEST_LENGTH);
        SHA1_Final(digest, &context);
        OPENSSL_cleanse(&context, sizeof context);
    };
    if (havePbkdf2Rounds()) {
        // Up to four blocks at once: their first rounds here, the rest side by side.
        const Sha1State innerState = {inner.h0, inner.h1, inner.h2, inner.h3, inner.h4};
        // Five words are the whole state here: each context has taken exactly one 64-byte block,
        // so nothing waits in its buffer.
        const Sha1State outerState = {outer.h0, outer.h1, outer.h2, outer.h3, outer.h4};
        // Blocks are numbered from 1, four to a pass. This loop ends with outSize at 0, which is
        // what keeps the portable loop further down from running again.
        for (std::uint32_t first = 1; outSize > 0; first += 4) {
            Sha1State u[4];
            Sha1State t[4];
            // Rounded up to whole digests: 66 bytes need (66 + 19) / 20 = 4 chains, the 34 bytes
            // of an AES-128 entry need 53 / 20 = 2.
            const std::size_t chains = std::min<std::size_t>(4, (outSize + SHA_DIGEST_LENGTH - 1) / SHA_DIGEST_LENGTH);
            for (std::size_t c = 0; c < chains; ++c) {
                const std::uint32_t block = first + static_cast<std::uint32_t>(c);
                const unsigned char index[4] = {
                    static_cast<unsigned char>(block >> 24), static_cast<unsigned char>(block >> 16),
                    static_cast<unsigned char>(block >> 8), static_cast<unsigned char>(block)};
                unsigned char digest[SHA_DIGEST_LENGTH];
                hmac(salt, saltSize, index, sizeof index, digest);
                // SHA-1 writes its state words big-endian, so digest bytes 01 02 03 04 become the
                // word 0x01020304. The output bytes are unpacked from t in the same order.
                for (std::size_t i = 0; i < 5; ++i)
                    u[c][i] = static_cast<std::uint32_t>(digest[4 * i]) << 24 |
                              static_cast<std::uint32_t>(digest[4 * i + 1]) << 16 |
                              static_cast<std::uint32_t>(digest[4 * i + 2]) << 8 | digest[4 * i + 3];
                // The running xor starts as U1, since pbkdf2Rounds() only adds rounds 2 and later
                // to it.
                std::copy(std::begin(u[c]), std::end(u[c]), std::begin(t[c]));
                OPENSSL_cleanse(digest, sizeof digest);
            }
            pbkdf2Rounds(innerState, outerState, u, t, chains, rounds);
            for (std::size_t c = 0; c < chains && outSize > 0; ++c) {
                unsigned char bytes[SHA_DIGEST_LENGTH];
                for (std::size_t i = 0; i < 5; ++i)
                    for (std::size_t b = 0; b < 4; ++b)
                        bytes[4 * i + b] = static_cast<unsigned char>(t[c][i] >> (24 - 8 * b));
                // The last block is cut to what is still wanted: 66 bytes are taken as 20, 20, 20
                // and 6.
                const std::size_t part = std::min(outSize, sizeof bytes);
                std::memcpy(out, bytes, part);
                out += part;
                outSize -= part;
                OPENSSL_cleanse(bytes, sizeof bytes);
            }
            OPENSSL_cleanse(u, sizeof u);
            OPENSSL_cleanse(t, sizeof t);
        }
    }
    for (std::uint32_t block = 1; outSize > 0; ++block) { // without the instructions
        const unsigned char index[4] = {static_cast<unsigned char>(block >> 24),
                                        static_cast<unsigned char>(block >> 16), static_cast<unsigned char>(block >> 8),
                                        static_cast<unsigned char>(block)};
        unsigned char u[SHA_DIGEST_LENGTH];
        unsigned char t[SHA_DIGEST_LENGTH];
        hmac(salt, saltSize, index, sizeof index, u);
        std::memcpy(t, u, sizeof t);
        // Starts at 1 because U1 is already in t: 1,000 rounds make 999 passes here.
        for (unsigned round = 1; round < rounds; ++round) {
            hmac(u, sizeof u, nullptr, 0, u);
            for (std::size_t i = 0; i < sizeof t; ++i)
                t[i] ^= u[i];
        }
        const std::size_t part = std::min(outSize, sizeof t);
        std::memcpy(out, t, part);
        out += part;
        outSize -= part;
        OPENSSL_cleanse(u, sizeof u);
        OPENSSL_cleanse(t, sizeof t);
    }
    // These states stand in for the password in any HMAC keyed with it, so they are wiped like the
    // password itself.
    OPENSSL_cleanse(&inner, sizeof inner);
    OPENSSL_cleanse(&outer, sizeof outer);
}

} // namespace

// Splits one PBKDF2 output into encryption key, authentication key and verifier, in that order.
// With a 32-byte key these are bytes 0 to 31, 32 to 63 and 64 to 65. Smaller keys fill only the
// front of the arrays, so readers have to go by keys.keySize.
bool deriveAesKeys(const std::string& password, const unsigned char* salt, AesEntryKeys& keys, std::size_t keySize) {
    // Checked before anything is written: the size of derived and the copy into keys.salt both
    // rely on keySize being at most 32.
    if (keySize != 16 && keySize != 24 && keySize != 32) return false;
    unsigned char derived[66];
    const std::size_t derivedSize = 2 * keySize + 2;
    keys.keySize = keySize;
    std::copy(salt, salt + keySize / 2, keys.salt.begin());
    pbkdf2Sha1(password, salt, keySize / 2, 1000, derived, derivedSize);
    std::memcpy(keys.encryption.data(), derived, keySize);
    std::memcpy(keys.authentication.data(), derived + keySize, keySize);
    std::memcpy(keys.verifier.data(), derived + 2 * keySize, 2);
    OPENSSL_cleanse(derived, sizeof derived);
    return true;
}

// Uses the default 32-byte key size, which takes all 16 salt bytes. The salt has to be fresh for
// each entry: the counter starts at 1 every time, so the same password and salt would give the
// same key stream again. If no random bytes can be had, keys is left untouched.
bool newAesKeys(const std::string& password, AesEntryKeys& keys) {
    unsigned char salt[kAesSaltSize];
    if (RAND_bytes(salt, sizeof salt) != 1) return false;
    return deriveAesKeys(password, salt, keys);
}

namespace {
constexpr std::size_t kBatchBlocks = 4096; // 64 KiB of key stream at a time
}

struct AesEntryCipher::Contexts {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* code = nullptr;
    // Grown to the largest batch asked for: a small entry needs a few blocks only.
    std::vector<unsigned char> counters;
    std::vector<unsigned char> stream;
    // The free functions accept null, so this also serves a constructor that gave up halfway. The
    // stream is wiped because xoring it with the encrypted bytes gives the plain ones.
    ~Contexts() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(code);
        EVP_MAC_free(mac);
        OPENSSL_cleanse(stream.data(), stream.size());
    }
};

// Each failure returns early with valid_ still false, so valid() has to be asked before the first
// use: the other methods use the contexts without looking.
AesEntryCipher::AesEntryCipher(const AesEntryKeys& keys, bool encrypting)
    : contexts_(std::make_unique<Contexts>()), encrypting_(encrypting) {
    Contexts& c = *contexts_;
    c.cipher = EVP_CIPHER_CTX_new();
    c.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    c.code = c.mac ? EVP_MAC_CTX_new(c.mac) : nullptr;
    if (!c.cipher || !c.code) return;
    const EVP_CIPHER* mode = keys.keySize == 16   ? EVP_aes_128_ecb()
                             : keys.keySize == 24 ? EVP_aes_192_ecb()
                                                  : EVP_aes_256_ecb();
    // Set up to encrypt in both directions: counter mode only makes a key stream, and the same xor
    // enciphers and deciphers.
    if (EVP_EncryptInit_ex(c.cipher, mode, nullptr, keys.encryption.data(), nullptr) != 1) return;
    EVP_CIPHER_CTX_set_padding(c.cipher, 0);
    char digest[] = "SHA1";
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(c.code, keys.authentication.data(), keys.keySize, params) != 1) return;
    valid_ = true;
}

// Defined here because unique_ptr needs the complete Contexts to delete it, and the header only
// declares that type.
AesEntryCipher::~AesEntryCipher() = default;

// Leaves the next blocks * 16 bytes of key stream at the front of c.stream and moves counter_ on
// by blocks. A failure only clears valid_; encipher() carries on, so its output counts only if
// valid() still holds afterwards.
void AesEntryCipher::keystream(std::size_t blocks) {
    Contexts& c = *contexts_;
    if (c.counters.size() < blocks * 16) {
        c.counters.resize(blocks * 16);
        c.stream.resize(blocks * 16);
    }
    std::fill(c.counters.begin(), c.counters.begin() + static_cast<std::ptrdiff_t>(blocks * 16), 0);
    for (std::size_t i = 0; i < blocks; ++i) {
        // Incremented before use, so a counter_ of 0 gives block number 1. Number 257 is stored as
        // 01 01 and fourteen zeros.
        const std::uint64_t n = ++counter_;
        unsigned char* block = c.counters.data() + i * 16;
        for (int b = 0; b < 8; ++b)
            block[b] = static_cast<unsigned char>(n >> (8 * b));
    }
    int length = 0;
    if (EVP_EncryptUpdate(c.cipher, c.stream.data(), &length, c.counters.data(), static_cast<int>(blocks * 16)) != 1)
        valid_ = false;
}

// Touches only the MAC context and the atomic valid_, none of the cipher's state, which is what
// lets it run beside encipher() on another thread.
void AesEntryCipher::authenticate(const unsigned char* encrypted, std::size_t size) {
    if (EVP_MAC_update(contexts_->code, encrypted, size) != 1) valid_ = false;
}

void AesEntryCipher::encipher(const unsigned char* in, unsigned char* out, std::size_t size) {
    Contexts& c = *contexts_;
    // Key stream left from the previous call's last block goes first, so the result doesn't depend
    // on how the data is cut into calls.
    while (size > 0 && leftoverUsed_ < 16) {
        *out++ = *in++ ^ leftover_[leftoverUsed_++];
        --size;
    }
    while (size > 0) {
        const std::size_t blocks = std::min(kBatchBlocks, (size + 15) / 16);
        keystream(blocks);
        const std::size_t used = std::min(size, blocks * 16);
        std::size_t i = 0;
        // Each word is read before it is written back at the same offset, so in and out may be the
        // same buffer.
        for (; i + 8 <= used; i += 8) { // eight bytes at a time; memcpy keeps it free of alignment
            std::uint64_t word = 0;
            std::uint64_t key = 0;
            std::memcpy(&word, in + i, 8);
            std::memcpy(&key, c.stream.data() + i, 8);
            word ^= key;
            std::memcpy(out + i, &word, 8);
        }
        for (; i < used; ++i)
            out[i] = in[i] ^ c.stream[i];
        if (used < blocks * 16) { // part of the last block is kept for the next call
            // For 100 bytes, 7 blocks give 112 bytes of stream and a tail of 12. It goes to
            // leftover_[4] to leftover_[15] with leftoverUsed_ at 4, so the next call continues at
            // index 4.
            const std::size_t tail = blocks * 16 - used;
            std::memcpy(leftover_.data() + (16 - tail), c.stream.data() + used, tail);
            leftoverUsed_ = 16 - tail;
        }
        in += used;
        out += used;
        size -= used;
    }
}

void AesEntryCipher::seek(std::uint64_t offset) {
    // Holds the number of blocks already passed: offset 65536 sets 4096, and the next block made
    // is 4097. The MAC isn't moved, so the code still has to be fed all encrypted bytes in order.
    counter_ = offset / 16;
    leftoverUsed_ = 16;
}

// The code covers encrypted bytes and the data is overwritten in place, so it is taken before
// deciphering but after enciphering.
void AesEntryCipher::apply(unsigned char* data, std::size_t size) {
    if (!encrypting_) authenticate(data, size);
    encipher(data, data, size);
    if (encrypting_) authenticate(data, size);
}

// Finishes the MAC, so it is called once, after the last authenticate(). On failure it returns
// zeros and clears valid_, so valid() has to be checked before the result is used or compared.
std::array<unsigned char, kAesCodeSize> AesEntryCipher::code() {
    unsigned char full[EVP_MAX_MD_SIZE];
    std::size_t length = 0;
    std::array<unsigned char, kAesCodeSize> out{};
    if (EVP_MAC_final(contexts_->code, full, &length, sizeof full) != 1 || length < kAesCodeSize) {
        valid_ = false;
        return out;
    }
    std::memcpy(out.data(), full, kAesCodeSize);
    return out;
}

} // namespace zipfuncs
