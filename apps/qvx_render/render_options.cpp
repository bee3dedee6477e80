/*
 * Turns the command line of qvx-render into a RenderOptions, or into an error message for the
 * user, and holds the usage text. The host's scanner walks the words and calls back for each
 * option it recognises; the callback finds the matching row of kOptions, whose function parses the
 * value, checks its range and stores it. Rules about one value are kept in those functions, while
 * rules between options wait until the scan is over, so the order of options on the line does not
 * affect them. Errors travel as strings, an empty one meaning success. The remaining functions
 * give thread counts, mode names and loader settings derived from the same options.
 */
#include "apps/qvx_render/render_options.h"

#include <sched.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <thread>

#include "host/long_options.h"
#include "host/options.h"

namespace qvx::render_app {
namespace {

using Kind = host::OptionKind;

// Indexed by the distance from kWireFrameMode, so the order must follow RenderMode: ApplyMode
// turns an index into a mode and ModeName turns a mode back into an index. "flat" is index 3,
// hence kWireFrameMode + 3.
constexpr const char* kModeNames[] = {"wire", "hidden-line", "non-shading", "flat", "gouraud", "phong"};

// A finite decimal number, the whole text.
bool ParseDouble(const std::string& text, double* value) {
  // strtod skips leading blanks by itself, so " 5" would pass the end check below unless refused
  // here.
  if (text.empty() || text.find_first_of(" \t\n") != std::string::npos) return false;
  char* end = nullptr;
  // strtod sets errno on a range error but does not clear it on success, so a value left by an
  // earlier call would make a good number look out of range.
  errno = 0;
  const double result = std::strtod(text.c_str(), &end);
  // The end pointer must reach the end of the text, which refuses "12abc"; 1e400 is caught by
  // ERANGE, and the words "inf" and "nan", which strtod accepts, by isfinite. *value is written
  // only after these tests, so a caller's default survives a failure.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(result)) return false;
  *value = result;
  return true;
}

// Numbers separated by commas, exactly `count` of them.
bool ParseList(const std::string& text, size_t count, std::vector<double>* values) {
  // Cleared first so that a caller may try the same vector again with another count, as ParseLight
  // does for a spot's cone.
  values->clear();
  size_t start = 0;
  for (;;) {
    const size_t comma = text.find(',', start);
    double value = 0.0;
    // An empty piece fails in ParseDouble, so "1,,2", "1,2," and an empty text are all refused.
    // For "1,2," the last start equals the text's length, where substr still gives an empty
    // string.
    if (!ParseDouble(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start), &value))
      return false;
    values->push_back(value);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  // The count is compared only at the end, so on a false return the vector may hold numbers
  // already read.
  return values->size() == count;
}

// X,Y,Z as floats. The second finiteness test is needed because ParseDouble judges doubles: 1e39
// is a finite double but too large for a float. *vector may already be written when the result is
// false, so a caller has to heed the result before using it.
bool ParseVector(const std::string& text, Vector3* vector) {
  std::vector<double> values;
  if (!ParseList(text, 3, &values)) return false;
  *vector = Vector3{static_cast<float>(values[0]), static_cast<float>(values[1]), static_cast<float>(values[2])};
  return std::isfinite(vector->x) && std::isfinite(vector->y) && std::isfinite(vector->z);
}

// R,G,B with each channel in 0..1, or one number for a grey.
bool ParseColor(const std::string& text, Vector3* color) {
  double grey = 0.0;
  // One number is tried first: "0.5" becomes 0.5,0.5,0.5. In "0.2,0.4,1" strtod stops at the first
  // comma, ParseDouble refuses the text, and ParseVector reads it instead.
  if (ParseDouble(text, &grey)) {
    *color = Vector3{static_cast<float>(grey), static_cast<float>(grey), static_cast<float>(grey)};
  } else if (!ParseVector(text, color)) {
    return false;
  }
  // One range test serves both forms. *color is already written by now, which is why Colour parses
  // into a local and copies it on success.
  for (float channel : {color->x, color->y, color->z})
    if (!(channel >= 0.0f && channel <= 1.0f)) return false;
  return true;
}

// WIDTHxHEIGHT, split at the first x or X. Each side has to be plain digits, so signs, blanks and
// a second x ("1x2x3") are refused. The width is stored before the height is judged: "640x0" fails
// with *width already 640.
bool ParseSize(const std::string& text, int* width, int* height) {
  const size_t x = text.find_first_of("xX");
  if (x == std::string::npos) return false;
  auto side = [](const std::string& part, int* value) {
    // At most five digits keeps the sum below at 99999 or less, so the int cannot overflow before
    // it is compared with kLargestSide.
    if (part.empty() || part.size() > 5) return false;
    int result = 0;
    for (char c : part) {
      if (c < '0' || c > '9') return false;
      result = result * 10 + (c - '0');
    }
    if (result < 1 || result > kLargestSide) return false;
    *value = result;
    return true;
  };
  return side(text.substr(0, x), width) && side(text.substr(x + 1), height);
}

// Splits at ':'.
std::vector<std::string> Fields(const std::string& text) {
  // The result has at least one field, even for an empty text, so ParseLight may read fields[0]
  // without a test. A trailing ':' gives an empty last field, which the number parsers then
  // refuse.
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    const size_t colon = text.find(':', start);
    fields.push_back(text.substr(start, colon == std::string::npos ? std::string::npos : colon - start));
    if (colon == std::string::npos) return fields;
    start = colon + 1;
  }
}

// point:X,Y,Z[:R,G,B]  dir:X,Y,Z[:R,G,B]  spot:X,Y,Z:DX,DY,DZ:ANGLE[,EXPONENT][:R,G,B]
bool ParseLight(const std::string& text, LightOption* light) {
  const std::vector<std::string> fields = Fields(text);
  const std::string& type = fields[0];
  // The index at which this type's optional colour would stand. The field counts checked in each
  // branch allow at most that one extra field.
  size_t colorField = 0;
  if (type == "point" || type == "dir") {
    if (fields.size() < 2 || fields.size() > 3) return false;
    light->type = type == "point" ? LightType::Point : LightType::Directional;
    Vector3* where = type == "point" ? &light->position : &light->direction;
    if (!ParseVector(fields[1], where)) return false;
    // A zero vector names no direction, so it is refused here and again for a spot.
    if (type == "dir" && where->x == 0.0f && where->y == 0.0f && where->z == 0.0f) return false;
    colorField = 2;
  } else if (type == "spot") {
    // Type, position, direction and cone are required, the colour is optional:
    // "spot:0,5,0:0,-1,0:30,8:1,1,1" has five fields, with angle 30, exponent 8 and a white light.
    if (fields.size() < 4 || fields.size() > 5) return false;
    light->type = LightType::Spot;
    if (!ParseVector(fields[1], &light->position) || !ParseVector(fields[2], &light->direction)) return false;
    if (light->direction.x == 0.0f && light->direction.y == 0.0f && light->direction.z == 0.0f) return false;
    std::vector<double> cone;
    // The cone is an angle alone or an angle and an exponent. The first try fails on "30,8"
    // because two numbers were found, and the second try starts from a cleared list.
    if (!ParseList(fields[3], 1, &cone) && !ParseList(fields[3], 2, &cone)) return false;
    light->angleDegrees = cone[0];
    // Without a second number the exponent keeps the default of LightOption.
    if (cone.size() == 2) light->exponent = cone[1];
    if (!(light->angleDegrees > 0.0 && light->angleDegrees <= 90.0) || !(light->exponent >= 0.0)) return false;
    colorField = 4;
  } else {
    return false;
  }
  // "point:0,5,0" has two fields and colorField is 2, so the default colour stays; a third field
  // would be fields[2], the colour. Channels here have no upper limit, unlike those ParseColor
  // reads, so a light may be brighter than 1.
  if (fields.size() > colorField) {
    if (!ParseVector(fields[colorField], &light->color)) return false;
    for (float channel : {light->color.x, light->color.y, light->color.z})
      if (!(channel >= 0.0f)) return false;
  }
  return true;
}

// What an option with a value does: "" or the error, which begins with
// `bad` ("option '--size' ").
using ApplyValue = std::string (*)(const std::string& value, const std::string& bad, RenderOptions* options);
// What a switch does, on or (its --no- form) off.
using ApplySwitch = void (*)(bool on, RenderOptions* options);

// One row of kOptions: how the host's scanner sees the option, and the function that carries it
// out. The kind decides which pointer is called, so a Value row must set `value` and a Switch row
// must set `on`; ParseRenderOptions calls them without a null test. Plain function pointers
// suffice because the lambdas in the table capture nothing, and they let the table be constexpr.
struct RenderOption {
  host::LongOption option;
  ApplyValue value = nullptr;  // Kind::Value
  ApplySwitch on = nullptr;    // Kind::Switch; the actions are the parse's own
};

// Shared by the options that take a file or folder name. Just emptiness is refused, since an empty
// string in RenderOptions stands for "not given"; "-" is stored as it is and dealt with by the
// checks after the scan.
std::string Path(const std::string& value, const std::string& bad, std::string* target) {
  if (value.empty()) return bad + "needs a file name";
  *target = value;
  return "";
}

// sizeGiven is set so that ParseRenderOptions can tell a size the user chose from the default,
// which --mode all replaces with a smaller one.
std::string ApplySize(const std::string& value, const std::string& bad, RenderOptions* options) {
  if (!ParseSize(value, &options->width, &options->height))
    return bad + "needs WIDTHxHEIGHT, each 1.." + std::to_string(kLargestSide) + ", not '" + value + "'";
  options->sizeGiven = true;
  return "";
}

// The last --mode wins: a single mode after "all" clears allModes again. "all" leaves
// options->mode as it was, so code that reads mode has to look at allModes first.
std::string ApplyMode(const std::string& value, const std::string& bad, RenderOptions* options) {
  if (value == "all") {
    options->allModes = true;
    return "";
  }
  for (int i = 0; i < 6; ++i) {
    if (value == kModeNames[i]) {
      options->allModes = false;
      options->mode = static_cast<RenderMode>(kWireFrameMode + i);
      return "";
    }
  }
  return bad + "needs one of wire, hidden-line, non-shading, flat, gouraud, phong, all; not '" + value + "'";
}

// The names are read by the model library; the list in the message is written out here and has to
// be kept in step with what ParseDirection accepts.
std::string ApplyView(const std::string& value, const std::string& bad, RenderOptions* options) {
  if (!model::ParseDirection(value, &options->direction))
    return bad + "needs one of front, back, left, right, top, bottom, iso; not '" + value + "'";
  return "";
}

// Shared by --eye and --look-at. The target is optional so that a point at 0,0,0 differs from one
// not given; it is filled only after the whole value has parsed.
std::string Point(const std::string& value, const std::string& bad, std::optional<Vector3>* target) {
  Vector3 point;
  if (!ParseVector(value, &point)) return bad + "needs X,Y,Z, not '" + value + "'";
  *target = point;
  return "";
}

// Any finite angle is taken, negative or beyond a full turn; ParseDouble leaves the default in
// place when it fails.
std::string ApplyTwist(const std::string& value, const std::string& bad, RenderOptions* options) {
  if (!ParseDouble(value, &options->twistDegrees)) return bad + "needs a number of degrees, not '" + value + "'";
  return "";
}

// The number goes through a local so that an angle outside 0..180 does not reach the options. Both
// ends are allowed.
std::string ApplyCrease(const std::string& value, const std::string& bad, RenderOptions* options) {
  double degrees = 0.0;
  if (!ParseDouble(value, &degrees)) return bad + "needs a number of degrees, not '" + value + "'";
  if (!(degrees >= 0.0 && degrees <= 180.0)) return bad + "needs an angle from 0 to 180 degrees, not '" + value + "'";
  options->creaseDegrees = degrees;
  return "";
}

// Stored only when given, so that an axis the user chose overrides while the default stays
// whatever RenderOptions holds. LoadOptionsOf hands it on to the loader.
std::string ApplyUp(const std::string& value, const std::string& bad, RenderOptions* options) {
  model::UpAxis up;
  if (!model::ParseUpAxis(value, &up))
    return bad + "needs one of +x, -x, +y, -y, +z, -z (x, y, z are +), not '" + value + "'";
  options->up = up;
  return "";
}

// Only emptiness can be judged here: the cameras are in the model file, which has not been read
// when the options are parsed.
std::string ApplyCamera(const std::string& value, const std::string& bad, RenderOptions* options) {
  if (value.empty()) return bad + "needs a camera's name, or 'first'";
  options->camera = value;
  return "";
}

// Repeatable: each use appends a light, in the order given, where most other options overwrite the
// earlier value. Each starts from a fresh LightOption, so nothing carries over from the one
// before.
std::string ApplyLight(const std::string& value, const std::string& bad, RenderOptions* options) {
  LightOption light;
  if (!ParseLight(value, &light))
    return bad + "needs point:X,Y,Z[:R,G,B], dir:X,Y,Z[:R,G,B] or spot:X,Y,Z:DX,DY,DZ:ANGLE[,EXPONENT][:R,G,B]; not '" +
           value + "'";
  options->lights.push_back(light);
  return "";
}

// Shared by --ambient and --background; like Point, it fills the optional only on success, so
// black (0) differs from no colour given.
std::string Colour(const std::string& value, const std::string& bad, std::optional<Vector3>* target) {
  Vector3 color;
  if (!ParseColor(value, &color)) return bad + "needs R,G,B (or one grey), each 0..1, not '" + value + "'";
  *target = color;
  return "";
}

// Two numbers are required, as in "0.6,12". The size test comes first in the condition, so
// values[0] and values[1] are read only when both exist.
std::string ApplySpecular(const std::string& value, const std::string& bad, RenderOptions* options) {
  std::vector<double> values;
  if (!ParseList(value, 2, &values) || !(values[0] >= 0.0) || !(values[1] >= 0.0))
    return bad + "needs COEFFICIENT,EXPONENT, both 0 or more, not '" + value + "'";
  options->specularCoefficient = static_cast<float>(values[0]);
  options->specularExponent = static_cast<float>(values[1]);
  return "";
}

// speedGiven records that the pace was the user's choice. StayLive in render_job.cpp reads it:
// without it the live viewer runs unpaced.
std::string ApplySpeed(const std::string& value, const std::string& /*bad*/, RenderOptions* options) {
  // The host's own reading of --speed, and its message.
  if (std::string error = host::ParseSpeed(value, &options->speed); !error.empty()) return error;
  options->speedGiven = true;
  return "";
}

std::string ApplyThreads(const std::string& value, const std::string& bad, RenderOptions* options) {
  uint64_t number = 0;
  if (!host::ParseWholeNumber(value, 1, kMostThreads, &number))
    return bad + "needs a number of threads (1.." + std::to_string(kMostThreads) + "), not '" + value + "'";
  options->threads = static_cast<int>(number);
  return "";
}

// One to eight ASCII letters or digits, compared by hand so that the locale has no say. "obj"
// passes; ".obj" fails on its dot. The case is kept as typed, and whether a reader for the format
// exists is not checked here.
std::string ApplyFormat(const std::string& value, const std::string& bad, RenderOptions* options) {
  bool plain = !value.empty() && value.size() <= 8;
  for (char c : value) plain = plain && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'));
  if (!plain) return bad + "needs a file extension such as obj or ply, not '" + value + "'";
  options->format = value;
  return "";
}

// The lowest number accepted is 1, which leaves 0 to mean "not given"; CheckCollection relies on
// that.
std::string ApplyJobs(const std::string& value, const std::string& bad, RenderOptions* options) {
  uint64_t number = 0;
  if (!host::ParseWholeNumber(value, 1, kMostThreads, &number))
    return bad + "needs a number of models drawn at once (1.." + std::to_string(kMostThreads) + "), not '" + value +
           "'";
  options->jobs = static_cast<int>(number);
  return "";
}

// K/N, 1 <= K <= N.
std::string ApplyShard(const std::string& value, const std::string& bad, RenderOptions* options) {
  const size_t slash = value.find('/');
  uint64_t index = 0;
  uint64_t count = 0;
  // The order of the tests matters: without a slash, npos + 1 would wrap to 0 and the second
  // substr would read the whole text. "2/4" gives index 2 of 4, while "5/4" parses but is refused
  // by index > count. The index stays 1-based in the options.
  if (slash == std::string::npos || !host::ParseWholeNumber(value.substr(0, slash), 1, 1000000, &index) ||
      !host::ParseWholeNumber(value.substr(slash + 1), 1, 1000000, &count) || index > count)
    return bad + "needs K/N, the K-th of N shards (1 <= K <= N), not '" + value + "'";
  options->shardIndex = static_cast<int>(index);
  options->shardCount = static_cast<int>(count);
  return "";
}

// From 1 up, since 0 in options->turntable means no turntable; CheckCollection and CheckTurntable
// both test for that.
std::string ApplyTurntable(const std::string& value, const std::string& bad, RenderOptions* options) {
  uint64_t number = 0;
  if (!host::ParseWholeNumber(value, 1, kMostTurntableFrames, &number))
    return bad + "needs a number of frames (1.." + std::to_string(kMostTurntableFrames) + "), not '" + value + "'";
  options->turntable = static_cast<int>(number);
  return "";
}

std::string ApplyFps(const std::string& value, const std::string& bad, RenderOptions* options) {
  double fps = 0.0;
  // The lower end is open, as a rate of 0 would give a frame no finite duration. The message
  // spells out 100, so it must change along with kMostFps.
  if (!ParseDouble(value, &fps) || !(fps > 0.0 && fps <= kMostFps))
    return bad + "needs frames a second, more than 0 and at most 100, not '" + value + "'";
  options->fps = fps;
  return "";
}

// One row an option: adding one here is enough for the scan to know it, since kLongOptions is
// built from this table. Both spellings of true-colour fill the same field, so the later of the
// two on a line wins. The Action rows have no function; ParseRenderOptions handles them by name,
// so a new action needs a line there too.
constexpr RenderOption kOptions[] = {
    {{"output", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->output); }},
    {{"preview", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->preview); }},
    {{"true-colour", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->trueColour); }},
    {{"true-color", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->trueColour); }},
    {{"depth", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->depth); }},
    {{"size", Kind::Value}, ApplySize},
    {{"mode", Kind::Value}, ApplyMode},
    {{"view", Kind::Value}, ApplyView},
    {{"eye", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Point(v, bad, &o->eye); }},
    {{"look-at", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Point(v, bad, &o->lookAt); }},
    {{"twist", Kind::Value}, ApplyTwist},
    {{"up", Kind::Value}, ApplyUp},
    {{"camera", Kind::Value}, ApplyCamera},
    {{"crease", Kind::Value}, ApplyCrease},
    {{"format", Kind::Value}, ApplyFormat},
    {{"light", Kind::Value}, ApplyLight},
    {{"ambient", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Colour(v, bad, &o->ambient); }},
    {{"specular", Kind::Value}, ApplySpecular},
    {{"background", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Colour(v, bad, &o->background); }},
    {host::kSpeedOption, ApplySpeed},
    {{"threads", Kind::Value}, ApplyThreads},
    {{"output-dir", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->outputDir); }},
    {{"jobs", Kind::Value}, ApplyJobs},
    {{"shard", Kind::Value}, ApplyShard},
    {{"sheet", Kind::Value},
     [](const std::string& v, const std::string& bad, RenderOptions* o) { return Path(v, bad, &o->sheet); }},
    {{"turntable", Kind::Value}, ApplyTurntable},
    {{"fps", Kind::Value}, ApplyFps},
    {{"two-sided", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->twoSided = on; }},
    {{"edges", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->edges = on; }},
    {{"quiet", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->quiet = on; }},
    {{"live", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->live = on; }},
    {{"textures", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->textures = on; }},
    {{"demo-light", Kind::Switch}, nullptr, [](bool on, RenderOptions* o) { o->demoLight = on; }},
    {{"help", Kind::Action}},
    {{"version", Kind::Action}},
    {{"list-formats", Kind::Action}},
};

