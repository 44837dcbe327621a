// The overwrite switch, read with the host's own text upper-casing.
#include "fileops/ShouldOverwrite.h"

#include "hostlink/HostText.h"

bool ShouldOverwrite(const fmx::Text& parameter) {
    fmx::Text upper;
    upper.AppendText(parameter);
    upper.Uppercase();
    return upper == makeText("Y");
}
