// What each file system offers of the calls that have a fallback: the
// no-replace and exchange forms of rename, unnamed files (O_TMPFILE) and hard
// links, and of the names it holds. Every file system is taken to offer each
// call until it refuses one; the refusal is then kept for that file system (by
// device) for the life of the process, so that the fallback is chosen at once
// from then on. Where no file system has refused a call, asking costs no
// system call at all. What must be tried before it is known (the names) is
// kept either way. Reads and keeps answers only; never touches the disk.
#pragma once

#include <cstdint>

namespace platform {

enum class Capability : unsigned {
    NoReplaceRename, // renameat2 with RENAME_NOREPLACE
    ExchangeRename,  // renameat2 with RENAME_EXCHANGE
    UnnamedFiles,    // open with O_TMPFILE
    HardLinks,       // linkat
    AnyNames,        // names holding " * : < > ? \ | or control characters (exFAT, FAT and NTFS refuse them)
};

// Whether the file system of the open folder `folder` is still taken to offer it.
bool mayOffer(int folder, Capability capability);

// The file system of the open folder `folder` refused it: asked no more there.
void noteRefusal(int folder, Capability capability);

// For what is learnt by a trial of its own: what the file system of the open
// folder answered when it was tried, and the note that it took it.
enum class Tried { Offered, Refused, Not };
Tried whatWasTried(int folder, Capability capability);
void noteOffer(int folder, Capability capability);

// Everything learnt forgotten (for tests that change how the calls answer).
void forgetRefusals();

} // namespace platform
