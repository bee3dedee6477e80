// A program that uses the installed model library as its users do, through
// qvx/qvx.hpp: a model file drawn in Phong mode, framed as the demos frame a
// model, and the colour buffer written as a PNG.
// Usage: model_consumer MODEL OUT.png
#include <cstdio>
#include <string>

#include "qvx/qvx.hpp"

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  std::string error;
  qvx::model::Model model = qvx::LoadModelFile(argv[1], &error);
  if (model.PolygonCount() == 0) return std::fprintf(stderr, "model_consumer: %s\n", error.c_str()), 1;
  qvx::Platform platform;
  qvx::OwnedDevice device(platform);
  qvx::OwnedView view(device, 0, 0, 48, 48, "installed");
  qvx::ViewLock lock(view);
  qvx::OwnedCamera camera(view, 0, 0, 48, 48);
  qvx::FrameOnModel(model, qvx::model::Direction::Iso, camera);
  camera.SetMode(qvx::Mode::Phong);
  camera.Clear();
  qvx::model::DrawModel(&model, camera.get());
  if (!qvx::WriteColorPng(view, argv[2], &error)) return std::fprintf(stderr, "model_consumer: %s\n", error.c_str()), 1;
  int lit = 0;
  for (int i = 0; i < 48 * 48; ++i) lit += (view->colorBuffer[i] & 0xFFFFFFu) != 0;
  std::printf("model_consumer: %d of 2304 pixels lit, picture written\n", lit);
  return lit > 200 && lit < 2304 ? 0 : 1;
}
