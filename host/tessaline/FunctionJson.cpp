// One JSON object per registered function.
#include "FunctionJson.h"

#include "Json.h"

namespace tessaline {

// Fields are appended as the calls are made, so the order of these calls is the order in the
// output; an absent description still appears, as null.
std::string functionJson(const FunctionRegistration& f, bool registration) {
    JsonObject object;
    object.text("type", "function");
    if (registration) object.text("pluginId", f.pluginId);
    object.number("id", f.id)
        .text("name", f.name)
        .text("prototype", f.prototype)
        .optionalText("description", f.description)
        .number("min", f.minArgs)
        .number("max", f.maxArgs);
    if (registration) object.number("flags", f.flags);
    return object.str();
}

} // namespace tessaline