// The names and kinds alone, for the host's scan.
constexpr auto kLongOptions = [] {
  // Built at compile time, row for row from kOptions. The equal order is a rule ParseRenderOptions
  // depends on: it uses an entry's position in this table as the index into kOptions.
  std::array<host::LongOption, std::size(kOptions)> table{};
  for (size_t i = 0; i < table.size(); ++i) table[i] = kOptions[i].option;
  return table;
}();

// The options that go with several models, and those that do not.
std::string CheckCollection(const RenderOptions& options) {
  // Without a folder to write to there can be just one model, and the options that steer a
  // collection are refused. "Given" is read from the value differing from its unset state: 0 jobs,
  // 1 shard, an empty sheet name.
  if (options.outputDir.empty()) {
    if (options.modelPaths.size() > 1)
      return "several models, '" + options.modelPaths[0] + "' and '" + options.modelPaths[1] +
             "': give --output-dir DIR for their pictures";
    // The pairs are tried in order and the first one given is named, so a line with both --jobs
    // and --sheet complains of --jobs.
    for (const auto& [given, name] :
         {std::pair{options.jobs != 0, "--jobs"}, std::pair{options.shardCount != 1, "--shard"},
          std::pair{!options.sheet.empty(), "--sheet"}})
      if (given) return std::string("option '") + name + "' goes with --output-dir";
    return "";
  }
  // With --output-dir the pictures are named after their models, so the options that name one
  // model's files, or that need a window or an animation, are refused. This holds for a single
  // model as well, because the folder decides and not the number of models.
  for (const auto& [given, name] :
       {std::pair{!options.output.empty(), "-o"}, std::pair{!options.preview.empty(), "--preview"},
        std::pair{!options.trueColour.empty(), "--true-colour"}, std::pair{!options.depth.empty(), "--depth"},
        std::pair{options.live, "--live"}, std::pair{options.allModes, "--mode all"},
        std::pair{options.turntable != 0, "--turntable"}})
    if (given)
      return std::string("option '") + name + "' names one model's pictures; --output-dir names each after its model";
  return "";
}

