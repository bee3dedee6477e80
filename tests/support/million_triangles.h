// The test mesh of a million triangles, as binary PLY: a 708 x 708 grid of
// gently waved squares, two triangles each (999 698), and a fan of 302 more
// small ones about a hub beside it. The benchmarks draw it, and qvx-render's
// program tests run it whole.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace qvx_test {

constexpr int kMillionTriangles = 1000000;

inline std::string MillionTrianglePly() {
  constexpr int kGrid = 708;
  constexpr int kExtra = kMillionTriangles - (kGrid - 1) * (kGrid - 1) * 2;
  std::string body;
  auto put = [&body](const auto& value) { body.append(reinterpret_cast<const char*>(&value), sizeof value); };
  for (int y = 0; y < kGrid; ++y)
    for (int x = 0; x < kGrid; ++x) {
      const float p[3] = {x / 100.0f, y / 100.0f, 0.2f * std::sin(x / 30.0f) * std::cos(y / 40.0f)};
      put(p);
    }
  for (int i = 0; i <= kExtra; ++i) {
    const float p[3] = {-0.5f + 0.4f * std::cos(i * 0.01f), -0.5f + 0.4f * std::sin(i * 0.01f), 0.0f};
    put(p);
  }
  const float hub[3] = {-0.5f, -0.5f, 0.0f};
  put(hub);
  constexpr int kRim = kGrid * kGrid;
  constexpr int kHub = kRim + kExtra + 1;
  const uint8_t three = 3;
  for (int y = 0; y + 1 < kGrid; ++y)
    for (int x = 0; x + 1 < kGrid; ++x) {
      const int a = y * kGrid + x, b = a + 1, c = a + kGrid, d = c + 1;
      put(three), put(a), put(b), put(d);
      put(three), put(a), put(d), put(c);
    }
  for (int i = 0; i < kExtra; ++i) {
    const int a = kRim + i, b = kRim + i + 1;
    put(three), put(kHub), put(a), put(b);
  }
  return "ply\nformat binary_little_endian 1.0\nelement vertex " + std::to_string(kHub + 1) +
         "\nproperty float x\nproperty float y\nproperty float z\nelement face " + std::to_string(kMillionTriangles) +
         "\nproperty list uchar int vertex_indices\nend_header\n" + body;
}

}  // namespace qvx_test
