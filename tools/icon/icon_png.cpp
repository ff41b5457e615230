// Build-time tool: writes the shell's emblem as the PNG icons a desktop entry uses,
// <out>/hicolor/<n>x<n>/apps/marrowvale.png for every size the emblem is drawn at.
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "shell/emblem.hpp"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  for (std::size_t i = 0; i < mv::shell::emblem::kImageCount; ++i) {
    const auto& image = mv::shell::emblem::kImages[i];
    std::string size = std::to_string(image.size);
    auto dir = std::filesystem::path(argv[1]) / "hicolor" / (size + "x" + size) / "apps";
    std::filesystem::create_directories(dir);
    GdkPixbuf* pixbuf =
        gdk_pixbuf_new_from_data(image.rgba, GDK_COLORSPACE_RGB, TRUE, 8, image.size, image.size,
                                 image.size * 4, nullptr, nullptr);
    GError* error = nullptr;
    std::string file = (dir / "marrowvale.png").string();
    if (!gdk_pixbuf_save(pixbuf, file.c_str(), "png", &error, nullptr)) {
      std::fprintf(stderr, "%s: %s\n", file.c_str(), error->message);
      return 1;
    }
    g_object_unref(pixbuf);
  }
  return 0;
}
