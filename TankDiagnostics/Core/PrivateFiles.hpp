#pragma once

// Per-user folders and files that only their owner may read: folders 0700, files 0600.
// Failures are thrown as std::system_error of the generic category (the errno).

#include <filesystem>
#include <span>
#include <string>

namespace rf::PrivateFiles {

// $XDG_CACHE_HOME/rumblefield (default ~/.cache/rumblefield).
std::filesystem::path cacheDirectory();
// $XDG_STATE_HOME/rumblefield (default ~/.local/state/rumblefield).
std::filesystem::path stateDirectory();

// Creates the folder and any missing parents with mode 0700. A folder that already existed
// loses its group and other permissions; its owner's are left as they are, never widened.
void createDirectory(const std::filesystem::path& directory);

// Writes `bytes` to `target` so that a reader sees either the old file or the complete new
// one: a fresh temporary file named `temporaryName` in the same folder, fsync, rename over the
// target, fsync of the folder. The temporary file is removed on failure.
void writeAtomically(const std::filesystem::path& target, const std::string& temporaryName,
                     std::span<const unsigned char> bytes);

}  // namespace rf::PrivateFiles
