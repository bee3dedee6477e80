// qvx-render's progress line while a model loads.
#include <gtest/gtest.h>

#include <string>

#include "apps/qvx_render/progress.h"

namespace qvx::render_app {
namespace {

// The stage, and while the file is read the bytes read of its size (never
// more than the file, though a reader may read some bytes twice).
TEST(LoadingLine, SaysTheStageAndTheBytesRead) {
  const struct {
    model::LoadStage stage;
    uint64_t read, size;
    const char* line;
  } cases[] = {
      {model::LoadStage::Starting, 0, 0, "loading a.stl: starting"},
      {model::LoadStage::Reading, 12'500'000, 50'000'000, "loading a.stl: reading, 12.5 of 50.0 MB"},
      {model::LoadStage::Reading, 70'000'000, 50'000'000, "loading a.stl: reading, 50.0 of 50.0 MB"},
      {model::LoadStage::Reading, 0, 0, "loading a.stl: reading"},  // read from memory: no size
      {model::LoadStage::Joining, 50'000'000, 50'000'000, "loading a.stl: joining corners"},
      {model::LoadStage::Normals, 50'000'000, 50'000'000, "loading a.stl: making normals"},
  };
  for (const auto& c : cases) {
    model::LoadProgress progress;
    progress.stage = static_cast<uint32_t>(c.stage);
    progress.bytesRead = c.read;
    progress.fileBytes = c.size;
    EXPECT_EQ(LoadingLine("a.stl", progress), c.line);
  }
  model::LoadProgress unknown;
  unknown.stage = 1000;  // from a reader gone wrong: taken as the start
  EXPECT_EQ(LoadingLine("a.stl", unknown), "loading a.stl: starting");
}

}  // namespace
}  // namespace qvx::render_app
