// Controls for tests only, read from the environment when the helper starts:
// they make one system call of the run fail, make the calls answer as another
// kind of file system does, and report which calls the run made. Unset, they
// change nothing. Never read a request or a password.
//
//   ZIPFUNCS_TEST_SYSTEM_CALL_FAULT=NTH:ERROR:CALL  the NTH call named CALL ("openat",
//       "renameat2", ... as the platform's system-call table names them) fails with
//       ERROR (a number, or ENOSPC, EIO, EACCES, EINTR, ...); without ":CALL", the NTH
//       call of any name
//   ZIPFUNCS_TEST_FILE_SYSTEM_PROFILE=fuse|overlay  the calls answer as such a file
//       system does where it refuses what this machine's makes
//   ZIPFUNCS_TEST_CALL_REPORT=PATH  at the end of the run, PATH is written with the
//       line "faults N" (the calls failed by the plan) and the line "calls NAME NAME ..."
//       (every call made through the table, in its order)
#pragma once

namespace zipfuncs {

// Takes the controls up; before anything else of the run.
void startTestControls();

// Writes the call report, when asked for; after everything else of the run.
void finishTestControls();

} // namespace zipfuncs
