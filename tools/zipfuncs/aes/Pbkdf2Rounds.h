// The rounds of PBKDF2-HMAC-SHA1 after the first, for up to four output
// blocks at once, on the processor's SHA instructions. A WinZip key is four
// blocks of 1,000 rounds, two SHA-1 compressions a round, and the compression
// is latency-bound: four independent chains side by side run in little more
// time than one, and a compression made straight from the states, without
// SHA1_Update's and SHA1_Final's buffering, padding and wiping, costs a
// third of one made through them. It never keeps what it is given.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zipfuncs {

using Sha1State = std::uint32_t[5];

// Whether this processor can run pbkdf2Rounds().
bool havePbkdf2Rounds();

// For each of `chains` (1 to 4) blocks: u holds U1 and t U1 on entry (as
// SHA-1 state words); rounds 2 to `rounds` are run, each U = HMAC(U) from the
// key's `inner` and `outer` states (after their pad block), and xored into t.
// u is left as the last U.
void pbkdf2Rounds(const Sha1State& inner, const Sha1State& outer, Sha1State* u, Sha1State* t, std::size_t chains,
                  unsigned rounds);

} // namespace zipfuncs
