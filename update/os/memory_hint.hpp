#pragma once
// Hints to the operating system about how the updater uses memory.
#include <cstddef>

namespace mv {

// The block at `data` will be filled once, front to back, and read back whole: back it
// with large pages where the system offers them, so that filling it takes a few hundred
// page faults instead of tens of thousands. Only a hint; nothing fails without it.
void advise_large_buffer(void* data, std::size_t size);

}  // namespace mv

namespace mv {

// Makes the pages of [data, data + size) present and writable without changing their
// contents, so that the writer later finds them ready. False when the system cannot.
bool prefault_buffer(void* data, std::size_t size);

}  // namespace mv