bool EndsWith(const std::string& text, const std::string& end) {
  // The length test comes first because text.size() - end.size() is unsigned and would wrap for a
  // text shorter than the ending.
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The rules for --turntable: one GIF from one mode, with -o as its sole output. Returns "" when
// they hold.
std::string CheckTurntable(const RenderOptions& options) {
  if (options.turntable == 0) {
    if (options.fps != kDefaultFps) return "option '--fps' goes with --turntable";
    return "";
  }
  // "-" is let through without an ending, so the animation can go to standard output. The ending
  // is matched in lower or upper case but not mixed: "spin.Gif" is refused.
  if (options.output.empty() ||
      !(options.output == "-" || EndsWith(options.output, ".gif") || EndsWith(options.output, ".GIF")))
    return "option '--turntable' writes an animated GIF: give -o NAME.gif";
  if (!options.preview.empty() || !options.trueColour.empty() || !options.depth.empty())
    return "option '--turntable' writes only the picture as shown (-o NAME.gif)";
  if (options.allModes || options.live) return "option '--turntable' draws one mode, not live";
  return "";
}

}  // namespace

// The processors this process may run on, at least 1 and at most kMostDefaultThreads. The affinity
// mask is asked first because it respects limits set on the process: bound to 2 processors of a
// machine with 16, it gives 2.
int DefaultThreads() {
  cpu_set_t set;
  CPU_ZERO(&set);
  int count = 0;
  if (sched_getaffinity(0, sizeof set, &set) == 0) count = CPU_COUNT(&set);
  // The mask call fails when the machine has more processors than cpu_set_t can hold.
  // hardware_concurrency may itself return 0 when it cannot tell, hence the last step down to 1.
  if (count <= 0) count = static_cast<int>(std::thread::hardware_concurrency());
  if (count <= 0) return 1;
  return count < kMostDefaultThreads ? count : kMostDefaultThreads;
}

