// Signal set-up of the helper. A file size limit or a closed pipe must come
// back as an error to clean up after, not kill the process with a temporary
// file left behind; a request to stop is noted so the work can unwind.
#pragma once

namespace zipfuncs {

void prepareSignals();
bool stopRequested();

} // namespace zipfuncs
