// The bridge to the ZipFuncs script: the eight operations that build its
// argument, run `/bin/sh SCRIPT` with the argument on its standard input (the
// password is on no command line) and answer the bridge result. The bridge
// sets no error state and removes nothing the script wrote.
#pragma once

#include "errors/ErrorNumbers.h"

#include <cstdint>
#include <string>

// Every operation answers the bridge result: the script's termination status in
// wait-status form (0, or exit status times 256; non-zero for a signal) when it
// ran, else one of the bridge's own codes (kInvalidPathCode, kScriptNotFound,
// kFieldOrPipeFailure in errors/ErrorNumbers.h). `bundle` is the plug-in
// bundle's folder.
int32_t ZipAFile(const std::u16string& source, const std::u16string& destination, const std::string& bundle);
int32_t ZipAFolder(const std::u16string& source, const std::u16string& destination, const std::string& bundle);
int32_t UnzipAFile(const std::u16string& source, const std::u16string& destination, const std::string& bundle);
int32_t ZipAndEncrypt(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                      const std::string& bundle);
int32_t ZipAndEncryptFolder(const std::u16string& source, const std::u16string& destination,
                            const std::u16string& password, const std::string& bundle);
int32_t UnzipAndDecrypt(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                        const std::string& bundle);
int32_t EncryptTheFile(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                       const std::string& bundle);
int32_t DecryptTheFile(const std::u16string& source, const std::u16string& destination, const std::u16string& password,
                       const std::string& bundle);
