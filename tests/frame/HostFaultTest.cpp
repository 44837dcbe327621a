// A host call that reports a failure raises an exception out of the plug-in;
// everything the plug-in made on the way is freed.
#include "TestSupport.h"

#include <new>

namespace tessaline::test {
namespace {

struct FaultCall {
    const char* name;
    std::vector<std::string> args;
};

// Fails each host call of the function in turn, with each code, and checks that
// the exception passes out and no host object is left.
void failEachHostCall(PluginHost& host, const FaultCall& c) {
    std::vector<Value> args;
    for (const auto& a : c.args) args.push_back(Value::fromUtf8(a));
    for (int32_t code : {1, 2}) {
        bool reachedTheEnd = false;
        for (int64_t n = 1; n < 500 && !reachedTheEnd; ++n) {
            failNthHostCall(n, code);
            try {
                host.call(c.name, args);
                reachedTheEnd = true;
            } catch (const std::bad_alloc&) {
                EXPECT_EQ(code, 1) << c.name << " call " << n;
            } catch (const std::exception&) {
                EXPECT_EQ(code, 2) << c.name << " call " << n;
            }
            failNthHostCall(0, 0);
            EXPECT_EQ(liveHostObjects(), 0) << c.name << ": host object left after failing call " << n;
        }
        EXPECT_TRUE(reachedTheEnd) << c.name;
    }
}

TEST(HostFaults, ExceptionsLeaveNoHostObjectBehind) {
    PluginHost host;
    host.load(bundlePath());
    ASSERT_EQ(host.initialise(62), 65);
    const FaultCall calls[] = {
        {"ZORV_Version", {"short"}},
        {"ZORV_Version", {"nonsense"}},
        {"ZORV_GetLastError", {"number"}},
        {"ZORV_FileCopy", {"/nonexistent/a.txt", "/nonexistent"}},
        {"ZORV_GetFolders", {"/"}},
    };
    for (const auto& c : calls) failEachHostCall(host, c);
}

TEST(HostFaults, AFailureDuringRegistrationLeavesThePluginUninitialised) {
    PluginHost host;
    host.load(bundlePath());
    failNthHostCall(20, 2);
    EXPECT_THROW(host.initialise(62), std::exception);
    failNthHostCall(0, 0);
    EXPECT_EQ(liveHostObjects(), 0);
    EXPECT_LT(host.functions().size(), kFunctionCount) << "rows after the fault are not registered";
    // A later initialise goes through and registers the rest.
    EXPECT_EQ(host.initialise(62), 65);
    EXPECT_EQ(host.functions().size(), kFunctionCount);
}

} // namespace
} // namespace tessaline::test
