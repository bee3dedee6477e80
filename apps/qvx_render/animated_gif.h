// Indexed pictures as an animated GIF, through giflib: each frame keeps its
// own palette as a local colour table, so nothing is dithered or lost; the
// animation loops for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/picture.h"

namespace qvx::render_app {

// The GIF file's bytes for `frames` (indexed, all of one size), each shown
// for `centiseconds` (1..65535); false with the reason.
bool EncodeAnimatedGif(const std::vector<model::Picture>& frames, int centiseconds, std::vector<uint8_t>* bytes,
                       std::string* error);

// Writes them to `path` as every picture is written (through a temporary
// file; "-" is standard output); false with the reason.
bool WriteAnimatedGif(const std::string& path, const std::vector<model::Picture>& frames, int centiseconds,
                      std::string* error);

}  // namespace qvx::render_app
