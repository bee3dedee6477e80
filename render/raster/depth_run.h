// Internal to render/raster: the depths of a run of pixels of a span and
// their depth tests, formed at once, for spans of one colour (hidden line,
// non-shading, flat).
//
// A span's depth runs as a float, one step added per pixel: the depths of a
// run are that chain of float additions, in order, none fused with anything,
// so each is bit for bit the depth the pixel-by-pixel loop tests. The tests
// against the depth buffer (strictly nearer, so a NaN on either side fails)
// are made together, in vectors where the processor has them (x86's AVX2,
// through Highway), one by one otherwise.
#pragma once

#include <cstdint>

namespace qvx::raster {

// Pixels in one run of a span of one colour.
constexpr int kDepthRunPixels = 16;

// Forms the run's depths, depths[0] = first and depths[i] = depths[i - 1] +
// step (count pixels, 1..kDepthRunPixels), and returns its nearer bits: bit i
// set where depths[i] < row[i]. `row` holds the buffer's depths of the run's
// count pixels; nothing past them is read.
uint32_t FormDepthRun(float first, float step, const float* row, int count, float* depths);

// The same, one pixel at a time, without vectors: what FormDepthRun does
// where the processor has no vectors for it.
uint32_t FormDepthRunPlain(float first, float step, const float* row, int count, float* depths);

// Whether FormDepthRun tests in vectors on this processor.
bool DepthRunsInVectors();

}  // namespace qvx::raster
