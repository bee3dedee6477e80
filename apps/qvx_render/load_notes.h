// What a loaded model held that is not drawn, in the lines qvx-render says,
// and whether the options suit the model.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

namespace qvx::render_app {

std::vector<std::string> LoadNoteLines(const model::LoadNotes& notes);

struct RenderOptions;

// What the options ask of the model once it is loaded: the camera named, and
// an eye, point looked at and lights that the model's frame can hold and
// from which the model can be seen. "" or the reason.
std::string CheckAgainstModel(const RenderOptions& options, const model::Model& model);

}  // namespace qvx::render_app
