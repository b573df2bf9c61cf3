/*
 * Builds the running app's bundle from the compiled build values, an identifier plus four info
 * entries keyed by InfoKey, and separately hands out the compiled crash-report endpoint.
 */
#include "App/Main/MainBundle.hpp"

#include "App/Main/BundleValues.hpp"

namespace rf {

AppBundle mainBundle() {
    return AppBundle{BundleValues::identifier,
                     std::map<std::string, std::string>{
                         {InfoKey::shortVersion, BundleValues::shortVersion},
                         {InfoKey::version, BundleValues::version},
                         {InfoKey::name, BundleValues::name},
                         {InfoKey::distributionChannel, BundleValues::distributionChannel},
                     }};
}

std::string compiledCrashReportEndpoint() { return BundleValues::crashReportEndpoint; }

}  // namespace rf
