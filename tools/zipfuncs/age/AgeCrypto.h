// The primitives of the age v1 format, on libcrypto: HKDF-SHA-256, the scrypt
// passphrase key (Scrypt.h), ChaCha20-Poly1305 for the file key and the payload chunks,
// the header's HMAC, and unpadded base64. Key material lives in fixed arrays
// wiped by their owners. A libcrypto call that cannot fail with sound input
// and yet does (no memory for its context, no provider for the algorithm)
// throws: std::bad_alloc or std::runtime_error, never a wrong result.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace zipfuncs::age {

constexpr std::size_t kFileKeySize = 16;
constexpr std::size_t kSaltSize = 16;
constexpr std::size_t kKeySize = 32;
constexpr std::size_t kTagSize = 16;
constexpr std::size_t kWrappedKeySize = kFileKeySize + kTagSize;
constexpr std::size_t kPayloadNonceSize = 16;
constexpr std::size_t kCipherNonceSize = 12;
constexpr std::size_t kMacSize = 32;
constexpr int kWriteWorkFactor = 18;   // log2 of scrypt's N when writing
constexpr int kHighestWorkFactor = 22; // the most we spend when reading (4 GiB of memory)

using FileKey = std::array<unsigned char, kFileKeySize>;
using Key = std::array<unsigned char, kKeySize>;
using Salt = std::array<unsigned char, kSaltSize>;
using WrappedKey = std::array<unsigned char, kWrappedKeySize>;
using Mac = std::array<unsigned char, kMacSize>;
using CipherNonce = std::array<unsigned char, kCipherNonceSize>;

// Wipes a key on every way out of a scope.
template <typename Array> class Wiped {
public:
    Wiped() = default;
    ~Wiped();
    Wiped(const Wiped&) = delete;
    Wiped& operator=(const Wiped&) = delete;
    Array value{};
};

void wipe(void* data, std::size_t size);
template <typename Array> Wiped<Array>::~Wiped() { wipe(value.data(), value.size()); }

// HKDF-SHA-256 (RFC 5869) giving 32 bytes.
Key hkdf(const FileKey& inputKey, std::string_view salt, std::string_view info);

// scrypt(password, "age-encryption.org/v1/scrypt" + salt, N = 2^workFactor, r = 8, p = 1).
// Empty when the memory for it cannot be had, or libcrypto cannot derive it;
// it never throws, for it runs on a thread of its own.
std::optional<Key> passphraseKey(std::string_view password, const Salt& salt, int workFactor);

// ChaCha20-Poly1305 (RFC 8439) with no associated data: `sealed` gets the
// `size` bytes enciphered and the tag after them. `plain` and `sealed` may be
// the same bytes but must not otherwise overlap.
void seal(const Key& key, const CipherNonce& nonce, const unsigned char* plain, std::size_t size,
          unsigned char* sealed);
// The inverse, `size` counting the tag; false when the tag does not match
// (and what was written to `plain` is then of no use).
[[nodiscard]] bool open(const Key& key, const CipherNonce& nonce, const unsigned char* sealed, std::size_t size,
                        unsigned char* plain);

WrappedKey wrapFileKey(const Key& key, const FileKey& fileKey);
// Empty when the key does not open the wrapping: a wrong password.
std::optional<FileKey> unwrapFileKey(const Key& key, const WrappedKey& wrapped);

Mac headerMac(const FileKey& fileKey, std::string_view headerUpToDashes);
// Compares in a time that does not depend on where the MACs differ.
bool sameMac(const Mac& one, const Mac& other);

// Unpadded standard base64, and its strict inverse: only the canonical
// encoding of some bytes is accepted.
std::string encodeBase64(const unsigned char* data, std::size_t size);
std::optional<std::string> decodeBase64(std::string_view text);

// From libcrypto's generator, seeded by the system; throws when it has none.
void randomBytes(unsigned char* data, std::size_t size);

} // namespace zipfuncs::age
