// A stand-in plug-in whose entry point throws the exception that a bad number in
// a strings table once raised, for the host program's last line of defence.
#include <fmx/FMXExtern.h>

#include <stdexcept>

extern "C" __attribute__((visibility("default"))) void FMExternCallProc(FMX_ExternCallStruct* record) {
    if (record->whichCall == kFMXT_Init) throw std::invalid_argument("stoul: no conversion");
}
