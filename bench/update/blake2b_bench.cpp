// Prints two floors for a file's size, in seconds of wall-clock time and then of processor
// time: hashing its bytes (already in memory)
// with libsodium's BLAKE2b-512, and the first touch of as much fresh memory. The updater's
// download of a prehashed package is measured against both: every in-memory download must
// fill that much memory, and a prehashed one must hash it.
#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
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
  // Wall-clock seconds, then the processor time the same work took: on a busy machine the
  // two differ, and only the second says what the work itself costs.
  using clock = std::chrono::steady_clock;
  const auto cpu = [] { return static_cast<double>(std::clock()) / CLOCKS_PER_SEC; };
  const auto start = clock::now();
  const double start_cpu = cpu();
  crypto_generichash(digest, sizeof digest, bytes.data(), bytes.size(), nullptr, 0);
  const std::chrono::duration<double> hashed = clock::now() - start;
  const double hashed_cpu = cpu() - start_cpu;

  // First touch: every byte of a fresh block written once, as any client that holds the
  // package must.
  const auto fill_start = clock::now();
  const double fill_start_cpu = cpu();
  std::unique_ptr<unsigned char[]> fresh(new unsigned char[bytes.size()]);
  std::memset(fresh.get(), 0x5a, bytes.size());
  const std::chrono::duration<double> filled = clock::now() - fill_start;
  const double filled_cpu = cpu() - fill_start_cpu;
  std::printf("%.6f %.6f %.6f %.6f %02x%02x%02x%02x\n", hashed.count(), filled.count(), hashed_cpu,
              filled_cpu, digest[0], digest[1], digest[2], digest[3] ^ fresh[bytes.size() / 2]);
  return 0;
}
