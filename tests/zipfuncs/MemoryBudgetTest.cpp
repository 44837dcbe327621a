// The judgement of whether a large allocation can be had, on given limits.
#include "support/MemoryBudget.h"

#include <gtest/gtest.h>

namespace zipfuncs {
namespace {

// The 64-bit type matters: 4 GiB and more would not fit into 32 bits.
constexpr std::uint64_t kGiB = 1ull << 30;

TEST(KilobyteField, ReadsTheNamedLineInBytes) {
    const std::string meminfo = "MemTotal:       24678068 kB\nMemFree:  100 kB\nMemAvailable:    2097152 kB\n";
    // The field counts units of 1024 bytes: 2097152 * 1024 = 2147483648, which is 2 GiB.
    EXPECT_EQ(kilobyteField(meminfo, "MemAvailable"), 2 * kGiB);
    EXPECT_EQ(kilobyteField(meminfo, "MemFree"), 100u * 1024);
    EXPECT_EQ(kilobyteField(meminfo, "Mem"), std::nullopt) << "a prefix of a name is not the name";
    // A value without digits gives no result instead of zero, which would read as no memory at
    // all.
    EXPECT_EQ(kilobyteField("MemAvailable: lots\n", "MemAvailable"), std::nullopt);
}

TEST(MemoryCanBeHad, OnlyWhenEveryKnownRoomHoldsItWithAMargin) {
    EXPECT_TRUE(memoryCanBeHad(4 * kGiB, {})) << "no limit known, none binds";
    EXPECT_TRUE(memoryCanBeHad(4 * kGiB, {8 * kGiB, std::nullopt, 16 * kGiB, std::nullopt}));
    EXPECT_FALSE(memoryCanBeHad(4 * kGiB, {3 * kGiB, std::nullopt, std::nullopt, std::nullopt}))
        << "more than the system has available: the out-of-memory killer would end it";
    // From here on the first room is ample at 8 GiB and one other is too small, which shows that a
    // single short room is enough to refuse.
    EXPECT_FALSE(memoryCanBeHad(4 * kGiB, {8 * kGiB, 2 * kGiB, std::nullopt, std::nullopt}));
    EXPECT_FALSE(memoryCanBeHad(4 * kGiB, {8 * kGiB, std::nullopt, 1 * kGiB, std::nullopt}));
    EXPECT_FALSE(memoryCanBeHad(4 * kGiB, {8 * kGiB, std::nullopt, std::nullopt, 4 * kGiB}))
        << "exactly the size leaves nothing for the rest of the process";
}

} // namespace
} // namespace zipfuncs
