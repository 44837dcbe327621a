// scrypt (RFC 7914): PBKDF2-HMAC-SHA-256 from libcrypto around a ROMix of our
// own that runs the Salsa20/8 core on four words at once. libcrypto's scrypt
// does the core one word at a time and takes 1.4 times as long for the age
// passphrase key, which is most of what encrypting or decrypting a small file
// costs. It never throws: the age key is derived on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zipfuncs {

// scrypt(password, salt, N = cost, r = blockFactor, p = lanes) into out[0, outSize).
// False, with `out` wiped, when the parameters are unsound (N not a power of
// two above 1, sizes past what the process can address) or the memory for
// the table (128 r N bytes) cannot be had, or libcrypto refuses PBKDF2.
bool scrypt(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) noexcept;

} // namespace zipfuncs
