// Runs the model fuzz target without libFuzzer: every model file of the
// given folders (the seeds and the files that break the file reader), each
// as the target takes it (its extension on the first line, then its bytes),
// then a number of copies of the seeds with bytes changed by a fixed
// pseudo-random generator. Every build runs it in ctest.
//
//   model_fuzz_replay [--mutations N] DIR...
#include <algorithm>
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

int main(int argc, char** argv) {
  long mutations = 0;
  std::vector<std::vector<uint8_t>> inputs;
  std::vector<size_t> seeds;  // the inputs mutated: not the files that break the reader, which take its time limit
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--mutations") == 0 && i + 1 < argc) {
      mutations = std::strtol(argv[++i], nullptr, 10);
      continue;
    }
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(argv[i]))
      if (entry.is_regular_file()) files.push_back(entry.path());
    std::sort(files.begin(), files.end());  // the same mutations on every machine
    for (const std::filesystem::path& path : files) {
      std::ifstream file(path, std::ios::binary);
      const std::string extension = path.extension().string();
      std::vector<uint8_t> input(extension.size() > 1 ? extension.begin() + 1 : extension.end(), extension.end());
      input.push_back('\n');
      input.insert(input.end(), std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
      if (path.filename().string().rfind("breaks-", 0) != 0) seeds.push_back(inputs.size());
      inputs.push_back(std::move(input));
    }
  }
  for (const std::vector<uint8_t>& input : inputs) LLVMFuzzerTestOneInput(input.data(), input.size());
  std::mt19937 generator(20270103);
  for (long n = 0; n < mutations && !seeds.empty(); ++n) {
    std::vector<uint8_t> input = inputs[seeds[generator() % seeds.size()]];
    const size_t header = static_cast<size_t>(std::find(input.begin(), input.end(), '\n') - input.begin()) + 1;
    if (input.size() <= header) continue;
    const int changes = 1 + static_cast<int>(generator() % 8);
    for (int c = 0; c < changes; ++c) {
      const size_t at = header + generator() % (input.size() - header);
      input[at] = static_cast<uint8_t>(generator() % 2 ? generator() : input[at] ^ (1u << (generator() % 8)));
    }
    LLVMFuzzerTestOneInput(input.data(), input.size());
  }
  std::printf("model_fuzz_replay: %zu files, %ld mutations, no fault\n", inputs.size(), mutations);
  return 0;
}
