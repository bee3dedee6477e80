// The names of the temporary files that the host's files and the model
// library's pictures are written to before they are renamed into place:
// '.', "qvx-", 12 random letters and digits, ".tmp" (21 bytes in all,
// whatever the destination's name). Header-only and internal, as
// output/png_rows.h is.
#pragma once

#include <sys/random.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <string>

namespace qvx::output {

constexpr const char* kTemporaryPrefix = "qvx-";
constexpr size_t kTemporaryNameBytes = 21;

// 12 letters and digits from the kernel's random source (or, where that
// fails, from the clock and the process: the file is still to be created
// exclusively, only its name is easier to guess).
inline std::string RandomLetters() {
  static constexpr char kAlphabet[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char bytes[12] = {};
  if (getrandom(bytes, sizeof bytes, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bytes)) {
    static std::atomic<uint64_t> counter{0};
    uint64_t mix = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count()) ^
                   (static_cast<uint64_t>(getpid()) << 32) ^ (counter.fetch_add(1) * 0x9E3779B97F4A7C15ull);
    for (unsigned char& byte : bytes) {
      mix = mix * 6364136223846793005ull + 1442695040888963407ull;
      byte = static_cast<unsigned char>(mix >> 56);
    }
  }
  std::string letters;
  for (unsigned char byte : bytes) letters += kAlphabet[byte % (sizeof kAlphabet - 1)];
  return letters;
}

// A fresh temporary name in `folder` ("" for the current folder, else
// ending in '/').
inline std::string TemporaryNameIn(const std::string& folder) {
  return folder + "." + kTemporaryPrefix + RandomLetters() + ".tmp";
}

}  // namespace qvx::output
