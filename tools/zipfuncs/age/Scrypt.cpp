// scrypt through libcrypto's EVP_KDF "SCRYPT".
#include "age/Scrypt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <limits>
#include <memory>

namespace zipfuncs {
namespace {

struct KdfContextFree {
    void operator()(EVP_KDF_CTX* context) const { EVP_KDF_CTX_free(context); }
};

bool derive(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) {
    if (cost < 2 || (cost & (cost - 1)) != 0 || blockFactor == 0 || lanes == 0) return false;
    // What the derivation takes: 128 r (N + 2) bytes of table and 128 r p of
    // blocks, which the caller has judged available.
    const std::uint64_t perBlock = std::uint64_t{128} * blockFactor;
    if (cost > std::numeric_limits<std::uint64_t>::max() / perBlock - lanes - 2) return false;
    std::uint64_t memory = perBlock * (cost + 2 + lanes);
    if (memory > std::numeric_limits<std::size_t>::max()) return false;

    EVP_KDF* algorithm = EVP_KDF_fetch(nullptr, "SCRYPT", nullptr);
    if (algorithm == nullptr) return false;
    const std::unique_ptr<EVP_KDF_CTX, KdfContextFree> context(EVP_KDF_CTX_new(algorithm));
    EVP_KDF_free(algorithm); // the context holds its own reference
    if (!context) return false;
    // OSSL_PARAM takes non-const pointers; libcrypto only reads them.
    auto* passwordBytes = const_cast<char*>(password.data()); // NOLINT
    auto* saltBytes = const_cast<unsigned char*>(salt);       // NOLINT
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD, passwordBytes, password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT, saltBytes, saltSize),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_N, &cost),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_R, &blockFactor),
        OSSL_PARAM_construct_uint32(OSSL_KDF_PARAM_SCRYPT_P, &lanes),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_SCRYPT_MAXMEM, &memory),
        OSSL_PARAM_construct_end(),
    };
    return EVP_KDF_derive(context.get(), out, outSize, parameters) == 1;
}

} // namespace

bool scrypt(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) noexcept {
    const bool derived = derive(password, salt, saltSize, cost, blockFactor, lanes, out, outSize);
    if (!derived) OPENSSL_cleanse(out, outSize);
    return derived;
}

} // namespace zipfuncs
