#pragma once
#include <string>

#include "base/error.hpp"

namespace mv::shell {

// The per-process `InvokeKey`: 16 secure random bytes, Z85-encoded to 20 characters.
Result<std::string> make_invoke_key();

}  // namespace mv::shell