// Divides the default threads among the models loaded at once, so that several loaders together do
// not ask for more than the processors give. With 8 threads, 3 jobs get 2 each (8 / 3 rounded
// down) and 16 jobs get 1 each rather than 0. A count of 0 or less is taken as one job, which also
// avoids dividing by zero.
int LoaderThreadsPerJob(int jobs) {
  const int share = DefaultThreads() / (jobs > 0 ? jobs : 1);
  return share > 1 ? share : 1;
}

// The inverse of ApplyMode, giving the same word the user would type. The range test guards the
// array index, so a mode outside the six gives "unknown".
const char* ModeName(RenderMode mode) {
  if (mode < kWireFrameMode || mode > kPhongMode) return "unknown";
  return kModeNames[mode - kWireFrameMode];
}

// Copies the options that affect how a model is read, and leaves the other LoadOptions fields at
// their defaults. A new option meant for the loader has to be passed on here.
model::LoadOptions LoadOptionsOf(const RenderOptions& options) {
  model::LoadOptions load;
  load.up = options.up;
  load.textures = options.textures;
  load.creaseDegrees = options.creaseDegrees;
  return load;
}

// Runs in a fixed order: the scan fills the options, then help, version and format list are
// answered, then the models are required, and last come the rules between options. The first
// failure ends it. On success the outcome keeps the default of ParseResult; on an error the
// options may be partly filled and only the message counts.
ParseResult ParseRenderOptions(int argc, const char* const* argv) {
  ParseResult result;
  RenderOptions& options = result.options;
  // Returns a copy of the result so that each check can be written as one return statement.
  auto fail = [&result](const std::string& message) {
    result.outcome = ParseOutcome::Error;
    result.error = message;
    return result;
  };
  bool help = false;
  bool version = false;
  bool listFormats = false;
  std::vector<std::string> models;
  host::OptionScan scan;
  // The scan must hand back pointers into this very table, because the option callback below
  // subtracts its start from them.
  scan.table = kLongOptions;
  scan.shortOption = [](const std::string& word, std::string* name, std::string* value, bool* hasValue) {
    // The one short option: -o FILE or -oFILE.
    if (word[1] != 'o') return "option '" + word + "' is not known";
    *name = "output";
    // For "-oout.png" the name is "output" and the value "out.png". A bare "-o" leaves *hasValue
    // untouched, so its file name has to come from the next word.
    if (word.size() > 2) {
      *value = word.substr(2);
      *hasValue = true;
    }
    return std::string();
  };
  // Names are only collected here and judged after the scan, so a model may stand before, between
  // or after the options.
  scan.positional = [&models](const std::string& word) { models.push_back(word); };
  scan.option = [&](const host::GivenOption& given) -> std::string {
    // The entry's distance from the table's start is its row number, and the same row of kOptions
    // holds the function to call.
    const RenderOption& option = kOptions[static_cast<size_t>(given.option - kLongOptions.data())];
    const std::string name = option.option.name;
    switch (option.option.kind) {
      // The --no- form arrives as negated, so --no-textures calls the function with false.
      case Kind::Switch: option.on(!given.negated, &options); break;
      case Kind::Action:
        // An action only raises a flag, so the rest of the line is still scanned and a bad option
        // elsewhere is reported instead of the help.
        if (name == "help") help = true;
        if (name == "version") version = true;
        if (name == "list-formats") listFormats = true;
        break;
      case Kind::Value: return option.value(given.value, "option '--" + name + "' ", &options);
    }
    return {};
  };
  if (std::string error = host::ScanOptions(argc, argv, scan); !error.empty()) return fail(error);
  // Answered before a model is demanded, so "qvx-render --help" works alone. When several actions
  // are given, help goes before version and version before the format list.
  if (help) {
    result.outcome = ParseOutcome::Help;
    return result;
  }
  if (version) {
    result.outcome = ParseOutcome::Version;
    return result;
  }
  if (listFormats) {
    result.outcome = ParseOutcome::ListFormats;
    return result;
  }
  if (models.empty()) return fail("no model file given");
  for (const std::string& model : models)
    if (model.empty()) return fail("a model file name is empty");
  options.modelPaths = models;
  // The first model is also kept by itself, for code that draws just one.
  options.modelPath = models[0];
  // CheckCollection goes first: once it has passed, a turntable run is known to have no output
  // folder and a single model, so CheckTurntable need not look at either.
  if (std::string error = CheckCollection(options); !error.empty()) return fail(error);
  if (std::string error = CheckTurntable(options); !error.empty()) return fail(error);
  // A format is accepted for exactly one model, and that one read from standard input, written "-"
  // or /dev/stdin.
  if (!options.format.empty() &&
      (options.modelPaths.size() != 1 || (options.modelPath != "-" && options.modelPath != "/dev/stdin")))
    return fail("option '--format' is for a model read from standard input ('-'); a file's name gives its format");
  // --live counts as a result although it writes no file, as the window itself shows the picture.
  if (options.output.empty() && options.preview.empty() && options.trueColour.empty() && options.depth.empty() &&
      options.outputDir.empty() && !options.live)
    return fail("nothing to write: give -o FILE.png (or --output-dir, --preview, --true-colour, --depth, --live)");
  // Two pictures sent to "-" would run into each other in one stream, so the single-picture
  // outputs are counted together.
  int toStdout = 0;
  for (const std::string* path : {&options.output, &options.preview, &options.trueColour, &options.depth})
    if (*path == "-") ++toStdout;
  if (toStdout > 1) return fail("only one picture can go to standard output");
  if (options.allModes && toStdout > 0) return fail("'--mode all' writes several pictures: give file names, not '-'");
  // Wire mode alone has no depths to write; with --mode all the option stands, as Finish in
  // render_job.cpp passes over the wire-frame window and captures the depth of the others.
  if (!options.allModes && options.mode == kWireFrameMode && !options.depth.empty())
    return fail("option '--depth' has nothing to show in wire-frame mode, which keeps no depths");
  // The line from the eye to the point looked at gives the viewing direction, which two equal
  // points would leave undefined. This can be tested only when both are given; otherwise one of
  // them depends on the model, which is not loaded yet.
  if (options.eye && options.lookAt && options.eye->x == options.lookAt->x && options.eye->y == options.lookAt->y &&
      options.eye->z == options.lookAt->z)
    return fail("options '--eye' and '--look-at' name the same point");
  // Six windows share one desktop, so each gets a smaller default side. A size from --size is
  // kept, wherever it stood on the line, because this runs after the scan.
  if (options.allModes && !options.sizeGiven) options.width = options.height = kDefaultSideAll;
  return result;
}

