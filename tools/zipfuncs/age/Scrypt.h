// scrypt (RFC 7914), libcrypto's, with the memory it may take set from the
// parameters (libcrypto refuses more than 32 MiB unless told). It never
// throws: the age key is derived on a thread of its own.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace zipfuncs {

// scrypt(password, salt, N = cost, r = blockFactor, p = lanes) into out[0, outSize).
// False, with `out` wiped, when the parameters are unsound (N not a power of
// two above 1, r or p 0, sizes past what the process can address) or the
// memory for the table (128 r N bytes) cannot be had, or libcrypto refuses.
bool scrypt(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) noexcept;

} // namespace zipfuncs
