// syslog(3) behind a plain function. The message goes as a "%s" argument, never
// as the format: a path may hold "%". No openlog/closelog: the log connection
// and its name belong to the host process.
#include "platform/services/SystemLog.h"

#include <syslog.h>

#include <string>

namespace platform {

void writeSystemLog(std::string_view message) {
    const std::string text(message);
    ::syslog(LOG_USER | LOG_NOTICE, "%s", text.c_str());
}

} // namespace platform
