// zlib at its default level, raw deflate as zip holds it.
#include "zip/BlockDeflate.h"

#include <zlib.h>

namespace zipfuncs {

bool deflateBlock(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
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

} // namespace zipfuncs
