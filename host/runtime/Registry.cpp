// The registry of functions and script steps.
#include "Registry.h"

#include <algorithm>

namespace tessaline::runtime {

namespace {
// Keeps functions and steps in two lists under one mutex, where the plug-in id and the number
// together identify an entry. Adding and removing go through this linear search, and readers are
// handed copies. The search takes no lock itself, so a caller must hold the mutex until it is done
// with the iterator.
template <typename T> auto findEntry(std::vector<T>& list, const std::string& pluginId, int16_t id) {
    return std::find_if(list.begin(), list.end(),
                        [&](const T& e) { return e.info.pluginId == pluginId && e.info.id == id; });
}
} // namespace

FMX_ErrorCode Registry::addFunction(RegisteredFunction f) {
    std::lock_guard lock(mutex_);
    // Check and push happen under one lock, so two threads adding the same pair cannot both get
    // past this line.
    if (findEntry(functions_, f.info.pluginId, f.info.id) != functions_.end()) return 1;
    functions_.push_back(std::move(f));
    return 0;
}

FMX_ErrorCode Registry::addStep(RegisteredStep s) {
    std::lock_guard lock(mutex_);
    if (findEntry(steps_, s.info.pluginId, s.info.id) != steps_.end()) return 1;
    steps_.push_back(std::move(s));
    return 0;
}

FMX_ErrorCode Registry::removeFunction(const std::string& pluginId, int16_t id) {
    std::lock_guard lock(mutex_);
    auto it = findEntry(functions_, pluginId, id);
    if (it == functions_.end()) return 1;
    functions_.erase(it);
    return 0;
}

FMX_ErrorCode Registry::removeStep(const std::string& pluginId, int16_t id) {
    std::lock_guard lock(mutex_);
    auto it = findEntry(steps_, pluginId, id);
    if (it == steps_.end()) return 1;
    steps_.erase(it);
    return 0;
}

std::vector<RegisteredFunction> Registry::functions() const {
    std::lock_guard lock(mutex_);
    // The copy is complete before the lock is released, so a caller may loop over it while others
    // add or remove.
    return functions_;
}

std::vector<RegisteredStep> Registry::steps() const {
    std::lock_guard lock(mutex_);
    return steps_;
}

void Registry::clear() {
    std::lock_guard lock(mutex_);
    functions_.clear();
    steps_.clear();
}

Registry& registry() {
    static Registry r;
    return r;
}

} // namespace tessaline::runtime
