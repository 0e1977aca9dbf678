// Choosing the newest installed client version among numbered folders.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct FolderEntry {
  std::string name;
  bool isFolder = false;
};

// A name read as a whole decimal number: an optional sign and digits only,
// within the 64-bit range. Anything else is not a number.
std::optional<std::int64_t> WholeNumber(std::string_view name);

// The name of the folder with the greatest number, as it is written. Names
// that are not numbers, and negative numbers, are never chosen; among equal
// numbers the first entry wins. Empty when no folder qualifies.
std::string NewestVersionFolder(const std::vector<FolderEntry>& entries);

// The entries of a folder in the order the file system lists them; links
// count as what they point to. Empty when the folder cannot be read.
std::vector<FolderEntry> ListFolder(const std::string& folder);