// The adjacent literals join into one string. Limits and defaults are written out as text, so a
// change to a constant such as kMostThreads, kMostTurntableFrames or kLargestSide, or a new row in
// kOptions, has to be repeated here by hand.
std::string RenderUsage() {
  return "Usage: qvx-render MODEL [OPTION]... -o OUT.png\n"
         "       qvx-render MODEL|FOLDER... --output-dir DIR [OPTION]...\n"
         "       qvx-render MODEL --turntable N [OPTION]... -o SPIN.gif\n"
         "Draws a model file (OBJ, STL, PLY, OFF, glTF, GLB, 3DS, Collada, FBX and more;\n"
         "--list-formats lists them) in one of the renderer's six modes and writes it\n"
         "as PNG; many models in one run, or a turning model as an animated GIF.\n"
         "MODEL '-' (or /dev/stdin) reads standard input; --format EXT names its format\n"
         "where the content does not tell (PLY, OFF, OBJ and ASCII STL tell; binary STL\n"
         "and GLB do not). A model is read in a process of its own, with time and\n"
         "memory limits: a file that breaks the reader is refused with a reason.\n"
         "\n"
         "Outputs (FILE ends in .png; \"-\" or /dev/stdout is standard output):\n"
         "  -o, --output FILE        the picture as shown after the colour passes: an\n"
         "                           indexed PNG with the View's palette\n"
         "      --preview FILE       the grey preview as drawn, before the colour passes\n"
         "      --true-colour FILE   the colour buffer, 24-bit RGB\n"
         "      --depth FILE         the depth buffer, 16-bit grey, near is white\n"
         "\n"
         "Many models (each a line of its own when it cannot be drawn; the others go on):\n"
         "      --output-dir DIR     one picture a model, named after it: a.obj gives\n"
         "                           DIR/a.png; a folder's models (by extension, in its\n"
         "                           subfolders too) keep their subfolders\n"
         "      --jobs N             models drawn at once, 1..64 (default: the\n"
         "                           processors available, at most 8)\n"
         "      --shard K/N          only the K-th of every N models (1 <= K <= N), to\n"
         "                           split one collection across machines\n"
         "      --sheet FILE         a contact sheet of the pictures with their names\n"
         "\n"
         "Turntable:\n"
         "      --turntable N        N pictures, the eye orbiting once about the up axis,\n"
         "                           as an animated GIF (-o NAME.gif), 1..3600\n"
         "      --fps N              its frames a second (default 25, at most 100)\n"
         "\n"
         "Picture:\n"
         "      --size WxH           View size, up to 4096x4096 (default 512x512;\n"
         "                           256x256 a window with --mode all)\n"
         "      --mode MODE          wire, hidden-line, non-shading, flat, gouraud,\n"
         "                           phong (default) or all: the six windows of the\n"
         "                           six-view demo; -o is then the desktop, and every\n"
         "                           output gets one file a mode beside it (OUT-MODE.png)\n"
         "\n"
         "Camera and lights (in the model file's coordinates):\n"
         "      --view DIR           front, back, left, right, top, bottom or iso\n"
         "                           (default: a three-quarter view)\n"
         "      --eye X,Y,Z          eye position (default: framed on the model)\n"
         "      --look-at X,Y,Z      point looked at (default: the model's centre)\n"
         "      --twist DEG          turn of the picture about the viewing axis\n"
         "      --up AXIS            the file's up axis: +x, -x, +y, -y, +z or -z (x, y, z\n"
         "                           are +); default the file's own where it records\n"
         "                           one (glTF +y, 3DS and Blender +z), else +y\n"
         "      --camera NAME|first  look through a camera of the file\n"
         "      --crease DEG         smooth generated normals across edges sharper than\n"
         "                           this (0..180, default 60; 0 gives flat faces)\n"
         "\n"
         "Lights and surface (colours R,G,B in 0..1; directions the way light travels):\n"
         "      --light point:X,Y,Z[:R,G,B]\n"
         "      --light dir:DX,DY,DZ[:R,G,B]\n"
         "      --light spot:X,Y,Z:DX,DY,DZ:ANGLE[,EXPONENT][:R,G,B]\n"
         "                           repeatable; default: a white key light over the\n"
         "                           viewer's left shoulder and a fill a third as\n"
         "                           strong from the lower right, so every face\n"
         "                           seen is lit\n"
         "      --demo-light         the demos' one light instead, as the demos place it\n"
         "      --ambient R,G,B      ambient light (default 0.3 grey)\n"
         "      --specular K,N       highlight strength and sharpness (default 0.6,12)\n"
         "      --two-sided          light faces turned away as if they faced the eye\n"
         "                           (default: on for an open surface whose normals\n"
         "                           are made here, off otherwise)\n"
         "      --no-textures        each material's own colour, not its texture's\n"
         "      --background R,G,B   background colour (default black)\n"
         "      --edges              outlines over filled polygons (default: in\n"
         "                           non-shading mode only)\n"
         "\n"
         "Running:\n"
         "      --live               draw in a window on the desktop at a watchable pace;\n"
         "                           with one mode the window then stays a viewer: drag\n"
         "                           to orbit, wheel to zoom, keys 1-6 for the modes\n"
         "                           (arrow keys turn by steps); Stop ends the picture\n"
         "                           under way; Close or Alt+F4 in any of the run's\n"
         "                           windows ends the run at any time\n"
         "      --speed N|max        live pace in message-queue polls a second\n"
         "      --threads N          draw each picture in N bands of rows at once, 1..64\n"
         "                           (default: the processors available, at most 8);\n"
         "                           the pictures are the same for every N (with\n"
         "                           --turntable: N frames at once). One band\n"
         "                           with --live or --speed N, and while outlines are\n"
         "                           drawn (hidden-line, non-shading unless --no-edges,\n"
         "                           --edges)\n"
         "      --quiet              no progress line (the notes on the model are still said)\n"
         "      --list-formats       the model formats read, with their extensions\n"
         "      --help, --version\n"
         "\n"
         "Switches also take a --no- form. Exit status: 0 done, 1 the model or an output\n"
         "(with --output-dir: any model or output) could not be handled, 2 bad usage.\n";
}

}  // namespace qvx::render_app
