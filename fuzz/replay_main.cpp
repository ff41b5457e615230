// A stand-in for libFuzzer's driver, linked into the fuzz targets when they are built as
// ordinary test programs (MARROWVALE_FUZZ_REPLAY): it runs the target over every committed
// seed, crash reproducers included, then over a bounded number of inputs made from the
// seeds by deterministic mutations. No coverage guidance: this keeps a fault found once
// found, under the sanitizers of the build it runs in; the search for new faults is the
// libFuzzer build's job (scripts/fuzz-smoke, longer runs by hand).
//
//   fuzz_x [-runs=N] [-seed=S] [-max_len=L] [-dict=FILE] [-artifact_prefix=P] FILE|DIR...
#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size);
extern "C" __attribute__((weak)) int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" __attribute__((weak)) void __sanitizer_set_death_callback(void (*)(void));

namespace {

using Bytes = std::string;

// The input being run, written out when the process dies on it.
const Bytes* g_current = nullptr;
std::string g_artifact = "./crash-input";

void dump_current() {
  if (!g_current) return;
  const int fd = ::open(g_artifact.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  const char* p = g_current->data();
  std::size_t left = g_current->size();
  while (left > 0) {
    const ssize_t n = ::write(fd, p, left);
    if (n <= 0) break;
    p += n;
    left -= static_cast<std::size_t>(n);
  }
  ::close(fd);
  static const char note[] = "replay: the input that failed is kept as the artifact named above\n";
  (void)!::write(2, note, sizeof note - 1);
}

void on_signal(int sig) {
  dump_current();
  std::signal(sig, SIG_DFL);
  std::raise(sig);
}

void run(const Bytes& input) {
  g_current = &input;
  // A copy of exactly the input's size, so reads past its end are caught.
  std::vector<std::uint8_t> copy(input.begin(), input.end());
  LLVMFuzzerTestOneInput(copy.empty() ? nullptr : copy.data(), copy.size());
  g_current = nullptr;
}

// xorshift64*: the same mutations on every run with the same seed.
struct Random {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state >> 12;
    state ^= state << 25;
    state ^= state >> 27;
    return state * 2685821657736338717ull;
  }
  std::size_t below(std::size_t n) { return n == 0 ? 0 : static_cast<std::size_t>(next() % n); }
};

// Dictionary lines as libFuzzer writes them: name="text" or "text", with \\, \" and \xNN.
std::vector<Bytes> read_dictionary(const std::filesystem::path& file) {
  std::vector<Bytes> words;
  std::ifstream in(file);
  std::string line;
  while (std::getline(in, line)) {
    const auto open = line.find('"');
    const auto close = line.rfind('"');
    if (line.empty() || line[0] == '#' || open == std::string::npos || close <= open) continue;
    Bytes word;
    for (std::size_t i = open + 1; i < close; ++i) {
      if (line[i] != '\\' || i + 1 >= close) {
        word += line[i];
      } else if (line[i + 1] == 'x' && i + 3 < close) {
        word += static_cast<char>(std::stoi(line.substr(i + 2, 2), nullptr, 16));
        i += 3;
      } else {
        word += line[++i];
      }
    }
    words.push_back(std::move(word));
  }
  return words;
}

Bytes mutate(Bytes input, Random& random, const std::vector<Bytes>& words, std::size_t max_len) {
  const std::size_t steps = 1 + random.below(4);
  for (std::size_t s = 0; s < steps; ++s) {
    const std::size_t at = random.below(input.size() + 1);
    switch (random.below(words.empty() ? 6 : 7)) {
      case 0:  // flip a bit
        if (!input.empty())
          input[random.below(input.size())] ^= static_cast<char>(1u << random.below(8));
        break;
      case 1:  // set a byte, often to an edge value
        if (!input.empty()) {
          static const char edges[] = {'\0', '\x7f', '\x80', '\xff', '"', '\\', '{', '[', ':', '%'};
          input[random.below(input.size())] = random.below(2) ? edges[random.below(sizeof edges)]
                                                              : static_cast<char>(random.next());
        }
        break;
      case 2:  // insert a byte
        input.insert(at, 1, static_cast<char>(random.next()));
        break;
      case 3:  // erase a run
        if (!input.empty()) input.erase(random.below(input.size()), 1 + random.below(16));
        break;
      case 4:  // repeat a run
        if (!input.empty()) {
          const std::size_t from = random.below(input.size());
          const Bytes run = input.substr(from, 1 + random.below(32));
          for (std::size_t k = 1 + random.below(8); k > 0; --k) input.insert(at, run);
        }
        break;
      case 5:  // cut short
        input.resize(random.below(input.size() + 1));
        break;
      default:  // a dictionary word
        input.insert(at, words[random.below(words.size())]);
        break;
    }
    if (input.size() > max_len) input.resize(max_len);
  }
  return input;
}

}  // namespace

int main(int argc, char** argv) {
  if (LLVMFuzzerInitialize) LLVMFuzzerInitialize(&argc, &argv);
  std::size_t runs = 0;
  std::uint64_t seed = 1;
  std::size_t max_len = 4096;
  std::vector<Bytes> words;
  std::vector<Bytes> inputs;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    auto value = [&](std::string_view flag) -> const char* {
      return arg.starts_with(flag) ? argv[i] + flag.size() : nullptr;
    };
    if (const char* v = value("-runs=")) {
      runs = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("-seed=")) {
      seed = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("-max_len=")) {
      max_len = std::strtoull(v, nullptr, 10);
    } else if (const char* v = value("-dict=")) {
      words = read_dictionary(v);
    } else if (const char* v = value("-artifact_prefix=")) {
      g_artifact = std::string(v) + "crash-input";
    } else if (arg.starts_with("-")) {
      std::cerr << "replay: unknown option " << arg << "\n";
      return 2;
    } else {
      std::vector<std::filesystem::path> files;
      if (std::filesystem::is_directory(arg)) {
        for (const auto& entry : std::filesystem::directory_iterator(arg))
          if (entry.is_regular_file()) files.push_back(entry.path());
      } else {
        files.emplace_back(arg);
      }
      for (const auto& file : files) {
        std::ifstream in(file, std::ios::binary);
        if (!in) {
          std::cerr << "replay: cannot read " << file << "\n";
          return 2;
        }
        inputs.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
    }
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(dump_current);
  for (int sig : {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL}) std::signal(sig, on_signal);

  for (const Bytes& input : inputs) run(input);
  if (inputs.empty()) inputs.emplace_back();

  // Mutants join the pool, so steps compound; the pool stays small.
  Random random{seed * 0x9E3779B97F4A7C15ull + 1};
  std::vector<Bytes> pool = inputs;
  for (std::size_t n = 0; n < runs; ++n) {
    Bytes mutant = mutate(pool[random.below(pool.size())], random, words, max_len);
    run(mutant);
    if (pool.size() < 512) {
      pool.push_back(std::move(mutant));
    } else {
      pool[inputs.size() + random.below(pool.size() - inputs.size())] = std::move(mutant);
    }
  }
  std::cout << "replay: " << inputs.size() << " seeds and " << runs
            << " mutated inputs, no failure\n";
  return 0;
}
