// The function table and its registration with the host.
#pragma once

#include <fmx/FMXClasses.h>

#include <span>

struct FunctionRow {
    fmx::int16 functionId;
    fmx::int16 stringId;
    fmx::int16 minArgs;
    fmx::int16 maxArgs;
    FMX_ExternalFunction handler;
};

// Every row, in registration order.
std::span<const FunctionRow> functionTable();

// Every registration passes these flags: all calculation dialogs (0xFF00) and
// evaluation on a server (0x0001).
inline constexpr fmx::uint32 kCompatibilityFlags = 0xFF01;

// Registers one function (and, from interface version 57, its script step).
// Answers the host's code of the last registration call made.
fmx::errcode RegisterFunction(fmx::int16 stringId, fmx::int16 functionId, fmx::int16 minArgs, fmx::int16 maxArgs,
                              FMX_ExternalFunction handler);

// Unregisters the functions, and from version 57 the script steps, of both id runs.
void UnregisterAllFunctions();
