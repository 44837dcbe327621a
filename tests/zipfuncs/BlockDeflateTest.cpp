// Blocks deflated one by one, as the threads of the writer deflate them, join
// into one raw deflate stream that zlib inflates back to every byte, whatever
// the data and wherever a block ends in its last byte; and the stream ends
// with its final block, not before.
#include "compress/BlockDeflate.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace zipfuncs {
namespace {

struct JoinCase {
    const char* name;
    std::size_t size;
    std::size_t block;
    int kind; // 0 noise, 1 words in a random order, 2 slow ramps with noise now and then
};

std::vector<unsigned char> dataOf(const JoinCase& c, std::mt19937& random) {
    // Words, not letters in a random order: deflate finds matches at every
    // byte of such letters and runs at a few MB/s on them.
    constexpr const char* kWords[] = {"the ", "folder ", "is ", "made ", "into ", "one ", "archive, ", "block\n"};
    std::vector<unsigned char> data;
    data.reserve(c.size);
    while (data.size() < c.size) {
        const std::size_t i = data.size();
        if (c.kind == 0) data.push_back(static_cast<unsigned char>(random()));
        if (c.kind == 1)
            for (const char* letter = kWords[random() % std::size(kWords)]; *letter; ++letter)
                data.push_back(static_cast<unsigned char>(*letter));
        if (c.kind == 2) data.push_back(static_cast<unsigned char>(i / 7 % 13 + (random() % 50 == 0 ? random() : 0)));
    }
    data.resize(c.size);
    return data;
}

std::vector<unsigned char> inflated(const std::vector<unsigned char>& stream, std::size_t expected, int& result,
                                    std::size_t& left) {
    std::vector<unsigned char> out(expected + 1);
    z_stream z{};
    EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
    z.next_in = const_cast<unsigned char*>(stream.data());
    z.avail_in = static_cast<uInt>(stream.size());
    z.next_out = out.data();
    z.avail_out = static_cast<uInt>(out.size());
    result = inflate(&z, Z_FINISH);
    left = z.avail_in;
    out.resize(out.size() - z.avail_out);
    inflateEnd(&z);
    return out;
}

TEST(BlockDeflate, BlocksDeflatedApartInflateAsOneStream) {
    const JoinCase cases[] = {
        {"one byte alone", 1, 1, 1},
        {"text in blocks of a MiB", (std::size_t{1} << 20) + 100000, std::size_t{1} << 20, 1},
        {"noise, stored in blocks that end anywhere", 200000, 30000, 0},
        {"ramps in blocks of 4,099 bytes", 100000, 4099, 2},
        {"text in blocks of one byte", 300, 1, 1},
        {"noise in blocks of 7 bytes", 500, 7, 0},
    };
    std::mt19937 random(3);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Many variations of each, so that blocks end at every bit of a byte.
        for (int variant = 0; variant < 24; ++variant) {
            const auto data = dataOf(c, random);
            std::vector<unsigned char> stream;
            for (std::size_t at = 0; at < data.size(); at += c.block) {
                const std::size_t size = std::min(c.block, data.size() - at);
                ASSERT_TRUE(deflateBlock(data.data() + at, size, nullptr, 0, at + size == data.size(), stream));
            }
            int result = 0;
            std::size_t left = 0;
            const auto back = inflated(stream, data.size(), result, left);
            ASSERT_EQ(result, Z_STREAM_END);
            EXPECT_EQ(left, 0u) << "bytes after the final block";
            ASSERT_EQ(back, data);
        }
    }
}

TEST(BlockDeflate, APartThatIsNotTheLastNeverEndsTheStream) {
    const std::string text(100000, 'x');
    std::vector<unsigned char> stream;
    const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
    ASSERT_TRUE(deflateBlock(bytes, text.size(), nullptr, 0, false, stream));
    int result = 0;
    std::size_t left = 0;
    const auto back = inflated(stream, text.size(), result, left);
    EXPECT_EQ(result, Z_BUF_ERROR); // all given back, and the stream goes on
    EXPECT_EQ(back.size(), text.size());
    EXPECT_EQ(stream.size() >= 4 ? stream[stream.size() - 1] : 0, 0xff); // the empty stored block's length, inverted
}

} // namespace
} // namespace zipfuncs
