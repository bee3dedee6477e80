// Internal to platform/desktop: the desktop's own bitmap font.
//
// Every printable ASCII character (0x20..0x7E) is a 5 x 8 glyph: rows 0..6
// hold the letter on a baseline under row 6, row 7 the descenders of g, j, p,
// q, y and the comma. Characters advance by kGlyphAdvancePx, leaving a
// 1-pixel gap. Anything outside that range is drawn as a hollow box.
#pragma once

#include <cstdint>
#include <string_view>

namespace qvx::platform {

constexpr int16_t kGlyphWidthPx = 5;
constexpr int16_t kGlyphHeightPx = 8;
constexpr int16_t kGlyphAdvancePx = 6;

// The eight rows of a character's glyph, top first; bit 4 of a row is the
// leftmost pixel, bit 0 the rightmost.
const uint8_t* GlyphRows(char character);

// The width in pixels of `text` drawn without any mnemonic processing.
inline int16_t TextWidthPx(std::string_view text) { return static_cast<int16_t>(text.size() * kGlyphAdvancePx); }

// The width of a menu label, whose "&" marks (underlines) the next character
// and is not drawn itself; "&&" draws one "&".
int16_t LabelWidthPx(std::string_view label);

}  // namespace qvx::platform
