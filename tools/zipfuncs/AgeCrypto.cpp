// age v1 primitives on libsodium. The labels are the format's own.
#include "AgeCrypto.h"

#include <sodium.h>

namespace zipfuncs::age {
namespace {

// Thin, stateless functions over libsodium's HMAC, scrypt, AEAD, base64 and random calls. For a
// password, passphraseKey turns it and a salt into a wrapping key, and wrapFileKey or
// unwrapFileKey seals or opens the file key with that. From the file key, hkdf then derives the
// payload key and, inside headerMac, the key of the header MAC. Steps that can fail on their input
// return an empty optional and leave the choice of status to the caller.
constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";

} // namespace

void wipe(void* data, std::size_t size) { sodium_memzero(data, size); }

// Extract, then expand. One HMAC-SHA-256 output is 32 bytes, exactly a Key, so the expansion ends
// after its first block, whose counter byte is 1.
Key hkdf(const FileKey& inputKey, std::string_view salt, std::string_view info) {
    static const unsigned char kNoSalt = 0;
    Wiped<Key> pseudoRandomKey;
    crypto_auth_hmacsha256_state state;
    // headerMac passes a default string_view, whose data() is null; kNoSalt only supplies a real
    // address, and the length stays 0.
    crypto_auth_hmacsha256_init(&state, salt.empty() ? &kNoSalt : reinterpret_cast<const unsigned char*>(salt.data()),
                                salt.size());
    crypto_auth_hmacsha256_update(&state, inputKey.data(), inputKey.size());
    crypto_auth_hmacsha256_final(&state, pseudoRandomKey.value.data());

    Key output{};
    static const unsigned char kFirstBlock = 1;
    crypto_auth_hmacsha256_init(&state, pseudoRandomKey.value.data(), pseudoRandomKey.value.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(info.data()), info.size());
    crypto_auth_hmacsha256_update(&state, &kFirstBlock, 1);
    crypto_auth_hmacsha256_final(&state, output.data());
    // The HMAC state is derived from the key, so it is wiped like the key itself.
    sodium_memzero(&state, sizeof state);
    return output;
}

std::optional<Key> passphraseKey(std::string_view password, const Salt& salt, int workFactor) {
    std::array<unsigned char, kScryptLabel.size() + kSaltSize> labelledSalt{};
    std::copy(kScryptLabel.begin(), kScryptLabel.end(), labelledSalt.begin());
    std::copy(salt.begin(), salt.end(), labelledSalt.begin() + kScryptLabel.size());
    Key key{};
    // Memory is 128 * r * N bytes: a work factor of 18 gives N = 262144 and 256 MiB. Each step up
    // doubles it, so callers must bound the factor first.
    const int result = crypto_pwhash_scryptsalsa208sha256_ll(
        reinterpret_cast<const uint8_t*>(password.data()), password.size(), labelledSalt.data(), labelledSalt.size(),
        std::uint64_t{1} << workFactor, 8, 1, key.data(), key.size());
    if (result != 0) return std::nullopt;
    return key;
}

WrappedKey wrapFileKey(const Key& key, const FileKey& fileKey) {
    // The nonce may be fixed because the key comes from a salt drawn at random for each
    // encryption, so one key wraps one file key.
    static const std::array<unsigned char, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> kZeroNonce{};
    WrappedKey wrapped{};
    unsigned long long length = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt(wrapped.data(), &length, fileKey.data(), fileKey.size(), nullptr, 0,
                                              nullptr, kZeroNonce.data(), key.data());
    return wrapped;
}

std::optional<FileKey> unwrapFileKey(const Key& key, const WrappedKey& wrapped) {
    static const std::array<unsigned char, crypto_aead_chacha20poly1305_IETF_NPUBBYTES> kZeroNonce{};
    FileKey fileKey{};
    unsigned long long length = 0;
    // The tag is checked as part of decryption, so a key that does not fit yields an error, not a
    // garbled file key.
    if (crypto_aead_chacha20poly1305_ietf_decrypt(fileKey.data(), &length, nullptr, wrapped.data(), wrapped.size(),
                                                  nullptr, 0, kZeroNonce.data(), key.data()) != 0 ||
        length != fileKey.size())
        return std::nullopt;
    return fileKey;
}

// The "header" info string keeps this key apart from the payload key, which comes from the same
// file key.
Mac headerMac(const FileKey& fileKey, std::string_view headerUpToDashes) {
    Wiped<Key> macKey;
    macKey.value = hkdf(fileKey, {}, "header");
    Mac mac{};
    crypto_auth_hmacsha256_state state;
    crypto_auth_hmacsha256_init(&state, macKey.value.data(), macKey.value.size());
    crypto_auth_hmacsha256_update(&state, reinterpret_cast<const unsigned char*>(headerUpToDashes.data()),
                                  headerUpToDashes.size());
    crypto_auth_hmacsha256_final(&state, mac.data());
    sodium_memzero(&state, sizeof state);
    return mac;
}

std::string encodeBase64(const unsigned char* data, std::size_t size) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    // The length counts the NUL: 32 bytes give 43 characters, so 44 are allotted and the last is
    // cut off below.
    std::string text(sodium_base64_encoded_len(size, kVariant), '\0');
    sodium_bin2base64(text.data(), text.size(), data, size, kVariant);
    text.resize(text.size() - 1); // the terminating NUL
    return text;
}

// Empty text decodes to empty bytes, not to a failure; readHeader needs that for the empty line
// that ends some stanza bodies.
std::optional<std::string> decodeBase64(std::string_view text) {
    constexpr int kVariant = sodium_base64_VARIANT_ORIGINAL_NO_PADDING;
    std::string bytes(text.size() * 3 / 4 + 3, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Given an end pointer, libsodium stops at the first foreign character and can still return 0,
    // so the end must be compared with the end of the text.
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(), text.data(), text.size(),
                          nullptr, &length, &end, kVariant) != 0 ||
        end != text.data() + text.size())
        return std::nullopt;
    bytes.resize(length);
    // Unused low bits must be zero: re-encoding has to give the same text.
    if (encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != text) return std::nullopt;
    return bytes;
}

void randomBytes(unsigned char* data, std::size_t size) { randombytes_buf(data, size); }

} // namespace zipfuncs::age
