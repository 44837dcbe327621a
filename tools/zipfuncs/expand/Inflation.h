// What both expansions know of inflating an entry: how far deflate can
// expand, and libdeflate's decompressor owned.
#pragma once

#include <libdeflate.h>

#include <cstdint>
#include <memory>

namespace zipfuncs {

// Deflate expands no stream more than about 1,032 times; a declared size
// beyond that is damage (found by the inflating), not memory to set aside.
constexpr std::uint64_t kMostInflation = 1032;

struct DecompressorFree {
    void operator()(libdeflate_decompressor* decompressor) const { libdeflate_free_decompressor(decompressor); }
};

} // namespace zipfuncs
