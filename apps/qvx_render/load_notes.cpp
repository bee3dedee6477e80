/*
 * Words the loader's skip counts as lines for the user, and tests a run's options against the
 * loaded model. Both functions only read their arguments and answer in strings, leaving the
 * printing to the caller; the check stops at the first reason it finds.
 */
#include "apps/qvx_render/load_notes.h"

#include <cmath>

#include "apps/qvx_render/render_options.h"

namespace qvx::render_app {

std::vector<std::string> LoadNoteLines(const model::LoadNotes& notes) {
  std::vector<std::string> lines;
  // One line covers both kinds, so 3 points and no lines still reads "3 points and 0 lines
  // skipped".
  if (notes.pointsSkipped + notes.linesSkipped > 0)
    lines.push_back(std::to_string(notes.pointsSkipped) + " points and " + std::to_string(notes.linesSkipped) +
                    " lines skipped: only polygons are drawn");
  if (notes.degenerateSkipped > 0)
    lines.push_back(std::to_string(notes.degenerateSkipped) + " degenerate polygons skipped");
  if (!notes.textureProblem.empty()) lines.push_back(notes.textureProblem + "; the material's own colour is used");
  return lines;
}

std::string CheckAgainstModel(const RenderOptions& options, const model::Model& model) {
  // An empty name asks for no camera, so a model without cameras passes here.
  if (!options.camera.empty() && model::FindCamera(model, options.camera) == nullptr) {
    if (model.cameras.empty()) return "the file has no camera";
    std::string names;
    for (const model::FileCamera& camera : model.cameras) names += (names.empty() ? "'" : ", '") + camera.name + "'";
    return "the file has no camera named '" + options.camera + "' (it has " + names + ")";
  }
  // A point further from the model than this many of its radii sees it as
  // less than a pixel, and the depths lose it.
  constexpr double kFarthest = 1e6;
  const model::Bounds& bounds = model.bounds;
  // A model of no extent counts as radius 1; a zero radius would refuse every point off its
  // centre.
  const double radius = bounds.radius > 0.0f ? bounds.radius : 1.0;
  auto check = [&](const char* what, const Vector3& given) -> std::string {
    Vector3 point;
    if (!model::PointToModel(model.frame, given, &point))
      return std::string("the ") + what + " cannot be held in the model's frame";
    // The bounds are in the model's frame, hence the conversion first. Doubles keep the squares of
    // large float coordinates from overflowing. With radius 2, a distance of up to 2,000,000
    // passes.
    const double dx = static_cast<double>(point.x) - bounds.centre.x;
    const double dy = static_cast<double>(point.y) - bounds.centre.y;
    const double dz = static_cast<double>(point.z) - bounds.centre.z;
    if (std::sqrt(dx * dx + dy * dy + dz * dz) > kFarthest * radius)
      return std::string("the ") + what +
             " is more than a million times the model's size away from it: nothing would show";
    return "";
  };
  if (options.eye)
    if (std::string reason = check("eye", *options.eye); !reason.empty()) return reason;
  if (options.lookAt)
    if (std::string reason = check("point looked at", *options.lookAt); !reason.empty()) return reason;
  // Lights are not held to the distance limit, and a directional one has no position to convert.
  for (const LightOption& light : options.lights) {
    Vector3 scratch;
    if (light.type != LightType::Directional && !model::PointToModel(model.frame, light.position, &scratch))
      return "a light's position cannot be held in the model's frame";
  }
  return "";
}

}  // namespace qvx::render_app
