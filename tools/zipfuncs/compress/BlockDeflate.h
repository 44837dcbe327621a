// Deflating one block of a file so that blocks deflated apart, on different
// threads, join into one valid raw deflate stream: each block ends on a byte
// boundary as after a sync flush; only the last one is final. The 32 KiB of
// input before a block primes it where the deflater in use takes a
// dictionary (zlib, the fallback); libdeflate starts each block afresh, which
// costs a few hundred bytes a MiB.
#pragma once

#include <cstddef>
#include <vector>

namespace zipfuncs {

constexpr std::size_t kDeflateWindow = std::size_t{32} * 1024;

// Appends the deflated block to `out`; false when zlib fails (out of memory).
bool deflateBlock(const unsigned char* data, std::size_t size, const unsigned char* dictionary,
                  std::size_t dictionarySize, bool last, std::vector<unsigned char>& out);

} // namespace zipfuncs
