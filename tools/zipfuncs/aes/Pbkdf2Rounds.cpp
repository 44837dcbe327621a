// SHA-1 on the SHA extensions (sha1rnds4, sha1nexte, sha1msg1, sha1msg2),
// for the one message PBKDF2's rounds hash: a 20-byte digest after a 64-byte
// pad block, so one block of fixed padding, built from state words directly.
#include "aes/Pbkdf2Rounds.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>

#include <utility>
#endif

namespace zipfuncs {

#if defined(__x86_64__)
namespace {

// The bit length of the message: the pad block and the digest.
constexpr int kMessageBits = (64 + 20) * 8;

// Four rounds of each chain, rounds 4 * Group to 4 * Group + 3, with the
// message words of that group computed from the four before. Everything is
// known when compiled, so that the chains' instructions interleave and the
// words stay in registers.
template <int Group, std::size_t Chains>
__attribute__((target("sha,sse4.1"))) inline void fourRounds(__m128i* abcd, const __m128i* e, __m128i* saved,
                                                             __m128i (*w)[4]) {
    constexpr int kSlot = Group % 4;
    constexpr int kFunction = Group / 5;
    for (std::size_t c = 0; c < Chains; ++c) {
        __m128i* words = w[c];
        if constexpr (Group >= 4)
            words[kSlot] = _mm_sha1msg2_epu32(
                _mm_xor_si128(_mm_sha1msg1_epu32(words[kSlot], words[(Group - 3) % 4]), words[(Group - 2) % 4]),
                words[(Group - 1) % 4]);
        __m128i next;
        if constexpr (Group == 0)
            next = _mm_add_epi32(e[c], words[0]);
        else
            next = _mm_sha1nexte_epu32(saved[c], words[kSlot]);
        saved[c] = abcd[c];
        abcd[c] = _mm_sha1rnds4_epu32(abcd[c], next, kFunction);
    }
}

template <std::size_t Chains, int... Groups>
__attribute__((target("sha,sse4.1"))) inline void allRounds(__m128i* abcd, const __m128i* e, __m128i* saved,
                                                            __m128i (*w)[4], std::integer_sequence<int, Groups...>) {
    (fourRounds<Groups, Chains>(abcd, e, saved, w), ...);
}

// One compression of each chain's state with its message block (the 16
// words in w[c], big-endian words as SHA-1 reads them), written to out[c].
template <std::size_t Chains>
__attribute__((target("sha,sse4.1"))) inline void compress(const Sha1State& state, __m128i (*w)[4], Sha1State* out) {
    __m128i abcd[Chains];
    __m128i e[Chains];
    __m128i saved[Chains];
    const __m128i startAbcd = _mm_set_epi32(static_cast<int>(state[0]), static_cast<int>(state[1]),
                                            static_cast<int>(state[2]), static_cast<int>(state[3]));
    const __m128i startE = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (std::size_t c = 0; c < Chains; ++c) {
        abcd[c] = startAbcd;
        e[c] = startE;
    }
    allRounds<Chains>(abcd, e, saved, w, std::make_integer_sequence<int, 20>{});
    for (std::size_t c = 0; c < Chains; ++c) {
        const __m128i endE = _mm_sha1nexte_epu32(saved[c], startE);
        const __m128i endAbcd = _mm_add_epi32(abcd[c], startAbcd);
        out[c][0] = static_cast<std::uint32_t>(_mm_extract_epi32(endAbcd, 3));
        out[c][1] = static_cast<std::uint32_t>(_mm_extract_epi32(endAbcd, 2));
        out[c][2] = static_cast<std::uint32_t>(_mm_extract_epi32(endAbcd, 1));
        out[c][3] = static_cast<std::uint32_t>(_mm_extract_epi32(endAbcd, 0));
        out[c][4] = static_cast<std::uint32_t>(_mm_extract_epi32(endE, 3));
    }
}

// The message block of a digest hashed after a pad block: the digest, the
// padding bit, zeros and the length.
__attribute__((target("sha,sse4.1"))) inline void digestBlock(const Sha1State& digest, __m128i* w) {
    w[0] = _mm_set_epi32(static_cast<int>(digest[0]), static_cast<int>(digest[1]), static_cast<int>(digest[2]),
                         static_cast<int>(digest[3]));
    w[1] = _mm_set_epi32(static_cast<int>(digest[4]), static_cast<int>(0x80000000u), 0, 0);
    w[2] = _mm_setzero_si128();
    w[3] = _mm_set_epi32(0, 0, 0, kMessageBits);
}

template <std::size_t Chains>
__attribute__((target("sha,sse4.1"))) void rounds(const Sha1State& inner, const Sha1State& outer, Sha1State* u,
                                                  Sha1State* t, unsigned count) {
    __m128i w[Chains][4];
    Sha1State innerDigest[Chains];
    for (unsigned round = 1; round < count; ++round) {
        for (std::size_t c = 0; c < Chains; ++c)
            digestBlock(u[c], w[c]);
        compress<Chains>(inner, w, innerDigest);
        for (std::size_t c = 0; c < Chains; ++c)
            digestBlock(innerDigest[c], w[c]);
        compress<Chains>(outer, w, u);
        for (std::size_t c = 0; c < Chains; ++c)
            for (int i = 0; i < 5; ++i)
                t[c][i] ^= u[c][i];
    }
    // What the rounds leave on the stack is key material.
    auto* wipe = reinterpret_cast<volatile unsigned char*>(&w[0][0]);
    for (std::size_t i = 0; i < sizeof w; ++i)
        wipe[i] = 0;
    volatile std::uint32_t* wipeDigest = &innerDigest[0][0];
    for (std::size_t i = 0; i < sizeof innerDigest / sizeof innerDigest[0][0]; ++i)
        wipeDigest[i] = 0;
}

} // namespace

bool havePbkdf2Rounds() {
    unsigned a = 0, b = 0, c = 0, d = 0;
    if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_SSE4_1) == 0 || (c & bit_SSSE3) == 0) return false;
    if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
    return (b & bit_SHA) != 0;
}

void pbkdf2Rounds(const Sha1State& inner, const Sha1State& outer, Sha1State* u, Sha1State* t, std::size_t chains,
                  unsigned rounds) {
    switch (chains) {
    case 1:
        return zipfuncs::rounds<1>(inner, outer, u, t, rounds);
    case 2:
        return zipfuncs::rounds<2>(inner, outer, u, t, rounds);
    case 3:
        return zipfuncs::rounds<3>(inner, outer, u, t, rounds);
    default:
        return zipfuncs::rounds<4>(inner, outer, u, t, rounds);
    }
}

#else

bool havePbkdf2Rounds() { return false; }
void pbkdf2Rounds(const Sha1State&, const Sha1State&, Sha1State*, Sha1State*, std::size_t, unsigned) {}

#endif

} // namespace zipfuncs
