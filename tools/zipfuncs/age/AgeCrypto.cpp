// age v1 primitives on libcrypto's EVP interfaces. The labels are the format's
// own. ChaCha20-Poly1305 and HKDF are fetched from their provider once and
// kept for the process; every context is freed on each way out of the call
// that made it, and freeing a context wipes the key material in it.
#include "age/AgeCrypto.h"

#include "age/Scrypt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/kdf.h>
#include <openssl/params.h>
#include <openssl/rand.h>

#include <climits>
#include <memory>
#include <new>
#include <stdexcept>

namespace zipfuncs::age {
namespace {

constexpr std::string_view kScryptLabel = "age-encryption.org/v1/scrypt";

// Turns a libcrypto failure into an exception, which leaves the optional and bool results below
// for wrong input.
[[noreturn]] void refused(const char* what) { throw std::runtime_error(std::string("libcrypto refused ") + what); }

// Fetched once: fetching looks the algorithm up in the provider's store under
// a lock, which the chunks of several threads would otherwise contend for.
const EVP_CIPHER* chaCha20Poly1305() {
    // Initialised by the first caller while other threads wait. A failed fetch is kept too: the
    // pointer stays null and every later call throws.
    static EVP_CIPHER* const cipher = EVP_CIPHER_fetch(nullptr, "ChaCha20-Poly1305", nullptr);
    if (cipher == nullptr) refused("ChaCha20-Poly1305");
    return cipher;
}

EVP_KDF* hkdfAlgorithm() {
    static EVP_KDF* const algorithm = EVP_KDF_fetch(nullptr, "HKDF", nullptr);
    if (algorithm == nullptr) refused("HKDF");
    return algorithm;
}

struct CipherContextFree {
    void operator()(EVP_CIPHER_CTX* context) const { EVP_CIPHER_CTX_free(context); }
};
struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};
using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, CipherContextFree>;
using KdfContext = std::unique_ptr<EVP_KDF_CTX, KdfContextFree>;

CipherContext newCipherContext() {
    CipherContext context(EVP_CIPHER_CTX_new());
    if (!context) throw std::bad_alloc();
    return context;
}

// libcrypto's parameters name their bytes through non-const pointers, and only read them.
OSSL_PARAM octets(const char* name, const void* data, std::size_t size) {
    // An empty view may carry a null pointer, so empty data is pointed at a real byte with size 0.
    static const unsigned char kNothing = 0;
    return OSSL_PARAM_construct_octet_string(name, const_cast<void*>(size == 0 ? &kNothing : data), size);
}

} // namespace

// OPENSSL_cleanse is used because a plain memset of memory that is not read again may be optimised
// away.
void wipe(void* data, std::size_t size) { OPENSSL_cleanse(data, size); }

// Extract and expand in one call, filling the whole Key. Different info strings give independent
// keys from the same file key, as headerMac() does with "header".
Key hkdf(const FileKey& inputKey, std::string_view salt, std::string_view info) {
    KdfContext context(EVP_KDF_CTX_new(hkdfAlgorithm()));
    if (!context) throw std::bad_alloc();
    char digest[] = "SHA256";
    // Room for the longest list: digest, key, salt, info and the end marker. Without a salt, four
    // are used.
    OSSL_PARAM parameters[5];
    OSSL_PARAM* parameter = parameters;
    *parameter++ = OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0);
    *parameter++ = octets(OSSL_KDF_PARAM_KEY, inputKey.data(), inputKey.size());
    // No salt is a salt of zeros as long as the hash, which HMAC pads the same way.
    if (!salt.empty()) *parameter++ = octets(OSSL_KDF_PARAM_SALT, salt.data(), salt.size());
    *parameter++ = octets(OSSL_KDF_PARAM_INFO, info.data(), info.size());
    *parameter = OSSL_PARAM_construct_end();
    Key output{};
    if (EVP_KDF_derive(context.get(), output.data(), output.size(), parameters) != 1) refused("HKDF-SHA-256");
    return output;
}

// The label goes in front of the salt, so the scrypt result is bound to this use. The cost is two
// to the workFactor: 10 gives N = 1024. The caller has to keep workFactor within 0 to 63, outside
// which the shift is undefined. No value means scrypt() reported failure.
std::optional<Key> passphraseKey(std::string_view password, const Salt& salt, int workFactor) {
    std::array<unsigned char, kScryptLabel.size() + kSaltSize> labelledSalt{};
    std::copy(kScryptLabel.begin(), kScryptLabel.end(), labelledSalt.begin());
    std::copy(salt.begin(), salt.end(), labelledSalt.begin() + kScryptLabel.size());
    Key key{};
    if (!scrypt(password, labelledSalt.data(), labelledSalt.size(), std::uint64_t{1} << workFactor, 8, 1, key.data(),
                key.size()))
        return std::nullopt;
    return key;
}

// Writes size encrypted bytes and then the tag, so sealed needs room for size + kTagSize. A key
// and nonce pair must not seal two different messages, or the key stream repeats. An empty plain
// text gives the tag alone.
void seal(const Key& key, const CipherNonce& nonce, const unsigned char* plain, std::size_t size,
          unsigned char* sealed) {
    // EVP takes lengths as int, and a larger size would be cut by the cast.
    if (size > INT_MAX) refused("a chunk that large");
    const CipherContext context = newCipherContext();
    int length = 0;
    int ending = 0;
    if (EVP_EncryptInit_ex2(context.get(), chaCha20Poly1305(), key.data(), nonce.data(), nullptr) != 1 ||
        (size > 0 && EVP_EncryptUpdate(context.get(), sealed, &length, plain, static_cast<int>(size)) != 1) ||
        EVP_EncryptFinal_ex(context.get(), sealed + length, &ending) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_GET_TAG, kTagSize, sealed + size) != 1)
        refused("to seal with ChaCha20-Poly1305");
}

