// The overwrite switch of the file copy and move: only a text that the host
// upper-cases to "Y" turns overwriting on. Never trims or reads other words.
#pragma once

#include <fmx/FMXClasses.h>

bool ShouldOverwrite(const fmx::Text& parameter);
