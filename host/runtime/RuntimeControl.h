// Controls of the host runtime for tests and the host program: counts of live
// host objects and fault injection into host calls.
#pragma once

#include <cstdint>

namespace tessaline {

// Host objects made by a plug-in and not yet freed (texts, numbers, date-times,
// locales, ids), all kinds together.
int64_t liveHostObjects();

// From now on, the `nth` host call (1 = the next one; frees are not counted) reports `code` (1 or 2) in
// its error record instead of doing its work. 0 switches injection off.
void failNthHostCall(int64_t nth, int32_t code);

// Host calls made since the runtime was loaded.
int64_t hostCallCount();

} // namespace tessaline
