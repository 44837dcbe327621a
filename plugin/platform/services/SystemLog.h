// The system log (syslog). Writing never fails visibly: a system without a log
// daemon simply drops the message.
#pragma once

#include <string_view>

namespace platform {

// One message at notice level under the plug-in's name.
void writeSystemLog(std::string_view message);

} // namespace platform
