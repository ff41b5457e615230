// Stands in for the shell inside a test installer: writes the arguments it was started
// with, one per line between brackets (argv[0] first), to the file $MV_RECORD_ARGS. The
// file appears whole (written aside, then renamed), so a reader never sees half of it.
#include <cstdlib>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
  const char* target = std::getenv("MV_RECORD_ARGS");
  if (!target) return 2;
  const std::filesystem::path path(target);
  auto part = path;
  part += ".part";
  {
    std::ofstream out(part, std::ios::binary);
    for (int i = 0; i < argc; ++i) out << '[' << argv[i] << "]\n";
    if (!out) return 1;
  }
  std::error_code ec;
  std::filesystem::rename(part, path, ec);
  return ec ? 1 : 0;
}
