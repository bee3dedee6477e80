// The lights qvx-render places for a model when the user gives none.
#pragma once

#include "render/records.h"

namespace qvx::model {

// The default lighting, which shows every face the eye sees: a white key
// light over the viewer's left shoulder (0.8 of a step up and
// as much aside for each step along the line of sight) and a
// fill of about a third of its strength from the lower right, both
// directional, aimed so that their directions sum to the line of sight (a
// face turned towards the eye is lit by one at least).
// Sets kind, direction and colour, relative to the Camera's eye and look-at
// point. (The demos' own light is demo_style.h's PlaceDemoLight.)
void PlaceKeyAndFillLights(const Camera* camera, Light* key, Light* fill);
constexpr Vector3 kKeyLightColor{1.0f, 1.0f, 1.0f};
constexpr Vector3 kFillLightColor{0.35f, 0.35f, 0.35f};

}  // namespace qvx::model
