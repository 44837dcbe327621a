// The script-step definitions: the markup from which the host builds each step's dialog.
#pragma once

#include <fmx/FMXClasses.h>

#include <string_view>

// The definition of the string id's script step; the empty text for ids without one.
std::string_view scriptStepDefinition(fmx::int16 stringId);

// Assigns that definition to the host text.
void GetXMLDefinition(fmx::int16 stringId, fmx::Text& text);
