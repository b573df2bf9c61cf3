#pragma once

// Random identifiers from the system's cryptographic random source.

#include <string>

namespace rf::RandomIdentifier {

// A version-4 UUID in its standard text form: 36 characters, upper-case hexadecimal digits in
// groups of 8-4-4-4-12 separated by hyphens.
std::string uuidString();

// 32 lower-case hexadecimal digits (an event id).
std::string hex32();

}  // namespace rf::RandomIdentifier
