// The entry point's lifecycle: the interface-version test, shut-down, and the
// messages the plug-in ignores.
#include "TestSupport.h"

#include <fmx/FMXExtern.h>

namespace tessaline::test {
namespace {

// Each test loads the bundle into a PluginHost of its own, drives it through initialise, shut-down
// or a raw message, and then reads the answer and the host's lists of functions and steps. An
// accepted interface version answers 65 and fills the lists, while a refused one answers -1 and
// registers nothing. The version given to the latest accepted initialise also decides what a later
// shut-down takes away.
struct VersionCase {
    const char* name;
    int16_t version;
    int64_t answer;
    size_t functions;
};

class InterfaceVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(InterfaceVersion, IsAcceptedFrom50To255) {
    PluginHost host;
    host.load(bundlePath());
    EXPECT_EQ(host.initialise(GetParam().version), GetParam().answer);
    EXPECT_EQ(host.functions().size(), GetParam().functions);
}

// The cases sit on both sides of each bound: 49 and 50 at the lower end, 255 and 256 at the upper.
INSTANTIATE_TEST_SUITE_P(Lifecycle, InterfaceVersion,
                         ::testing::Values(VersionCase{"v49_is_refused", 49, -1, 0},
                                           VersionCase{"v50_is_accepted", 50, 65, kFunctionCount},
                                           VersionCase{"v255_is_accepted", 255, 65, kFunctionCount},
                                           VersionCase{"v256_is_refused", 256, -1, 0}),
                         CaseName());

TEST(Lifecycle, ShutdownBeforeInitialiseDoesNothing) {
    PluginHost host;
    host.load(bundlePath());
    EXPECT_EQ(host.initialise(49), -1);
    host.shutdown();
    // The refused start and the shut-down after it must leave the same loaded bundle usable, so
    // this start registers the whole table.
    EXPECT_EQ(host.initialise(57), 65);
    EXPECT_EQ(host.functions().size(), kFunctionCount);
}

TEST(Lifecycle, ShutdownUnregistersEveryFunctionAndStep) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(57), 65);
    ASSERT_EQ(host.steps().size(), kFunctionCount);
    host.shutdown();
    EXPECT_TRUE(host.functions().empty());
    EXPECT_TRUE(host.steps().empty());
    // A second initialise registers everything again.
    ASSERT_EQ(host.initialise(57), 65);
    EXPECT_EQ(host.functions().size(), kFunctionCount);
    EXPECT_EQ(host.steps().size(), kFunctionCount);
}

TEST(Lifecycle, ShutdownWithVersion56LeavesStepsAlone) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(57), 65);
    // The kept record now says 56: shut-down unregisters functions only.
    EXPECT_EQ(host.initialise(56), 65);
    host.shutdown();
    EXPECT_TRUE(host.functions().empty());
    // The steps registered under 57 are still in the host's list, although the functions are gone.
    EXPECT_EQ(host.steps().size(), kFunctionCount);
}

TEST(Lifecycle, OtherMessagesLeaveTheResultUntouched) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(62), 65);
    // The preset result is neither 65 nor -1, so an answer written by mistake would show.
    for (uint8_t message : {1, 2, 3, 5, 6, 8, 255}) {
        EXPECT_EQ(host.sendMessage(message, 123456789), 123456789) << "message " << int(message);
    }
}

} // namespace
} // namespace tessaline::test
