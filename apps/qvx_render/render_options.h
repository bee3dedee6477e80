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
constexpr int kMostTurntableFrames = 3600;
constexpr double kDefaultFps = 25.0;
constexpr double kMostFps = 100.0;  // a GIF frame lasts whole hundredths of a second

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
  std::string modelPath;                // the one model, or the first of several ("-" or /dev/stdin: standard input)
  std::vector<std::string> modelPaths;  // every model file and folder given, in order
  std::string format;                   // --format: the extension naming standard input's format ("" its content)
  std::string output;                   // -o: the View as shown after the colour passes ("" none, "-" stdout)
  std::string preview;                  // --preview: the grey preview as drawn
  std::string trueColour;               // --true-colour: the colour buffer, 24-bit
  std::string depth;                    // --depth: 16-bit grey, near is white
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
  // Many models in one run (collection.h).
  std::string outputDir;  // --output-dir: each model's picture named after it; "" one model, -o
  int jobs = 0;           // --jobs: models drawn at once; 0 = the default (DefaultThreads)
  int shardIndex = 1;     // --shard K/N: the K-th of every N files, K in 1..N
  int shardCount = 1;
  std::string sheet;  // --sheet: a contact sheet of every picture with its model's name
  // --turntable N: N pictures about the up axis, one turn, as an animated GIF.
  int turntable = 0;
  double fps = kDefaultFps;  // --fps: the turntable's pace
  // Not an option: a turntable frame's turn of the eye about the world's up
  // axis (z) through the point looked at, in degrees.
  double orbitDegrees = 0.0;
};

constexpr int kMostThreads = 64;        // --threads takes 1..kMostThreads
constexpr int kMostDefaultThreads = 8;  // the default: the processors this process may run on, at most this

// The processors this process may run on, at most kMostDefaultThreads; 1 when unknown.
int DefaultThreads();

// The loader's threads for each of `jobs` models read at once: the default
// threads shared out among them, at least one each.
int LoaderThreadsPerJob(int jobs);

enum class ParseOutcome { Run, Help, Version, ListFormats, Error };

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

// What the options ask of the model's loading.
model::LoadOptions LoadOptionsOf(const RenderOptions& options);

}  // namespace qvx::render_app
