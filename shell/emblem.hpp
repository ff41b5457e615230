#pragma once
#include <cstddef>

namespace mv::shell::emblem {

struct Image {
  int size;
  const unsigned char* rgba;  // size * size * 4 bytes
};
extern const Image kImages[];
extern const std::size_t kImageCount;

}  // namespace mv::shell::emblem