// The ROMix keeps every 64-byte Salsa20 block as its four diagonals, one
// vector each: a column round is then four quarter-rounds side by side, and
// turning three of the vectors by one, two and three lanes makes the rows
// line up the same way for the row round (and back). XOR and addition, the
// only other work, do not care about the order of the words, so blocks stay
// in diagonal order from the first PBKDF2 output to the last.
#include "Scrypt.h"

#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/kdf.h>
#include <openssl/params.h>

#include <algorithm>
#include <limits>
#include <memory>
#include <new>

namespace zipfuncs {
namespace {

using Lanes = std::uint32_t __attribute__((vector_size(16)));

// Words (0, 5, 10, 15), (4, 9, 14, 3), (8, 13, 2, 7), (12, 1, 6, 11): in each
// lane, the quarter-round of one column, in the order that it updates them.
struct Block {
    Lanes a, b, c, d;
};
constexpr std::size_t kBlockBytes = 64;
constexpr std::size_t kDiagonalOrder[16] = {0, 5, 10, 15, 4, 9, 14, 3, 8, 13, 2, 7, 12, 1, 6, 11};

Lanes rotated(Lanes v, int bits) { return (v << bits) | (v >> (32 - bits)); }

void xorInto(Block& x, const Block& y) {
    x.a ^= y.a;
    x.b ^= y.b;
    x.c ^= y.c;
    x.d ^= y.d;
}

// The Salsa20/8 core: x = x + 8 Salsa20 rounds of x.
void salsaCore(Block& x) {
    Lanes a = x.a, b = x.b, c = x.c, d = x.d;
    for (int round = 0; round < 8; ++round) {
        b ^= rotated(a + d, 7);
        c ^= rotated(b + a, 9);
        d ^= rotated(c + b, 13);
        a ^= rotated(d + c, 18);
        // Columns to rows, or rows to columns: a stays, the others turn.
        const Lanes nextB = __builtin_shufflevector(d, d, 1, 2, 3, 0);
        const Lanes nextC = __builtin_shufflevector(c, c, 2, 3, 0, 1);
        const Lanes nextD = __builtin_shufflevector(b, b, 3, 0, 1, 2);
        b = nextB;
        c = nextC;
        d = nextD;
    }
    x.a += a;
    x.b += b;
    x.c += c;
    x.d += d;
}

// BlockMix of the 2r blocks of `in` (XOR `with`, for the second half of
// ROMix) into `out`, which overlaps neither: the even outputs first, then the
// odd ones.
void blockMix(const Block* in, const Block* with, Block* out, std::size_t blockFactor) {
    const std::size_t last = 2 * blockFactor - 1;
    Block x = in[last];
    if (with != nullptr) xorInto(x, with[last]);
    for (std::size_t i = 0; i <= last; ++i) {
        xorInto(x, in[i]);
        if (with != nullptr) xorInto(x, with[i]);
        salsaCore(x);
        out[i / 2 + (i % 2) * blockFactor] = x;
    }
}

// The first 64 bits of the last block, little-endian: words 0 and 1.
std::uint64_t integerify(const Block* x, std::size_t blockFactor) {
    const Block& last = x[2 * blockFactor - 1];
    return std::uint64_t{last.a[0]} | std::uint64_t{last.d[1]} << 32;
}

void toBlocks(const unsigned char* bytes, Block* blocks, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        std::uint32_t words[16];
        for (int k = 0; k < 16; ++k) {
            const unsigned char* w = bytes + n * kBlockBytes + 4 * kDiagonalOrder[k];
            words[k] =
                std::uint32_t{w[0]} | std::uint32_t{w[1]} << 8 | std::uint32_t{w[2]} << 16 | std::uint32_t{w[3]} << 24;
        }
        blocks[n].a = Lanes{words[0], words[1], words[2], words[3]};
        blocks[n].b = Lanes{words[4], words[5], words[6], words[7]};
        blocks[n].c = Lanes{words[8], words[9], words[10], words[11]};
        blocks[n].d = Lanes{words[12], words[13], words[14], words[15]};
        OPENSSL_cleanse(words, sizeof words);
    }
}

void fromBlocks(const Block* blocks, unsigned char* bytes, std::size_t count) {
    for (std::size_t n = 0; n < count; ++n) {
        const Lanes* vectors[4] = {&blocks[n].a, &blocks[n].b, &blocks[n].c, &blocks[n].d};
        for (int k = 0; k < 16; ++k) {
            const std::uint32_t word = (*vectors[k / 4])[k % 4];
            unsigned char* w = bytes + n * kBlockBytes + 4 * kDiagonalOrder[k];
            w[0] = static_cast<unsigned char>(word);
            w[1] = static_cast<unsigned char>(word >> 8);
            w[2] = static_cast<unsigned char>(word >> 16);
            w[3] = static_cast<unsigned char>(word >> 24);
        }
    }
}

// ROMix of one lane, in place: `x` holds 2r blocks, `table` 2r N, `spare` 2r.
void roMix(Block* x, Block* table, Block* spare, std::uint64_t cost, std::size_t blockFactor) {
    const std::size_t blocks = 2 * blockFactor;
    std::copy(x, x + blocks, table);
    for (std::uint64_t i = 0; i + 1 < cost; ++i)
        blockMix(table + i * blocks, nullptr, table + (i + 1) * blocks, blockFactor);
    blockMix(table + (cost - 1) * blocks, nullptr, x, blockFactor);
    // The mix goes back and forth between x and spare, an even number of times.
    for (std::uint64_t i = 0; i < cost; i += 2) {
        blockMix(x, table + (integerify(x, blockFactor) & (cost - 1)) * blocks, spare, blockFactor);
        blockMix(spare, table + (integerify(spare, blockFactor) & (cost - 1)) * blocks, x, blockFactor);
    }
}

bool pbkdf2Sha256(std::string_view password, const unsigned char* salt, std::size_t saltSize, unsigned char* out,
                  std::size_t outSize) {
    EVP_KDF* algorithm = EVP_KDF_fetch(nullptr, "PBKDF2", nullptr);
    if (algorithm == nullptr) return false;
    EVP_KDF_CTX* context = EVP_KDF_CTX_new(algorithm);
    EVP_KDF_free(algorithm); // the context holds its own reference
    if (context == nullptr) return false;
    static const unsigned char kNothing = 0;
    char digest[] = "SHA256";
    std::uint64_t rounds = 1;
    int noLowerBounds = 1; // one round and any salt, as scrypt asks
    const OSSL_PARAM parameters[] = {
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_PASSWORD,
                                          const_cast<char*>(password.empty() ? "" : password.data()), password.size()),
        OSSL_PARAM_construct_octet_string(OSSL_KDF_PARAM_SALT,
                                          const_cast<unsigned char*>(saltSize == 0 ? &kNothing : salt), saltSize),
        OSSL_PARAM_construct_uint64(OSSL_KDF_PARAM_ITER, &rounds),
        OSSL_PARAM_construct_utf8_string(OSSL_KDF_PARAM_DIGEST, digest, 0),
        OSSL_PARAM_construct_int(OSSL_KDF_PARAM_PKCS5, &noLowerBounds),
        OSSL_PARAM_construct_end(),
    };
    const bool derived = EVP_KDF_derive(context, out, outSize, parameters) == 1;
    EVP_KDF_CTX_free(context);
    return derived;
}

