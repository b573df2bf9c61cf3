#pragma once

// The device as the service sees it. The identifier is a hash of the bundle identifier and the
// machine id, so requests never carry the machine id itself; without a machine id a random
// identifier made once and kept in the keyring takes its place.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "RavoRovurar/Identity/KeychainBlob.hpp"

namespace rf {

struct DeviceDescription {
    std::string id;         // 43 characters of base64url
    std::string model;      // DMI product name, else the machine type
    std::string osVersion;  // "Linux " and the kernel's release numbers
    std::string locale;     // for example en_US

    // The first 8 characters of the identifier (all of it when shorter), as the support log
    // line and the sheet name the device. An identifier read back from the keyring is whatever
    // 43 bytes of UTF-8 were stored there, so it takes the rule of received text
    // (ServiceText::identifierTag).
    std::string shortID() const;

    static DeviceDescription current(const std::string& bundleID);

    bool operator==(const DeviceDescription&) const = default;
};

namespace DeviceIdentity {

// Where the machine's facts are read; tests point these at files of their own.
struct Sources {
    std::vector<std::filesystem::path> machineIDFiles = {"/etc/machine-id",
                                                         "/var/lib/dbus/machine-id"};
    std::filesystem::path productNameFile = "/sys/class/dmi/id/product_name";
};

// The machine id (32 hex digits, or the same with dashes at 8-4-4-4-12) in UUID form; nothing
// for any other text, and for the all-zero placeholder.
std::optional<std::string> machineUUID(std::string_view machineID);
// The machine id of the first source that holds one, in UUID form.
std::optional<std::string> platformUUID(const Sources& sources = {});
std::string identifier(const std::string& platformUUID, const std::string& bundleID);
KeychainBlob fallbackItem(const std::string& bundleID,
                          std::shared_ptr<SecretStore> store = SecretStore::system());
std::string storedRandomIdentifier(const std::string& bundleID,
                                   std::shared_ptr<SecretStore> store = SecretStore::system());
std::string hardwareModel(const Sources& sources = {});
// "Linux " and the first three numbers of a kernel release, the third only when not 0.
std::string systemVersion(const std::string& kernelRelease);
// The first non-empty of LC_ALL, LC_MESSAGES and LANG without its codeset and modifier;
// en_US_POSIX for C, POSIX or none.
std::string currentLocale();

}  // namespace DeviceIdentity
}  // namespace rf
