// A contact sheet: pictures in a grid, each with its name under it in the
// desktop's font, as one 24-bit picture.
#pragma once

#include <string>
#include <vector>

#include "model/picture.h"

namespace qvx::render_app {

struct SheetItem {
  std::string name;
  model::Picture picture;  // indexed with its palette, or RGB
};

// The items in rows, in order, each cell as large as the largest picture;
// false, with the reason, when the sheet would pass the largest picture the
// platform draws or memory runs out.
bool MakeContactSheet(const std::vector<SheetItem>& items, model::Picture* sheet, std::string* error);

}  // namespace qvx::render_app
