// qvx-render's command line: GNU long options (--name VALUE or
// --name=VALUE), -o for the output, --no- forms of the switches, "--" before
// a model whose name begins with a dash.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/model.h"
#include "render/records.h"

namespace qvx::render_app {

constexpr int kLargestSide = 4096;  // --size: the platform's largest window
constexpr int kDefaultSide = 512;
constexpr int kDefaultSideAll = 256;  // --mode all: the six-view demo's windows

enum class LightType { Point, Directional, Spot };

struct LightOption {
  LightType type = LightType::Point;
  Vector3 position;   // point, spot
  Vector3 direction;  // directional (the way the light travels), spot (its axis)
  Vector3 color{1.0f, 1.0f, 1.0f};
  double angleDegrees = 30.0;  // spot: half-angle of the cone
  double exponent = 1.0;       // spot: fall-off towards the edge
};

struct RenderOptions {
  std::string modelPath;    // "-" or /dev/stdin: standard input
  std::string format;       // --format: the extension that names standard input's format ("" from its content)
  std::string output;      // -o: the View as shown after the colour passes ("" none, "-" stdout)
  std::string preview;     // --preview: the grey preview as drawn
  std::string trueColour;  // --true-colour: the colour buffer, 24-bit
  std::string depth;       // --depth: 16-bit grey, near is white
  bool sizeGiven = false;
  int width = kDefaultSide;
  int height = kDefaultSide;
  bool allModes = false;  // --mode all
  RenderMode mode = kPhongMode;
  model::Direction direction = model::Direction::Iso;
  std::optional<Vector3> eye;
  std::optional<Vector3> lookAt;
  double twistDegrees = 0.0;
  std::optional<model::UpAxis> up;  // unset: the file's own (model::LoadOptions)
  std::string camera;               // --camera: a camera of the file by name, or "first"
  bool textures = true;             // --no-textures: materials keep their own colour
  bool demoLight = false;           // --demo-light: the demos' one light, as the demos place it
  double creaseDegrees = model::kDefaultCreaseDegrees;
  std::vector<LightOption> lights;  // empty: the default key and fill lights (or the demos' light)
  std::optional<Vector3> ambient;
  std::optional<float> specularCoefficient;
  std::optional<float> specularExponent;
  std::optional<bool> twoSided;  // unset: on where normals were made for an open surface
  std::optional<Vector3> background;
  std::optional<bool> edges;  // unset: on in non-shading mode only, as the demos draw it
  bool quiet = false;
  bool live = false;
  bool speedGiven = false;
  uint64_t speed = 0;  // polls a second, 0 = as fast as possible
  int threads = 0;     // --threads: bands drawn at once; 0 = the default (DefaultThreads)
};

constexpr int kMostThreads = 64;        // --threads takes 1..kMostThreads
constexpr int kMostDefaultThreads = 8;  // the default: the processors this process may run on, at most this

// The processors this process may run on, at most kMostDefaultThreads; 1 when unknown.
int DefaultThreads();

enum class ParseOutcome { Run, Help, Version, Error };

struct ParseResult {
  ParseOutcome outcome = ParseOutcome::Run;
  RenderOptions options;
  std::string error;  // one line naming the bad option or value
};

// Pure: reads argv[1..argc-1], prints nothing, touches no file.
ParseResult ParseRenderOptions(int argc, const char* const* argv);

std::string RenderUsage();

// The names --mode takes, in the order of the render modes.
const char* ModeName(RenderMode mode);

}  // namespace qvx::render_app
