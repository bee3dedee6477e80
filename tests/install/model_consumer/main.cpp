// A program that uses the installed model library as its users do: a model
// read from memory, a Camera framed on it, the model drawn in flat mode and
// the colour buffer written as a PNG. Usage: model_consumer OUT.png
#include <cstdio>
#include <string>

#include "model/model.h"
#include "model/picture.h"
#include "platform/system.h"
#include "render/device/device.h"
#include "render/scene/scene.h"

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  const std::string cube =
      "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
      "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
  qvx::model::Model model;
  std::string error;
  if (!qvx::model::LoadModelFromMemory(cube.data(), cube.size(), "obj", {}, &model, &error)) {
    std::printf("model_consumer: %s\n", error.c_str());
    return 1;
  }
  platform::System system;
  platform::ScopedSystem scope(&system);
  qvx::RegisterWindowClass(1);
  qvx::Device* device = qvx::OpenDevice(1, platform::SW_SHOWNORMAL);
  qvx::View* view = device ? qvx::CreateView(0, 0, 48, 48, "installed", 1, device) : nullptr;
  if (view == nullptr || qvx::LockView(view) == 0) return 1;
  qvx::Camera* camera = qvx::CreateCamera(0, 0, 48, 48, view);
  qvx::model::SetDemoSurface(camera);
  qvx::model::PlaceCamera(qvx::model::FrameOn(model.bounds, qvx::model::Direction::Iso), model.bounds, camera);
  qvx::Light* light = qvx::NewLight(qvx::kDirectionalLight);
  qvx::model::PlaceDemoLight(camera, light);
  qvx::AddLight(light, camera);
  camera->mode = qvx::kFlatMode;
  qvx::ClearView(camera);
  qvx::model::DrawModel(&model, camera);
  qvx::model::Picture picture;
  const bool written = qvx::model::CaptureColorBuffer(view, &picture) && qvx::model::WritePng(argv[1], picture, &error);
  int lit = 0;
  for (size_t i = 0; i < picture.bytes.size(); i += 3) lit += picture.bytes[i] != 0;
  qvx::RemoveLight(light, camera);
  qvx::FreeLight(light);
  qvx::FreeCamera(camera);
  qvx::UnlockView(view);
  qvx::DestroyView(view);
  qvx::CloseDevice(device);
  std::printf("model_consumer: %d of 2304 pixels lit, %s\n", lit, written ? "picture written" : error.c_str());
  return written && lit > 200 && lit < 2304 ? 0 : 1;
}
