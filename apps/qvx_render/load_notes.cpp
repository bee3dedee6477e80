#include "apps/qvx_render/load_notes.h"

namespace qvx::render_app {

std::vector<std::string> LoadNoteLines(const model::LoadNotes& notes) {
  std::vector<std::string> lines;
  if (notes.pointsSkipped + notes.linesSkipped > 0)
    lines.push_back(std::to_string(notes.pointsSkipped) + " points and " + std::to_string(notes.linesSkipped) +
                    " lines skipped: only polygons are drawn");
  if (notes.degenerateSkipped > 0)
    lines.push_back(std::to_string(notes.degenerateSkipped) + " degenerate polygons skipped");
  if (!notes.textureProblem.empty()) lines.push_back(notes.textureProblem + "; the material's own colour is used");
  return lines;
}

}  // namespace qvx::render_app
