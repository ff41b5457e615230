#include "update/os/memory_hint.hpp"

namespace mv {

void advise_large_buffer(void*, std::size_t) {}

}  // namespace mv

namespace mv {

bool prefault_buffer(void*, std::size_t) { return false; }

}  // namespace mv
