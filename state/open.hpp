#pragma once
// Hands a URL, file or folder to the system's default handler for its kind, without
// waiting for the handler. A refusal carries the system's text and " (os error N)".
#include <filesystem>
#include <string>
#include <vector>

#include "base/error.hpp"

namespace mv {

Result<void> system_open(const std::string& target);

// Opens one file-manager window on `folder` with `items` (its children) selected.
Result<void> system_reveal(const std::filesystem::path& folder, const std::vector<std::filesystem::path>& items);

}  // namespace mv
