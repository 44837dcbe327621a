// A private X display for the panel tests: Xvfb on the first free display
// number, stopped with the object. Nothing here touches the user's display.
#pragma once

#include <string>

namespace tessaline::test {

// Whether the program can be found on PATH.
bool programOnPath(const std::string& name);

class VirtualDisplay {
public:
    // Starts Xvfb and waits until it accepts clients; `ok()` tells whether it did.
    VirtualDisplay();
    ~VirtualDisplay();
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ok() const { return !name_.empty(); }
    const std::string& name() const { return name_; } // ":N"
    const std::string& failure() const { return failure_; }

private:
    int pid_ = -1;
    std::string name_;
    std::string failure_;
};

} // namespace tessaline::test
