/*
 * Decodes and encodes the service status and the snapshot of it kept in the user defaults, and
 * decides whether the running app version is a prerelease against the service's production
 * version. write stores the snapshot through toJson and dump, and read brings it back through
 * StrictJson::parse and fromJson. statusFor reuses a stored snapshot only for the same bundle and
 * channel, and works the prerelease flag out again when the app version changed.
 */
#include "RavoRovurar/Core/ServiceStatus.hpp"

#include "RavoRovurar/Core/StrictJson.hpp"
#include "TankSimulation/Text/UnicodeText.hpp"

namespace rf {

ServiceStatus ServiceStatus::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    return ServiceStatus{
        .productionVersion = StrictJson::optionalString(object, "productionVersion"),
        .isPrerelease = StrictJson::optionalBool(object, "isPrerelease"),
        .accountConfigured = StrictJson::requiredBool(object, "accountConfigured"),
        .diagnosticsEnabled = StrictJson::requiredBool(object, "diagnosticsEnabled"),
    };
}

nlohmann::json ServiceStatus::toJson() const {
    // The optional fields are written only when set, so a status read back from this JSON compares
    // equal to the one written.
    nlohmann::json object = {{"accountConfigured", accountConfigured},
                             {"diagnosticsEnabled", diagnosticsEnabled}};
    if (productionVersion) {
        object["productionVersion"] = *productionVersion;
    }
    if (isPrerelease) {
        object["isPrerelease"] = *isPrerelease;
    }
    return object;
}

std::optional<std::array<std::uint32_t, 3>> parseVersion(std::string_view text) {
    std::array<std::uint32_t, 3> numbers{};
    std::size_t count = 0;
    while (true) {
        const auto dot = text.find('.');
        const auto piece = text.substr(0, dot);
        if (count == 3 || piece.empty() || piece.size() > 9) {
            return std::nullopt;
        }
        std::uint32_t number = 0;
        for (const char c : piece) {
            if (c < '0' || c > '9') {
                return std::nullopt;
            }
            number = number * 10 + static_cast<std::uint32_t>(c - '0');
        }
        numbers[count++] = number;
        if (dot == std::string_view::npos) {
            return numbers;
        }
        text = text.substr(dot + 1);
    }
}

std::optional<bool> ServiceStatus::isPrereleaseVersion(
    std::string_view appVersion, const std::optional<std::string>& production) {
    const auto app = parseVersion(appVersion);
    if (!app) {
        return std::nullopt;
    }
    // The service may pad its text with any Unicode space or line break (a no-break space, a
    // line separator), not only ASCII ones.
    const auto trimmed = production ? text::trimWhitespaceAndNewlines(*production) : std::string();
    // An absent or blank production version means no release is live, so any app version that
    // parses counts as a prerelease.
    if (trimmed.empty()) {
        return true;
    }
    const auto live = parseVersion(trimmed);
    if (!live) {
        return std::nullopt;
    }
    // Arrays compare element by element: app "1.3" is {1, 3, 0} against live "1.2.9", {1, 2, 9},
    // giving true, and equal versions give false.
    return *app > *live;
}

ServiceStatus ServiceStatus::adjusted(std::string_view appVersion) const {
    auto copy = *this;
    // Only a status that already carries the flag is recomputed; an absent flag stays absent, and
    // an app version that does not parse turns it into none.
    if (copy.isPrerelease) {
        copy.isPrerelease = isPrereleaseVersion(appVersion, productionVersion);
    }
    return copy;
}

ServiceSnapshot ServiceSnapshot::fromJson(const nlohmann::json& value) {
    const auto& object = StrictJson::object(value);
    ServiceSnapshot snapshot{
        .status = ServiceStatus::fromJson(StrictJson::requiredObject(object, "status")),
        .bundleID = StrictJson::requiredString(object, "bundleID"),
        .appVersion = StrictJson::requiredString(object, "appVersion"),
        .checkedAt = StrictJson::requiredNumber(object, "checkedAt"),
        .channel = std::nullopt,
    };
    // A channel that is present must be one DistributionChannels knows; unknown text fails the
    // whole snapshot instead of dropping the channel.
    if (const auto raw = StrictJson::optionalString(object, "channel")) {
        snapshot.channel = DistributionChannels::fromRawValue(*raw);
        if (!snapshot.channel) {
            throw JsonDecodingError();
        }
    }
    return snapshot;
}

nlohmann::json ServiceSnapshot::toJson() const {
    nlohmann::json object = {{"status", status.toJson()},
                             {"bundleID", bundleID},
                             {"appVersion", appVersion},
                             {"checkedAt", checkedAt}};
    if (channel) {
        object["channel"] = DistributionChannels::rawValue(*channel);
    }
    return object;
}

std::optional<ServiceSnapshot> ServiceSnapshot::read(const ServiceDefaults& defaults) {
    const auto data = defaults.data(defaultsKey);
    if (!data) {
        return std::nullopt;
    }
    // A failure in parse or in fromJson reads as no snapshot, and the stored bytes are left as
    // they are.
    try {
        return fromJson(StrictJson::parse(*data));
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

void ServiceSnapshot::write(ServiceDefaults& defaults) const {
    // Compact output; invalid UTF-8 in a string is replaced rather than making dump throw.
    defaults.setData(defaultsKey,
                     toJson().dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

std::optional<ServiceStatus> ServiceSnapshot::statusFor(const ClientIdentity& identity) const {
    if (bundleID != identity.bundleID) {
        return std::nullopt;
    }
    // A snapshot without a channel counts as the direct channel.
    if (channel.value_or(DistributionChannel::direct) != identity.channel) {
        return std::nullopt;
    }
    // On the same version the stored flag stands as the service sent it; otherwise adjusted works
    // it out again against the stored production version.
    if (appVersion == identity.version) {
        return status;
    }
    return status.adjusted(identity.version);
}

}  // namespace rf
