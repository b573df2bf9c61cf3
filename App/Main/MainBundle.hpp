#pragma once

// The running app's identity as the build describes it: one value, handed to whatever needs
// it, so tests can give a bundle with keys left out.

#include <string>

#include "TankDiagnostics/Core/AppBundle.hpp"

namespace rf {

AppBundle mainBundle();
// The crash-report endpoint compiled into the app; empty when reporting is off.
std::string compiledCrashReportEndpoint();

}  // namespace rf
