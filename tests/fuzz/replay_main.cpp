// Runs the fuzz target without libFuzzer: every file of the given folders
// (the seed corpus and the regression cases), then a number of inputs made
// by a fixed pseudo-random generator. The sanitizer build runs it in ctest.
//
//   draw_fuzz_replay [--random N] DIR_OR_FILE...
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

int RunFile(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  long randomInputs = 0;
  int files = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--random") == 0 && i + 1 < argc) {
      randomInputs = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    std::filesystem::path path(argv[i]);
    if (std::filesystem::is_directory(path)) {
      for (const auto& entry : std::filesystem::directory_iterator(path))
        if (entry.is_regular_file()) files += RunFile(entry.path());
    } else {
      files += RunFile(path);
    }
  }
  std::mt19937 generator(20261222);
  std::vector<uint8_t> bytes;
  for (long n = 0; n < randomInputs; ++n) {
    bytes.resize(16 + generator() % 1500);
    for (uint8_t& byte : bytes) byte = static_cast<uint8_t>(generator());
    LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
  }
  std::printf("draw_fuzz_replay: %d files, %ld random inputs, no fault\n", files, randomInputs);
  return 0;
}
