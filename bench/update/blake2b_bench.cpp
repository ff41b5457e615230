// Prints two floors for a file's size, in seconds: hashing its bytes (already in memory)
// with libsodium's BLAKE2b-512, and the first touch of as much fresh memory. The updater's
// download of a prehashed package is measured against both: every in-memory download must
// fill that much memory, and a prehashed one must hash it.
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: mv-bench-blake2b <file>\n");
    return 2;
  }
  if (sodium_init() < 0) return 1;
  std::ifstream in(argv[1], std::ios::binary);
  std::vector<unsigned char> bytes((std::istreambuf_iterator<char>(in)), {});
  unsigned char digest[64];
  using clock = std::chrono::steady_clock;
  const auto start = clock::now();
  crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
  const std::chrono::duration<double> hashed = clock::now() - start;

  // First touch: every byte of a fresh block written once, as any client that holds the
  // package must.
  const auto fill_start = clock::now();
  std::unique_ptr<unsigned char[]> fresh(new unsigned char[bytes.size()]);
  std::memset(fresh.get(), 0x5a, bytes.size());
  const std::chrono::duration<double> filled = clock::now() - fill_start;
  std::printf("%.6f %.6f %02x%02x%02x%02x\n", hashed.count(), filled.count(), digest[0], digest[1],
              digest[2], digest[3] ^ fresh[bytes.size() / 2]);
  return 0;
}
