/*
 * Builds the device description sent to the service: a hashed identifier, the model, the OS
 * version and the locale. platformUUID reads the first non-empty machine-id file and normalises it
 * through machineUUID, and identifier() hashes the result with the bundle ID. When no usable
 * machine id exists, storedRandomIdentifier reads a keyring item or, failing that, makes and
 * stores a fresh identifier. systemVersion and hardwareModel turn kernel and DMI facts into short
 * text.
 */
#include "RavoRovurar/Identity/DeviceIdentity.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

#include <sys/utsname.h>
#include <unicode/ustring.h>

#include "Logging/AsciiCharacters.hpp"
#include "RavoRovurar/Core/BackendLogger.hpp"
#include "RavoRovurar/Core/BackendToken.hpp"
#include "RavoRovurar/Core/ServiceText.hpp"
#include "TankDiagnostics/Core/DiagnosticsReport.hpp"
#include "TankDiagnostics/Core/RandomIdentifier.hpp"

namespace rf {
namespace {

std::string trimmedFirstLine(const std::filesystem::path& file) {
    std::ifstream in(file);
    std::string line;
    if (!in || !std::getline(in, line)) {
        return {};
    }
    // Leading and trailing whitespace is trimmed, so a file holding only a newline counts as
    // empty.
    line.erase(line.begin(), std::find_if_not(line.begin(), line.end(), Ascii::isSpace));
    line.erase(std::find_if_not(line.rbegin(), line.rend(), Ascii::isSpace).base(), line.end());
    return line;
}

// This consumes the digits from the caller's view: "12abc" returns "12" and leaves "abc".
std::string decimalPrefix(std::string_view& text) {
    std::size_t digits = 0;
    while (digits < text.size() && Ascii::isDigit(text[digits])) {
        ++digits;
    }
    const std::string number(text.substr(0, digits));
    text = text.substr(digits);
    return number;
}

bool isUtf8(const std::string& bytes) {
    UErrorCode status = U_ZERO_ERROR;
    int32_t length = 0;
    // This is a length-only preflight into a null buffer. Valid non-empty input reports a buffer
    // overflow there, so only an invalid character counts as not UTF-8.
    u_strFromUTF8(nullptr, 0, &length, bytes.data(), static_cast<int32_t>(bytes.size()), &status);
    return status != U_INVALID_CHAR_FOUND;
}

std::string withoutLeadingZeros(std::string number) {
    const auto first = number.find_first_not_of('0');
    // "007" gives "7", and both "000" and "" give "0".
    return first == std::string::npos ? "0" : number.substr(first);
}

}  // namespace

std::optional<std::string> DeviceIdentity::machineUUID(std::string_view machineID) {
    // A machine id is 32 hex digits; the UUID form with dashes at 8-4-4-4-12 says the same.
    std::string digits;
    // Exactly 36 characters must have dashes at 8, 13, 18 and 23 and nowhere else; any other
    // length is taken whole, so only 32 hex digits pass.
    if (machineID.size() == 36) {
        for (std::size_t i = 0; i < machineID.size(); ++i) {
            const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
            if (dash != (machineID[i] == '-')) {
                return std::nullopt;
            }
            if (!dash) {
                digits += machineID[i];
            }
        }
    } else {
        digits = machineID;
    }
    if (digits.size() != 32 || !std::all_of(digits.begin(), digits.end(), Ascii::isHexDigit)) {
        return std::nullopt;
    }
    // Images ship placeholders ("uninitialized", zeros) that every machine made from them
    // shares; such an id would give all of them one device identifier.
    if (digits.find_first_not_of('0') == std::string::npos) {
        return std::nullopt;
    }
    // The hex digits keep their case; identifier() uppercases them before hashing.
    return digits.substr(0, 8) + "-" + digits.substr(8, 4) + "-" + digits.substr(12, 4) + "-" +
           digits.substr(16, 4) + "-" + digits.substr(20);
}

std::optional<std::string> DeviceIdentity::platformUUID(const Sources& sources) {
    // The first file that holds anything decides: a placeholder there is not passed over for
    // an older copy elsewhere, which a cloned image would carry just the same.
    for (const auto& file : sources.machineIDFiles) {
        if (const auto id = trimmedFirstLine(file); !id.empty()) {
            // Even an invalid id here ends the search with none.
            return machineUUID(id);
        }
    }
    return std::nullopt;
}

std::string DeviceIdentity::identifier(const std::string& platformUUID,
                                       const std::string& bundleID) {
    std::string upper = platformUUID;
    // Uppercasing makes lowercase and uppercase spellings of one machine id hash to the same
    // identifier.
    std::transform(upper.begin(), upper.end(), upper.begin(), Ascii::toUpper);
    return BackendToken::sha256Base64URL(bundleID + ":" + upper);
}

KeychainBlob DeviceIdentity::fallbackItem(const std::string& bundleID,
                                          std::shared_ptr<SecretStore> store) {
    return KeychainBlob(bundleID + ".device", "identifier", "Rumblefield device identifier",
                        std::move(store));
}

std::string DeviceIdentity::storedRandomIdentifier(const std::string& bundleID,
                                                   std::shared_ptr<SecretStore> store) {
    const auto item = fallbackItem(bundleID, std::move(store));
    std::optional<std::string> data;
    try {
        data = item.read(true);
        if (!data) {
            data = item.read(false);
        }
    } catch (const KeychainFailure&) {
        data.reset();  // the item logged its own failure
    }
    // 43 bytes is the length of identifier() output. Anything else, or invalid UTF-8, is replaced
    // with a fresh value.
    if (data && isUtf8(*data) && data->size() == 43) {
        return *data;
    }
    // A random UUID goes through the same hash as a machine id, so the fallback has the same
    // shape.
    auto fresh = identifier(RandomIdentifier::uuidString(), bundleID);
    try {
        // The fresh identifier is returned even when storing it fails, so the next launch makes a
        // different one.
        item.write(fresh);
    } catch (const std::exception& failure) {
        BackendLogger::backend().error(
            "Could not store the device identifier; this launch's identifier will not be reused",
            &failure);
    }
    return fresh;
}

std::string DeviceIdentity::hardwareModel(const Sources& sources) {
    if (auto product = trimmedFirstLine(sources.productNameFile); !product.empty()) {
        return product;
    }
    utsname names{};
    if (::uname(&names) == 0 && names.machine[0] != '\0') {
        return names.machine;
    }
    return "Linux";
}

std::string DeviceIdentity::systemVersion(const std::string& kernelRelease) {
    std::string_view rest = kernelRelease;
    std::string numbers[3];
    // For "6.5.0-14-generic" the loop takes 6, 5 and 0, then stops at '-', giving "Linux 6.5";
    // "5.15.3" gives "Linux 5.15.3".
    for (int i = 0; i < 3; ++i) {
        numbers[i] = decimalPrefix(rest);
        if (numbers[i].empty()) {
            numbers[i] = "0";
        }
        if (rest.empty() || rest.front() != '.') {
            break;
        }
        rest.remove_prefix(1);
    }
    // When the loop stops early, missing numbers count as 0: "abc" gives "Linux 0.0".
    std::string version = "Linux " + withoutLeadingZeros(numbers[0]) + "." +
                          withoutLeadingZeros(numbers[1].empty() ? "0" : numbers[1]);
    if (!numbers[2].empty() && withoutLeadingZeros(numbers[2]) != "0") {
        version += "." + withoutLeadingZeros(numbers[2]);
    }
    return version;
}

// The diagnostics report names the same locale.
std::string DeviceIdentity::currentLocale() { return DeviceInfo::localeIdentifier(); }

std::string DeviceDescription::shortID() const { return ServiceText::identifierTag(id); }

DeviceDescription DeviceDescription::current(const std::string& bundleID) {
    DeviceDescription description;
    if (const auto uuid = DeviceIdentity::platformUUID()) {
        description.id = DeviceIdentity::identifier(*uuid, bundleID);
    } else {
        BackendLogger::backend().error(
            "No machine id from /etc/machine-id or D-Bus; using a stored random device identifier",
            nullptr);
        description.id = DeviceIdentity::storedRandomIdentifier(bundleID);
    }
    utsname names{};
    // If uname fails, the release "0.0" gives "Linux 0.0".
    description.osVersion =
        DeviceIdentity::systemVersion(::uname(&names) == 0 ? names.release : "0.0");
    description.model = DeviceIdentity::hardwareModel();
    description.locale = DeviceIdentity::currentLocale();
    return description;
}

}  // namespace rf
