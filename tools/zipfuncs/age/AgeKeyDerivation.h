// Deriving the scrypt key of an age passphrase, which at the highest work
// factor read (22) takes 4 GiB and some 12 seconds: only once the memory has
// been judged available, and on a thread of its own so that a stop request
// ends the wait at once instead of after the derivation. It never starts a
// derivation whose memory cannot be had.
#pragma once

#include "ExitStatus.h"
#include "age/AgeCrypto.h"

#include <cstdint>
#include <string_view>

namespace zipfuncs::age {

// The memory scrypt takes with r = 8, p = 1: 1 KiB times N, and a little.
std::uint64_t scryptMemory(int workFactor);

Outcome derivePassphraseKey(std::string_view password, const Salt& salt, int workFactor, Key& key);

} // namespace zipfuncs::age
