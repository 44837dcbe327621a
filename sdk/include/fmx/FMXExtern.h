/*
 * The entry-point contract between the host and a plug-in bundle: the call record
 * that the host passes on every message, the messages, and the entry point's name.
 */
#ifndef FMX_FMXEXTERN_H
#define FMX_FMXEXTERN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Messages in FMX_ExternCallStruct::whichCall. */
enum { kFMXT_Init = 0, kFMXT_Idle = 1, kFMXT_Shutdown = 4, kFMXT_DoAppPreferences = 5, kFMXT_GetString = 7 };

/* Get-string request numbers the host sends with message 7. */
enum { kFMXT_NameStr = 128, kFMXT_DescriptionStr = 129, kFMXT_OptionsStr = 131 };

/* Answers to message 0. */
enum { kFMXT_InitSucceeded = 65, kFMXT_InitRefused = -1 };

typedef struct FMX_ExternCallStruct {
    int16_t extnVersion;    /* the host's plug-in interface version */
    uint8_t whichCall;      /* the message */
    uint8_t parm1;          /* get string: request number */
    uint64_t parm2;         /* get string: language code (low 32 bits) */
    uint64_t parm3;         /* get string: buffer capacity in UTF-16 units (low 32 bits, signed) */
    const char* bundlePath; /* the plug-in's own bundle folder, UTF-8, zero-terminated */
    int64_t result;         /* init: the answer; get string: address of the UTF-16 buffer */
} FMX_ExternCallStruct;

typedef void (*FMX_ExternCallProcPtr)(FMX_ExternCallStruct* record);

#define FMX_ENTRY_POINT_NAME "FMExternCallProc"

#ifdef __cplusplus
}
#endif

#endif /* FMX_FMXEXTERN_H */
