/*
 * The host's calculation interface as C calls.
 *
 * Every call takes an error record last. The caller sets version 1 and code 0
 * before the call; afterwards code 1 means the host ran out of memory and code 2
 * that the call failed. The C++ classes in FMXClasses.h turn those codes into
 * exceptions; nothing here throws.
 *
 * Host objects are opaque. Whoever makes one with a *_Constructor call frees it
 * with the matching *_Delete call; objects handed in by the host (arguments,
 * the result value, a result's locale) belong to the host.
 */
#ifndef FMX_FMXCALLS_H
#define FMX_FMXCALLS_H

#include <stdbool.h>
#include <stdint.h>
#include <wchar.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
/* Keeps the declared calls visible to other binaries even where the code defining them is built
   with hidden visibility as the default. */
#define FMX_API __attribute__((visibility("default")))
#else
#define FMX_API
#endif

/* Passed by pointer across the C boundary, so the order and the 32-bit width of both fields are
   part of the binary contract. Use a fresh record for each call, as fmx::host does: a reused one
   could still hold the code of an earlier failure. */
typedef struct FMX_ErrorRecord {
    int32_t version; /* always 1 */
    int32_t code;    /* 0 before the call; 1 out of memory, 2 failure */
} FMX_ErrorRecord;

/* fmx::Call::check tests for codes 1 and 2 alone. A further code added here would pass through the
   C++ classes as success until check handles it too. */
enum { FMX_ErrorNone = 0, FMX_ErrorNoMemory = 1, FMX_ErrorFailure = 2 };

typedef struct FMX_Text FMX_Text;
typedef struct FMX_FixPt FMX_FixPt;
typedef struct FMX_DateTime FMX_DateTime;
typedef struct FMX_Locale FMX_Locale;
typedef struct FMX_QuadChar FMX_QuadChar;
typedef struct FMX_Data FMX_Data;
typedef struct FMX_DataVect FMX_DataVect;
typedef struct FMX_ExprEnv FMX_ExprEnv;

/* A second error channel beside FMX_ErrorRecord. The C++ classes throw for a record's code but
   hand this value back as it is, so the caller has to test both. */
typedef int16_t FMX_ErrorCode; /* 0: no error */

/* Text encodings for FM_Text_Assign. */
enum { FMX_EncodingNative = 0, FMX_EncodingUTF8 = 1 };
/* Kinds for the FM_Data_SetAs* calls. */
enum { FMX_KindText = 1, FMX_KindNumber = 2, FMX_KindTimeStamp = 5 };
/* FM_Text_SetText / FM_Text_Find: "to the end" and "not found". */
#define FMX_TextToEnd 0xFFFFFFFFu
/* Has the same value as FMX_TextToEnd, so test a search result before using it as a count: with no
   match, deleting from 0 with that count would mean deleting to the end. */
#define FMX_TextNotFound 0xFFFFFFFFu

/* The form of every registered function and script step. */
typedef FMX_ErrorCode (*FMX_ExternalFunction)(int16_t functionId, const FMX_ExprEnv* env, const FMX_DataVect* args,
                                              FMX_Data* result);

/* text */
FMX_API FMX_Text* FM_Text_Constructor1(FMX_ErrorRecord* err);
/* Handle's destructor calls this for owned texts only and ignores the record's code, because a
   destructor must not throw. */
FMX_API void FM_Text_Delete(FMX_Text* text, FMX_ErrorRecord* err);
/* No length is passed, so the bytes must end with a zero. */
FMX_API void FM_Text_Assign(FMX_Text* text, const char* bytes, int32_t encoding, FMX_ErrorRecord* err);
/* Takes the length separately, so the bytes need no terminating zero. */
FMX_API void FM_Text_AssignWithLength(FMX_Text* text, const char* bytes, uint32_t length, int32_t encoding,
                                      FMX_ErrorRecord* err);
/* The width of wchar_t depends on the platform: 4 bytes on macOS and Linux, 2 on Windows. Wide
   text is therefore not interchangeable with the 16-bit units of the next call. */
FMX_API void FM_Text_AssignWide(FMX_Text* text, const wchar_t* wide, FMX_ErrorRecord* err);
FMX_API void FM_Text_AssignUnicode(FMX_Text* text, const uint16_t* units, FMX_ErrorRecord* err);
FMX_API uint32_t FM_Text_GetSize(const FMX_Text* text, FMX_ErrorRecord* err);
/* The buffer's capacity is not passed, so the caller must provide room for count units. Sizing it
   from FM_Text_GetSize first is the usual order. */
FMX_API void FM_Text_GetUnicode(const FMX_Text* text, uint16_t* buffer, uint32_t start, uint32_t count,
                                FMX_ErrorRecord* err);
FMX_API void FM_Text_SetText(FMX_Text* text, const FMX_Text* source, uint32_t start, uint32_t count,
                             FMX_ErrorRecord* err);
FMX_API void FM_Text_AppendText(FMX_Text* text, const FMX_Text* source, uint32_t start, uint32_t count,
                                FMX_ErrorRecord* err);
FMX_API void FM_Text_Uppercase(FMX_Text* text, FMX_ErrorRecord* err);
FMX_API bool FM_Text_operatorEQ(const FMX_Text* text, const FMX_Text* other, FMX_ErrorRecord* err);
/* Compare the result with FMX_TextNotFound before using it as a position. */
FMX_API uint32_t FM_Text_Find(const FMX_Text* text, const FMX_Text* what, uint32_t start, FMX_ErrorRecord* err);
/* Edits the text and leaves the object alive, unlike FM_Text_Delete, which frees the object
   itself. */
