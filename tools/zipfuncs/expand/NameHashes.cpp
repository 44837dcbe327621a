// SipHash-2-4 and the sorted hashes of the names.
#include "expand/NameHashes.h"

#include <algorithm>
#include <cstring>
#include <random>

namespace zipfuncs {
namespace {

// Keeps a sorted list of keyed path hashes and picks out the paths that may clash. The order of
// calls matters, since the lookups are binary searches: add for all paths, seal, note for all
// paths, sealNoted, then noted. seal sorts the hashes and collects the shared ones, note searches
// both lists, and noted searches what sealNoted has sorted. The key is drawn once per object, so
// hashes from two objects cannot be compared.
constexpr std::uint64_t rotate(std::uint64_t x, int bits) { return (x << bits) | (x >> (64 - bits)); }

struct SipState {
    std::uint64_t v0, v1, v2, v3;
    void round() {
        v0 += v1;
        v1 = rotate(v1, 13);
        v1 ^= v0;
        v0 = rotate(v0, 32);
        v2 += v3;
        v3 = rotate(v3, 16);
        v3 ^= v2;
        v0 += v3;
        v3 = rotate(v3, 21);
        v3 ^= v0;
        v2 += v1;
        v1 = rotate(v1, 17);
        v1 ^= v2;
        v2 = rotate(v2, 32);
    }
    void take(std::uint64_t word) {
        v3 ^= word;
        round();
        round();
        v0 ^= word;
    }
};

std::uint64_t littleEndianWord(const unsigned char* bytes, std::size_t size) {
    std::uint64_t word = 0;
    for (std::size_t i = 0; i < size; ++i)
        word |= static_cast<std::uint64_t>(bytes[i]) << (8 * i);
    return word;
}

std::uint64_t sipHash(const std::uint64_t key[2], std::string_view text) {
    SipState state{key[0] ^ 0x736f6d6570736575ull, key[1] ^ 0x646f72616e646f6dull, key[0] ^ 0x6c7967656e657261ull,
                   key[1] ^ 0x7465646279746573ull};
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t whole = text.size() / 8 * 8;
    for (std::size_t at = 0; at < whole; at += 8)
        state.take(littleEndianWord(bytes + at, 8));
    // The last word holds the 0 to 7 bytes left over in its low 56 bits and the length, modulo
    // 256, in its top byte. For 13 bytes, one whole word is taken first, then 5 bytes with 13
    // above them. It is taken even when no bytes are left over.
    state.take(littleEndianWord(bytes + whole, text.size() - whole) | static_cast<std::uint64_t>(text.size()) << 56);
    state.v2 ^= 0xff;
    for (int i = 0; i < 4; ++i)
        state.round();
    return state.v0 ^ state.v1 ^ state.v2 ^ state.v3;
}

} // namespace

NameHashes::NameHashes() {
    std::random_device random;
    for (auto& word : key_)
        word = static_cast<std::uint64_t>(random()) << 32 | random();
}

// The low bit is given up to carry the folder mark, so paths are told apart by the other 63 bits.
std::uint64_t NameHashes::hash(std::string_view path) const { return sipHash(key_, path) & ~std::uint64_t{1}; }

void NameHashes::add(std::string_view path, bool isFolder) { hashes_.push_back(hash(path) | (isFolder ? 1 : 0)); }

void NameHashes::seal() {
    // Sorted hashes 6, 6, 7 (two files and a folder) put 6 into shared_ once, while 7, 7 (two
    // folders) add nothing. shared_ comes out sorted, as note needs.
    std::sort(hashes_.begin(), hashes_.end());
    // Equal hashes lie side by side, a file's (low bit clear) before a folder's.
    for (std::size_t i = 0; i + 1 < hashes_.size(); ++i)
        if ((hashes_[i] | 1) == (hashes_[i + 1] | 1) && !(hashes_[i] & hashes_[i + 1] & 1) &&
            (shared_.empty() || shared_.back() != (hashes_[i] & ~std::uint64_t{1})))
            shared_.push_back(hashes_[i] & ~std::uint64_t{1});
}

void NameHashes::note(std::string_view path) {
    const std::uint64_t own = hash(path);
    bool noteOwn = std::binary_search(shared_.begin(), shared_.end(), own);
    for (auto slash = path.find('/'); slash != std::string_view::npos; slash = path.find('/', slash + 1)) {
        // A file's or a link's hash has its low bit clear.
        const std::uint64_t above = hash(path.substr(0, slash));
        if (!std::binary_search(hashes_.begin(), hashes_.end(), above)) continue;
        // The file or link above is noted along with the path below it, so that the exact check
        // sees both sides of the clash.
        noted_.push_back(above);
        noteOwn = true;
    }
    if (noteOwn) noted_.push_back(own);
}

std::size_t NameHashes::sealNoted() {
    std::sort(noted_.begin(), noted_.end());
    // One file above many entries is noted once for each of them, so repeats are dropped before
    // counting.
    noted_.erase(std::unique(noted_.begin(), noted_.end()), noted_.end());
    return noted_.size();
}

bool NameHashes::noted(std::string_view path) const {
    return !noted_.empty() && std::binary_search(noted_.begin(), noted_.end(), hash(path));
}

} // namespace zipfuncs
