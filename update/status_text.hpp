#pragma once
#include <string_view>

namespace mv::update {

// The registered reason phrase of an HTTP status code, or "<unknown status code>".
std::string_view reason_phrase(int status);

}  // namespace mv::update