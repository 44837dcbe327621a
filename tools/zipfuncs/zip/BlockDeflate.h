// Deflating one block of a file so that blocks deflated apart, on different
// threads, join into one valid raw deflate stream: each block is primed with
// the 32 KiB of input before it (so matches reach back as in one stream) and
// ends on a byte boundary with a sync flush; only the last one is final.
#pragma once

#include <cstddef>
#include <vector>

namespace zipfuncs {

constexpr std::size_t kDeflateWindow = std::size_t{32} * 1024;

// Appends the deflated block to `out`; false when zlib fails (out of memory).
bool deflateBlock(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
                  std::size_t dictionarySize, bool last, std::vector<unsigned char>& out);

} // namespace zipfuncs
