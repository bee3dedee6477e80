// A peer renderer for the benchmarks: Mesa's llvmpipe through OSMesa, on one
// thread, drawing the six-view demo's own triangles into a 256 x 256
// off-screen buffer with the demo's light and surfaces. Built only where
// OSMesa is installed (libosmesa6-dev); elsewhere the benchmarks that use it
// skip with a message.
#pragma once

#include <string>

namespace qvx::bench {

enum class PeerShading { kGouraud, kPhong };

// One context with the demo's triangles loaded. Open() makes it current on
// the calling thread; Frame() clears the buffer and draws every triangle
// once, and returns when llvmpipe has finished the picture.
class OsMesaPeer {
 public:
  OsMesaPeer();
  ~OsMesaPeer();
  OsMesaPeer(const OsMesaPeer&) = delete;
  OsMesaPeer& operator=(const OsMesaPeer&) = delete;

  // False, with the reason in *why, where there is no OSMesa or no context.
  bool Open(PeerShading shading, std::string* why);
  void Frame();
  // The GL renderer's name ("llvmpipe ...").
  std::string Renderer() const;
  // Pixels the last frame covered (not the background), to check the
  // picture against the demo's.
  int CoveredPixels() const;
  int Triangles() const;

 private:
  struct State;
  State* state_;
};

}  // namespace qvx::bench
