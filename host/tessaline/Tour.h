// `tessaline tour`: the guided sequence of calls in a fresh scratch folder.
#pragma once

#include "Session.h"

#include <iosfwd>

namespace tessaline {

// Runs the tour; `keep` leaves the scratch folder in place. Answers the exit code.
int runTour(Session& session, bool keep, std::ostream& out, std::ostream& err);

} // namespace tessaline
