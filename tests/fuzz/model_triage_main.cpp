// Reads one model fuzz input (its extension on the first line, then the
// file's bytes) in this process, with no isolated reader: a fault then
// ends this process with the sanitizers' report and its stack, which tells
// the file reader's faults from the loader's. tools/fuzz.sh triage runs it
// on the inputs the fuzzer's children failed on.
//
//   model_fuzz_triage INPUT
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "model/load.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: model_fuzz_triage INPUT\n");
    return 2;
  }
  std::ifstream file(argv[1], std::ios::binary);
  const std::string input{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  if (!file.eof() && file.fail()) {
    std::fprintf(stderr, "model_fuzz_triage: %s cannot be read\n", argv[1]);
    return 2;
  }
  const size_t line = input.find('\n');
  const std::string hint = line != std::string::npos && line <= 9 ? input.substr(0, line) : "";
  const size_t start = hint.empty() ? 0 : line + 1;
  qvx::model::Model model;
  std::string error;
  const bool loaded =
      qvx::model::LoadModelFromMemory(input.data() + start, input.size() - start, hint, {}, &model, &error);
  std::printf("%s\n", loaded ? "loaded" : ("refused: " + error).c_str());
  return 0;
}
