// --turntable N: N pictures of the model, the eye orbiting it once about the
// world's up axis through the point looked at, frame k turned 360 k / N
// degrees. The frames are drawn at once on several threads, each under a
// System of its own, and each is drawn as one picture of qvx-render is, so
// the frames are the same for any number of threads.
#pragma once

#include <string>
#include <vector>

#include "apps/qvx_render/render_options.h"
#include "model/model.h"
#include "model/picture.h"
#include "platform/types.h"

namespace qvx::render_app {

// The frames as shown (indexed, with their palettes); false with the reason.
bool DrawTurntable(const RenderOptions& options, model::Model* model,
                   void (*registerResources)(platform::HINSTANCE instance), std::vector<model::Picture>* frames,
                   std::string* error);

// How long a frame shows at `fps`, in the GIF's hundredths of a second.
int FrameCentiseconds(double fps);

}  // namespace qvx::render_app