FMX_API void FM_Text_DeleteText(FMX_Text* text, uint32_t start, uint32_t count, FMX_ErrorRecord* err);

/* number */
FMX_API FMX_FixPt* FM_FixPt_Constructor1(int32_t value, int32_t precision, FMX_ErrorRecord* err);
FMX_API void FM_FixPt_AssignInt(FMX_FixPt* number, int32_t value, FMX_ErrorRecord* err);
FMX_API void FM_FixPt_AssignDouble(FMX_FixPt* number, double value, FMX_ErrorRecord* err);
FMX_API int32_t FM_FixPt_AsLong(const FMX_FixPt* number, FMX_ErrorRecord* err);
FMX_API void FM_FixPt_Delete(FMX_FixPt* number, FMX_ErrorRecord* err);

/* date-time */
FMX_API FMX_DateTime* FM_DateTime_Constructor1(FMX_ErrorRecord* err);
/* The order is month, day, year. A call can fail through the returned code as well as through the
   record. */
FMX_API FMX_ErrorCode FM_DateTime_SetNormalizedDate1(FMX_DateTime* dt, int16_t month, int16_t day, int16_t year,
                                                     FMX_ErrorRecord* err);
/* Only the hour is 64 bits wide. A count of 40000 seconds does not fit the 16-bit second and has
   to be split first, here into 11 hours, 6 minutes and 40 seconds. */
FMX_API FMX_ErrorCode FM_DateTime_SetNormalizedTime1(FMX_DateTime* dt, int64_t hour, int16_t minute, int16_t second,
                                                     int32_t microsecond, FMX_ErrorRecord* err);
FMX_API void FM_DateTime_Delete(FMX_DateTime* dt, FMX_ErrorRecord* err);

/* locale */
FMX_API FMX_Locale* FM_Locale_Constructor1(int32_t type, FMX_ErrorRecord* err);
FMX_API void FM_Locale_Delete(FMX_Locale* locale, FMX_ErrorRecord* err);
/* The returned locale is borrowed: Locale::borrow wraps it with ownership off, so FM_Locale_Delete
   never runs on it. */
FMX_API const FMX_Locale* FM_Data_GetLocale(const FMX_Data* data, FMX_ErrorRecord* err);

/* four-character id */
FMX_API FMX_QuadChar* FM_QuadChar_Constructor2(char c0, char c1, char c2, char c3, FMX_ErrorRecord* err);
FMX_API void FM_QuadChar_Delete(FMX_QuadChar* id, FMX_ErrorRecord* err);

/* result */
FMX_API FMX_ErrorCode FM_Data_SetAsText(FMX_Data* data, const FMX_Text* text, const FMX_Locale* locale, int32_t kind,
                                        FMX_ErrorRecord* err);
FMX_API FMX_ErrorCode FM_Data_SetAsNumber(FMX_Data* data, const FMX_FixPt* number, int32_t kind, FMX_ErrorRecord* err);
FMX_API FMX_ErrorCode FM_Data_SetAsTimeStamp(FMX_Data* data, const FMX_DateTime* dt, int32_t kind,
                                             FMX_ErrorRecord* err);

/* arguments */
FMX_API uint32_t FM_DataVect_Size(const FMX_DataVect* args, FMX_ErrorRecord* err);
/* Gives a borrowed text, so it must not be passed to FM_Text_Delete. FM_DataVect_At gives the
   argument as data instead, from which its locale can be read. */
FMX_API const FMX_Text* FM_DataVect_AtAsText(const FMX_DataVect* args, uint32_t index, FMX_ErrorRecord* err);
FMX_API const FMX_Data* FM_DataVect_At(const FMX_DataVect* args, uint32_t index, FMX_ErrorRecord* err);

/* registry */
FMX_API FMX_ErrorCode FM_ExprEnv_RegisterExternalFunction(const FMX_QuadChar* pluginId, int16_t functionId,
                                                          const FMX_Text* name, const FMX_Text* prototype,
                                                          int16_t minArgs, int16_t maxArgs, uint32_t flags,
                                                          FMX_ExternalFunction handler, FMX_ErrorRecord* err);
/* Differs from the call above only by the description, which sits between the prototype and
   minArgs. */
FMX_API FMX_ErrorCode FM_ExprEnv_RegisterExternalFunctionEx(const FMX_QuadChar* pluginId, int16_t functionId,
                                                            const FMX_Text* name, const FMX_Text* prototype,
                                                            const FMX_Text* description, int16_t minArgs,
                                                            int16_t maxArgs, uint32_t flags,
                                                            FMX_ExternalFunction handler, FMX_ErrorRecord* err);
/* Takes no argument counts, unlike the function calls above, but uses the same handler type. */
FMX_API FMX_ErrorCode FM_ExprEnv_RegisterScriptStep(const FMX_QuadChar* pluginId, int16_t functionId,
                                                    const FMX_Text* name, const FMX_Text* definition,
                                                    const FMX_Text* description, uint32_t flags,
                                                    FMX_ExternalFunction handler, FMX_ErrorRecord* err);
/* Identifies the function by the same plug-in id and function number it was registered with;
   script steps have their own call below. */
FMX_API FMX_ErrorCode FM_ExprEnv_UnRegisterExternalFunction(const FMX_QuadChar* pluginId, int16_t functionId,
                                                            FMX_ErrorRecord* err);
FMX_API FMX_ErrorCode FM_ExprEnv_UnRegisterScriptStep(const FMX_QuadChar* pluginId, int16_t functionId,
                                                      FMX_ErrorRecord* err);

#ifdef __cplusplus
}
#endif

#endif /* FMX_FMXCALLS_H */