// Blocks that wipe themselves when they go.
struct WipedBlocks {
    explicit WipedBlocks(std::size_t blockCount) : blocks(new (std::nothrow) Block[blockCount]), count(blockCount) {}
    ~WipedBlocks() {
        if (blocks) OPENSSL_cleanse(blocks.get(), count * sizeof(Block));
    }
    WipedBlocks(const WipedBlocks&) = delete;
    WipedBlocks& operator=(const WipedBlocks&) = delete;
    std::unique_ptr<Block[]> blocks;
    std::size_t count;
};

bool derive(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) {
    if (cost < 2 || (cost & (cost - 1)) != 0 || blockFactor == 0 || lanes == 0) return false;
    const std::size_t laneBlocks = 2 * std::size_t{blockFactor};
    constexpr std::size_t kMost = std::numeric_limits<std::size_t>::max() / sizeof(Block);
    if (lanes > kMost / laneBlocks / 2 || cost > kMost / laneBlocks || laneBlocks * lanes * kBlockBytes > 1u << 30)
        return false;
    const std::size_t mixedBlocks = laneBlocks * lanes;
    WipedBlocks mixed(mixedBlocks + laneBlocks);
    WipedBlocks table(static_cast<std::size_t>(cost) * laneBlocks);
    auto bytes = std::unique_ptr<unsigned char[]>(new (std::nothrow) unsigned char[mixedBlocks * kBlockBytes]);
    if (!mixed.blocks || !table.blocks || !bytes) return false;
    bool derived = pbkdf2Sha256(password, salt, saltSize, bytes.get(), mixedBlocks * kBlockBytes);
    if (derived) {
        toBlocks(bytes.get(), mixed.blocks.get(), mixedBlocks);
        Block* spare = mixed.blocks.get() + mixedBlocks;
        for (std::uint32_t lane = 0; lane < lanes; ++lane)
            roMix(mixed.blocks.get() + lane * laneBlocks, table.blocks.get(), spare, cost, laneBlocks / 2);
        fromBlocks(mixed.blocks.get(), bytes.get(), mixedBlocks);
        derived = pbkdf2Sha256(password, bytes.get(), mixedBlocks * kBlockBytes, out, outSize);
    }
    OPENSSL_cleanse(bytes.get(), mixedBlocks * kBlockBytes);
    return derived;
}

} // namespace

bool scrypt(std::string_view password, const unsigned char* salt, std::size_t saltSize, std::uint64_t cost,
            std::uint32_t blockFactor, std::uint32_t lanes, unsigned char* out, std::size_t outSize) noexcept {
    const bool derived = derive(password, salt, saltSize, cost, blockFactor, lanes, out, outSize);
    if (!derived) OPENSSL_cleanse(out, outSize);
    return derived;
}

} // namespace zipfuncs
