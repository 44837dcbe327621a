// Whole blocks deflated by libdeflate, which takes a block at once and runs
// at more than twice zlib's speed for a smaller output. libdeflate ends each
// stream with a final block and knows no primed dictionary, so a block that
// is not the last is joined to the next the way a sync flush would: the
// final flag of its last block is cleared and an empty stored block brings
// it to a byte boundary. Where that block and its end lie is learnt by
// running zlib's inflate over the output block by block, which also proves
// the output whole; should it ever disagree, zlib deflates the block as a
// sync-flushed part of one stream instead.
#include "compress/BlockDeflate.h"

#include <libdeflate.h>
#include <zlib.h>

#include <memory>
#include <mutex>
#include <vector>

namespace zipfuncs {
namespace {

// Up to 64 KiB, level 6 is smaller than zlib's default level and half as
// fast again; on larger blocks of text it is some 3 % larger, and level 7
// (as fast as zlib's default there) 1 % smaller.
constexpr std::size_t kSmallBlock = std::size_t{64} * 1024;
constexpr int kSmallBlockLevel = 6;
constexpr int kLargeBlockLevel = 7;

struct CompressorFree {
    void operator()(libdeflate_compressor* compressor) const { libdeflate_free_compressor(compressor); }
};
using Compressor = std::unique_ptr<libdeflate_compressor, CompressorFree>;

// Every compressor made, freed at exit.
struct MadeCompressors {
    std::mutex mutex;
    std::vector<Compressor> all;
};

MadeCompressors& madeCompressors() {
    static MadeCompressors made;
    return made;
}

// One compressor of each level a thread, made on its first block: their
// tables are large. The threads keep plain pointers: a thread_local with a
// destructor has glibc allocate its registration, and a failure there (under
// a memory limit) aborts the process instead of answering out of memory.
// Nothing when the compressor cannot be had; the caller deflates with zlib.
libdeflate_compressor* threadCompressor(std::size_t size) {
    thread_local libdeflate_compressor* small = nullptr;
    thread_local libdeflate_compressor* large = nullptr;
    const bool isSmall = size <= kSmallBlock;
    libdeflate_compressor*& mine = isSmall ? small : large;
    if (mine == nullptr) {
        Compressor made(libdeflate_alloc_compressor(isSmall ? kSmallBlockLevel : kLargeBlockLevel));
        if (!made) return nullptr;
        MadeCompressors& registry = madeCompressors();
        const std::lock_guard lock(registry.mutex);
        registry.all.push_back(std::move(made)); // a failure here throws bad_alloc, as any allocation
        mine = registry.all.back().get();
    }
    return mine;
}

bool zlibDeflateBlock(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
                      std::size_t dictionarySize, bool last, std::vector<unsigned char>& out) {
    z_stream stream{};
    if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
    bool sound = true;
    if (dictionarySize > 0)
        sound = deflateSetDictionary(&stream, dictionary, static_cast<uInt>(dictionarySize)) == Z_OK;
    const std::size_t start = out.size();
    // The bound, and room for the flush marker and a final empty block.
    out.resize(start + deflateBound(&stream, static_cast<uLong>(size)) + 16);
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    stream.next_out = out.data() + start;
    stream.avail_out = static_cast<uInt>(out.size() - start);
    const int flush = last ? Z_FINISH : Z_SYNC_FLUSH;
    if (sound) {
        const int result = deflate(&stream, flush);
        sound = last ? result == Z_STREAM_END : (result == Z_OK && stream.avail_in == 0 && stream.avail_out > 0);
    }
    out.resize(start + (out.size() - start - stream.avail_out));
    deflateEnd(&stream);
    return sound;
}

// Where the final block of the raw deflate stream `data` begins (in bits)
// and how many bits of its last byte are padding; false unless the stream
// is whole, ends with its last byte and inflates to `plainSize` bytes.
bool findFinalBlock(const unsigned char* data, std::size_t size, std::size_t plainSize, std::size_t& finalBit,
                    unsigned& paddingBits) {
    z_stream stream{};
    if (inflateInit2(&stream, -15) != Z_OK) return false;
    unsigned char scratch[1 << 15]; // the output is not kept: inflate keeps its own window
    stream.next_in = const_cast<unsigned char*>(data);
    stream.avail_in = static_cast<uInt>(size);
    std::size_t inflated = 0;
    finalBit = 0;
    bool endSeen = false;
    bool sound = false;
    for (;;) {
        stream.next_out = scratch;
        stream.avail_out = sizeof scratch;
        const int result = inflate(&stream, Z_BLOCK);
        inflated += sizeof scratch - stream.avail_out;
        if (result == Z_STREAM_END) {
            sound = endSeen && stream.avail_in == 0 && inflated == plainSize;
            break;
        }
        if (result != Z_OK && result != Z_BUF_ERROR) break;
        if (result == Z_BUF_ERROR && stream.avail_in == 0) break; // cut short
        // At a block's end: the bits held are those of the last byte taken
        // not yet read. After the final block they are its padding (which
        // the next call drops); after any other the next block begins there.
        if ((stream.data_type & 128) == 0) continue;
        const auto bits = static_cast<std::size_t>(stream.data_type & 63);
        if (bits > 7) break;
        if ((stream.data_type & 64) != 0) {
            paddingBits = static_cast<unsigned>(bits);
            endSeen = stream.avail_in == 0;
        } else {
            finalBit = static_cast<std::size_t>(stream.next_in - data) * 8 - bits;
        }
    }
    inflateEnd(&stream);
    return sound;
}

} // namespace

bool deflateBlock(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
                  std::size_t dictionarySize, bool last, std::vector<unsigned char>& out) {
    libdeflate_compressor* compressor = threadCompressor(size);
    if (compressor == nullptr) return zlibDeflateBlock(data, size, dictionary, dictionarySize, last, out);
    const std::size_t start = out.size();
    // The bound, and room for the empty stored block that ends a part.
    out.resize(start + libdeflate_deflate_compress_bound(compressor, size) + 5);
    const std::size_t made =
        libdeflate_deflate_compress(compressor, data, size, out.data() + start, out.size() - start);
    if (made == 0) {
        out.resize(start);
        return zlibDeflateBlock(data, size, dictionary, dictionarySize, last, out);
    }
    if (last) {
        out.resize(start + made);
        return true;
    }
    std::size_t finalBit = 0;
    unsigned paddingBits = 0;
    if (!findFinalBlock(out.data() + start, made, size, finalBit, paddingBits)) {
        out.resize(start);
        return zlibDeflateBlock(data, size, dictionary, dictionarySize, last, out);
    }
    out[start + finalBit / 8] &= static_cast<unsigned char>(~(1u << (finalBit % 8)));
    // An empty stored block: three zero bits (not final, stored), zeros to
    // the byte boundary, then its length 0 and the length's complement. The
    // padding is zeros already; with fewer than three bits of it the block
    // begins there and ends in one more zero byte.
    std::size_t end = start + made;
    if (paddingBits < 3) out[end++] = 0;
    for (const unsigned char byte : {0x00, 0x00, 0xff, 0xff})
        out[end++] = byte;
    out.resize(end);
    return true;
}

} // namespace zipfuncs
