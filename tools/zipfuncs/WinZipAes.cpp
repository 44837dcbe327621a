// WinZip AES-256 on libcrypto. WinZip's counter is a little-endian 64-bit
// number in the first half of the block, starting at 1, which no libcrypto
// mode matches: the counter blocks are made here and enciphered in batches
// with AES-256-ECB, whose hardware path runs at memory speed.
#include "WinZipAes.h"

#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <algorithm>
#include <cstring>
#include <vector>

namespace zipfuncs {

// Stretches the password with PBKDF2 into one run of bytes and cuts it in three. With a 32-byte
// key that is 66 bytes: 0 to 31 encrypt, 32 to 63 authenticate, 64 and 65 are the verifier. A
// 16-byte key takes 34 bytes. The salt must hold half the key size, so 16 or 8 bytes here. Any key
// size but 16, 24 or 32 is refused before `keys` is touched.
bool deriveAesKeys(const std::string& password, const unsigned char* salt, AesEntryKeys& keys,
                   std::size_t keySize) {
    if (keySize != 16 && keySize != 24 && keySize != 32) return false;
    unsigned char derived[66];
    const std::size_t derivedSize = 2 * keySize + 2;
    keys.keySize = keySize;
    std::copy(salt, salt + keySize / 2, keys.salt.begin());
    if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt, static_cast<int>(keySize / 2),
                          1000, EVP_sha1(), static_cast<int>(derivedSize), derived) != 1)
        return false;
    std::memcpy(keys.encryption.data(), derived, keySize);
    std::memcpy(keys.authentication.data(), derived + keySize, keySize);
    std::memcpy(keys.verifier.data(), derived + 2 * keySize, 2);
    // The stack copy is wiped through libcrypto because a plain memset of a dying buffer may be
    // optimised away.
    OPENSSL_cleanse(derived, sizeof derived);
    return true;
}

// Draws a fresh random salt each time, so the same password gives different keys for each entry.
// If no random bytes can be had, `keys` stays as it was.
bool newAesKeys(const std::string& password, AesEntryKeys& keys) {
    unsigned char salt[kAesSaltSize];
    if (RAND_bytes(salt, sizeof salt) != 1) return false;
    return deriveAesKeys(password, salt, keys);
}

namespace {
constexpr std::size_t kBatchBlocks = 4096; // 64 KiB of key stream at a time
}

// The libcrypto objects and the two batch buffers of one entry. The buffers are allocated once and
// reused by each keystream call, which is why a batch may not exceed kBatchBlocks.
struct AesEntryCipher::Contexts {
    EVP_CIPHER_CTX* cipher = nullptr;
    EVP_MAC* mac = nullptr;
    EVP_MAC_CTX* code = nullptr;
    std::vector<unsigned char> counters = std::vector<unsigned char>(kBatchBlocks * 16);
    std::vector<unsigned char> stream = std::vector<unsigned char>(kBatchBlocks * 16);
    // The free functions accept null, so a set that was only partly built is released too. The key
    // stream is wiped because, combined with the encrypted data, it gives back the plain text.
    ~Contexts() {
        EVP_CIPHER_CTX_free(cipher);
        EVP_MAC_CTX_free(code);
        EVP_MAC_free(mac);
        OPENSSL_cleanse(stream.data(), stream.size());
    }
};

// Any step that fails returns early and leaves valid_ without its final true, so an object is fit
// for use only when valid_ is set.
AesEntryCipher::AesEntryCipher(const AesEntryKeys& keys, bool encrypting)
    : contexts_(std::make_unique<Contexts>()), encrypting_(encrypting) {
    Contexts& c = *contexts_;
    c.cipher = EVP_CIPHER_CTX_new();
    c.mac = EVP_MAC_fetch(nullptr, "HMAC", nullptr);
    c.code = c.mac ? EVP_MAC_CTX_new(c.mac) : nullptr;
    if (!c.cipher || !c.code) return;
    const EVP_CIPHER* mode = keys.keySize == 16 ? EVP_aes_128_ecb() : keys.keySize == 24 ? EVP_aes_192_ecb()
                                                                                        : EVP_aes_256_ecb();
    // Set up for enciphering in both directions: in counter mode the cipher only makes the key
    // stream, and the same XOR encrypts and decrypts.
    if (EVP_EncryptInit_ex(c.cipher, mode, nullptr, keys.encryption.data(), nullptr) != 1) return;
    EVP_CIPHER_CTX_set_padding(c.cipher, 0);
    char digest[] = "SHA1";
    // Size 0 lets libcrypto measure the string itself, and the end marker is what stops its walk
    // over the array.
    const OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_DIGEST, digest, 0),
                                 OSSL_PARAM_construct_end()};
    if (EVP_MAC_init(c.code, keys.authentication.data(), keys.keySize, params) != 1) return;
    valid_ = true;
}

// Defaulted here and not in the header because the unique_ptr can delete Contexts only where that
// type is complete.
AesEntryCipher::~AesEntryCipher() = default;

// Fills c.stream with the next `blocks` blocks of key stream; `blocks` may be at most
// kBatchBlocks. counter_ runs on across calls, so no block number is used twice within an entry.
void AesEntryCipher::keystream(std::size_t blocks) {
    Contexts& c = *contexts_;
    std::fill(c.counters.begin(), c.counters.begin() + static_cast<std::ptrdiff_t>(blocks * 16), 0);
    for (std::size_t i = 0; i < blocks; ++i) {
        const std::uint64_t n = ++counter_;
        // Lowest byte first: block number 258 is stored as 2, 1 and six zeros. The upper eight
        // bytes of the block stay zero from the fill above.
        for (int b = 0; b < 8; ++b) c.counters[i * 16 + b] = static_cast<unsigned char>(n >> (8 * b));
    }
    int length = 0;
    if (EVP_EncryptUpdate(c.cipher, c.stream.data(), &length, c.counters.data(), static_cast<int>(blocks * 16)) != 1)
        valid_ = false;
}

// Works in place and may be called with pieces of any size, in order. The HMAC covers the
// encrypted bytes, so it is updated before the XOR when decrypting and after it when encrypting.
void AesEntryCipher::apply(unsigned char* data, std::size_t size) {
    Contexts& c = *contexts_;
    if (!encrypting_) EVP_MAC_update(c.code, data, size);
    unsigned char* p = data;
    std::size_t left = size;
    // First uses up what the previous call left of its last block; leftoverUsed_ at 16 means
    // nothing is left.
    while (left > 0 && leftoverUsed_ < 16) {
        *p++ ^= leftover_[leftoverUsed_++];
        --left;
    }
    while (left > 0) {
        const std::size_t blocks = std::min(kBatchBlocks, (left + 15) / 16);
        keystream(blocks);
        const std::size_t used = std::min(left, blocks * 16);
        for (std::size_t i = 0; i < used; ++i) p[i] ^= c.stream[i];
        if (used < blocks * 16) { // part of the last block is kept for the next call
            // A 20-byte piece takes 2 blocks and leaves a tail of 12: stream bytes 20 to 31 go to
            // leftover_ 4 to 15 and leftoverUsed_ becomes 4, where the next call goes on.
            const std::size_t tail = blocks * 16 - used;
            std::memcpy(leftover_.data() + (16 - tail), c.stream.data() + used, tail);
            leftoverUsed_ = 16 - tail;
        }
        p += used;
        left -= used;
    }
    if (encrypting_) EVP_MAC_update(c.code, data, size);
}

// Finishes the HMAC and keeps its first kAesCodeSize bytes, so it belongs after the last apply. On
// failure it returns zeros and clears valid_; check valid_ before using the code.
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
