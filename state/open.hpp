#pragma once
// Hands a URL, file or folder to the system's default handler for its kind, without
// waiting for the handler. A refusal carries the system's text and " (os error N)".
#include <string>

#include "base/error.hpp"

namespace mv {

Result<void> system_open(const std::string& target);

}  // namespace mv
