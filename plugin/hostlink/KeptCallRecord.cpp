// The kept call record and what is read from it.
#include "hostlink/KeptCallRecord.h"

FMX_ExternCallStruct* gFMX_ExternCallPtr = nullptr;

int16_t keptInterfaceVersion() {
    if (gFMX_ExternCallPtr == nullptr) return 0;
    return gFMX_ExternCallPtr->extnVersion;
}

std::string pluginBundlePath() {
    return gFMX_ExternCallPtr && gFMX_ExternCallPtr->bundlePath ? gFMX_ExternCallPtr->bundlePath : "";
}
