// What a loaded model held that is not drawn, in the lines qvx-render says.
#pragma once

#include <string>
#include <vector>

#include "model/model.h"

namespace qvx::render_app {

std::vector<std::string> LoadNoteLines(const model::LoadNotes& notes);

}  // namespace qvx::render_app