// Returns false for input that is too short or whose tag doesn't match, and throws only when
// libcrypto itself fails. The plain bytes are written before the tag is checked, so on false the
// caller must discard what is in plain.
bool open(const Key& key, const CipherNonce& nonce, const unsigned char* sealed, std::size_t size,
          unsigned char* plain) {
    if (size < kTagSize) return false;
    const std::size_t plainSize = size - kTagSize;
    if (plainSize > INT_MAX) refused("a chunk that large");
    const CipherContext context = newCipherContext();
    int length = 0;
    if (EVP_DecryptInit_ex2(context.get(), chaCha20Poly1305(), key.data(), nonce.data(), nullptr) != 1 ||
        (plainSize > 0 && EVP_DecryptUpdate(context.get(), plain, &length, sealed, static_cast<int>(plainSize)) != 1) ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_AEAD_SET_TAG, kTagSize,
                            const_cast<unsigned char*>(sealed + plainSize)) != 1)
        refused("to open with ChaCha20-Poly1305");
    int ending = 0;
    // The tag set above is compared here, so this result alone decides whether the plain bytes
    // count.
    return EVP_DecryptFinal_ex(context.get(), plain + length, &ending) == 1;
}

WrappedKey wrapFileKey(const Key& key, const FileKey& fileKey) {
    // The nonce is fixed, so each key passed in may wrap only one file key.
    static const CipherNonce kZeroNonce{};
    WrappedKey wrapped{};
    seal(key, kZeroNonce, fileKey.data(), fileKey.size(), wrapped.data());
    return wrapped;
}

std::optional<FileKey> unwrapFileKey(const Key& key, const WrappedKey& wrapped) {
    static const CipherNonce kZeroNonce{};
    FileKey fileKey{};
    if (!open(key, kZeroNonce, wrapped.data(), wrapped.size(), fileKey.data())) {
        // open() has already written unauthenticated bytes here.
        wipe(fileKey.data(), fileKey.size());
        return std::nullopt;
    }
    return fileKey;
}

// The MAC key is derived from the file key, so only a holder of the file key can produce a
// matching header MAC. The text has to be byte for byte what was written, up to the point its name
// gives.
Mac headerMac(const FileKey& fileKey, std::string_view headerUpToDashes) {
    Wiped<Key> macKey;
    macKey.value = hkdf(fileKey, {}, "header");
    Mac mac{};
    std::size_t length = 0;
    if (EVP_Q_mac(nullptr, "HMAC", nullptr, "SHA256", nullptr, macKey.value.data(), macKey.value.size(),
                  reinterpret_cast<const unsigned char*>(headerUpToDashes.data()), headerUpToDashes.size(), mac.data(),
                  mac.size(), &length) == nullptr ||
        length != mac.size())
        refused("HMAC-SHA-256");
    return mac;
}

// CRYPTO_memcmp takes the same time wherever the bytes differ, so timing tells nothing about how
// much of a MAC matched.
bool sameMac(const Mac& one, const Mac& other) { return CRYPTO_memcmp(one.data(), other.data(), one.size()) == 0; }

std::string encodeBase64(const unsigned char* data, std::size_t size) {
    if (size > INT_MAX / 4 * 3) refused("base64 that long");
    // The extra byte is for the NUL that EVP_EncodeBlock appends. For 16 bytes this makes 25; 24
    // are returned, and dropping the two '=' leaves 22.
    std::string text((size + 2) / 3 * 4 + 1, '\0');
    const int length = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), data, static_cast<int>(size));
    text.resize(static_cast<std::size_t>(length));
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    return text;
}

std::optional<std::string> decodeBase64(std::string_view text) {
    // Unpadded: 1 character past a group of 4 can encode no byte.
    if (text.size() % 4 == 1 || text.size() > INT_MAX / 2) return std::nullopt;
    // 22 characters need 2 signs and 43 need 1; a multiple of 4 needs none, which the outer % 4
    // sees to.
    const std::size_t padding = (4 - text.size() % 4) % 4;
    std::string padded(text);
    padded.append(padding, '=');
    std::string bytes(padded.size() / 4 * 3, '\0');
    const int length =
        EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                        reinterpret_cast<const unsigned char*>(padded.data()), static_cast<int>(padded.size()));
    // EVP_DecodeBlock counts the padding as zero bytes, and trims white space at the ends, which
    // makes the length fall short. 22 characters decode to 18 bytes, cut to 16 below.
    if (length < 0 || static_cast<std::size_t>(length) != bytes.size()) return std::nullopt;
    bytes.resize(bytes.size() - padding);
    // Only the canonical text of the bytes: no padding or white space of its
    // own, unused low bits zero. Re-encoding has to give the same text.
    if (encodeBase64(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size()) != text) return std::nullopt;
    return bytes;
}

// Throws instead of returning a status, so a caller can't go on with a buffer that was never
// filled.
void randomBytes(unsigned char* data, std::size_t size) {
    if (size > INT_MAX || RAND_bytes(data, static_cast<int>(size)) != 1) refused("random bytes");
}

} // namespace zipfuncs::age
