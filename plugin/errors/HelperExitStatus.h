// The exit statuses of the archive helper (zipfuncs-helper, behind ZipFuncs.sh):
// the one list that the helper exits with and the plug-in reads after the
// script. Header only and including nothing, as the helper is a program of its
// own that includes this file too. Never reuse a value, and never give 1 or 82
// any other meaning than a wrong password: the plug-in reads 1 after "decrypt"
// and 82 after "unzipdecrypt" that way, whatever caused them.
#pragma once

namespace zipfuncs {

enum ExitStatus : int {
    kDone = 0,
    kWrongPasswordForDecrypt = 1,       // "decrypt" only
    kBadArgument = 64,                  // the argument cannot be split into sound fields
    kSourceUnreadable = 66,             // the source is missing, of the wrong kind, or cannot be read
    kInternalFailure = 70,              // out of memory (any failed allocation), a library refused to start
    kOutputUncreatable = 73,            // the destination folder or the output cannot be made
    kWriteFailed = 74,                  // reading or writing failed half way: disk full, size limit, I/O error
    kNotOurFormat = 80,                 // not a zip archive / not an age file
    kPasswordNeeded = 81,               // "unzip" of a protected archive
    kWrongPasswordForUnzipDecrypt = 82, // "unzipdecrypt" only
    kEntryOutsideDestination = 83,      // an entry would land outside the destination folder
    kDamagedInput = 84,                 // fails its integrity check: tampered, truncated, corrupt
    kUnsupportedInput = 85,             // a variant we do not read (age recipients, work factor, zip method)
    kDestinationInTheWay = 86,          // an expanded item clashes with an item of another kind
    kInterrupted = 87,                  // stopped by a signal (SIGINT, SIGTERM, SIGHUP)
    kNamesCollide = 88,                 // two entries of one archive name the same item
};

} // namespace zipfuncs
