// The "zip" and "zipencrypt" verbs: a standard zip (deflate) of one file or of
// a folder with everything in it under the folder's own name, links stored as
// links, modification times and modes kept; with a password every entry is
// WinZip AES-256 encrypted.
#pragma once

#include "ExitStatus.h"
#include "Request.h"

namespace zipfuncs {

Outcome compressToZip(const Request& request);

} // namespace zipfuncs
