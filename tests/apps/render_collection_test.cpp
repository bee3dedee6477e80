// qvx-render with many models: the plan of files and folders and the names
// of their pictures, shards that split a plan without overlap, and a run in
// which bad files get their own lines while the others are drawn, the same
// pictures whatever the number of jobs, and a contact sheet.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "apps/entry/entry.h"
#include "apps/qvx_render/collection.h"
#include "apps/qvx_render/render_options.h"

namespace qvx::render_app {
namespace {

namespace fs = std::filesystem;

constexpr char kCube[] =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";
constexpr char kTriangle[] = "v 0 0 0\nv 1 0 0\nv 0 1 0\nf 1 2 3\n";

class CollectionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-collection-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { fs::remove_all(folder); }

  std::string Put(const std::string& relative, const std::string& text) {
    const fs::path path = fs::path(folder) / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
    return path.string();
  }

  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  // A run over `inputs`: its exit code, and its lines.
  int Run(RenderOptions options, std::string* lines) {
    const std::string log = folder + "/lines.txt";
    std::FILE* file = std::fopen(log.c_str(), "w");
    CollectionRun run;
    run.registerResources = RegisterProgramResources;
    run.messageFd = fileno(file);
    const int code = RunCollection(options, run);
    std::fclose(file);
    *lines = Read(log);
    return code;
  }

  std::string folder;
};

TEST_F(CollectionTest, FoldersAreWalkedInOrderAndEachPictureIsNamedAfterItsModel) {
  Put("models/sub/b.obj", kCube);
  Put("models/a.obj", kCube);
  Put("models/c.obj", kCube);
  Put("models/c.stl", "solid\nendsolid\n");
  Put("models/texture.png", "not a model");
  Put("models/readme.txt", "not a model");
  const std::string lone = Put("elsewhere/lone.off", "OFF\n");
  const std::vector<CollectionEntry> plan =
      PlanCollection({folder + "/models", lone, folder + "/missing.obj"}, "thumbs");
  std::vector<std::string> names, outputs;
  for (const CollectionEntry& entry : plan) {
    names.push_back(entry.name);
    outputs.push_back(entry.output);
  }
  // Only files in a model format are taken from a folder; a file given by
  // name is taken whatever it is; a missing one is an entry with its reason.
  EXPECT_EQ(names,
            (std::vector<std::string>{"a.obj", "c.obj", "c.stl", "sub/b.obj", "lone.off", folder + "/missing.obj"}));
  EXPECT_EQ(outputs, (std::vector<std::string>{"thumbs/a.png", "thumbs/c-obj.png", "thumbs/c-stl.png",
                                               "thumbs/sub/b.png", "thumbs/lone.png", ""}));
  EXPECT_EQ(plan[1].path, folder + "/models/c.obj");
  EXPECT_EQ(plan.back().error, "no such file or folder");
  for (size_t i = 0; i + 1 < plan.size(); ++i) EXPECT_TRUE(plan[i].error.empty()) << plan[i].error;

  // The same name met twice more: numbered.
  const std::vector<CollectionEntry> twice = PlanCollection({lone, lone}, "out");
  ASSERT_EQ(twice.size(), 2u);
  EXPECT_EQ(twice[0].output, "out/lone-off.png");
  EXPECT_EQ(twice[1].output, "out/lone-off-2.png");
}

TEST_F(CollectionTest, ShardsSplitAPlanWithoutOverlap) {
  std::vector<CollectionEntry> plan(11);
  for (size_t i = 0; i < plan.size(); ++i) plan[i].path = std::to_string(i);
  for (int count : {1, 3, 11, 15}) {
    SCOPED_TRACE(count);
    std::multiset<std::string> seen;
    for (int index = 1; index <= count; ++index) {
      const std::vector<CollectionEntry> shard = ShardOf(plan, index, count);
      const size_t expected = plan.size() / count + (static_cast<size_t>(index) <= plan.size() % count ? 1 : 0);
      EXPECT_EQ(shard.size(), expected);
      for (const CollectionEntry& entry : shard) seen.insert(entry.path);
    }
    EXPECT_EQ(seen.size(), plan.size());
    EXPECT_EQ(std::set<std::string>(seen.begin(), seen.end()).size(), plan.size());
  }
}

TEST_F(CollectionTest, BadFilesGetALineEachAndTheOthersAreDrawnAlikeForAnyNumberOfJobs) {
  Put("models/cube.obj", kCube);
  Put("models/triangle.obj", kTriangle);
  Put("models/empty.stl", "");
  Put("models/broken.obj", "v 0 0 0\nf 1 2 3\n");
  RenderOptions options;
  options.width = options.height = 40;
  options.modelPaths = {folder + "/models", folder + "/gone.ply"};
  options.sheet = folder + "/sheet.png";
  std::string first;
  for (int jobs : {1, 3}) {
    SCOPED_TRACE(jobs);
    options.jobs = jobs;
    options.outputDir = folder + "/out" + std::to_string(jobs);
    std::string lines;
    EXPECT_EQ(Run(options, &lines), 1);
    // One line a bad file, and the count: three refused of five.
    for (const std::string bad : {"/models/empty.stl: ", "/models/broken.obj: ", "/gone.ply: no such file"})
      EXPECT_NE(lines.find(folder + bad), std::string::npos) << lines;
    EXPECT_NE(lines.find(": 2 of 5 models drawn\n"), std::string::npos) << lines;
    EXPECT_EQ(std::count(lines.begin(), lines.end(), '\n'), 4) << lines;
    for (const char* name : {"/cube.png", "/triangle.png"})
      EXPECT_EQ(Read(options.outputDir + name).substr(1, 3), "PNG") << name;
    EXPECT_FALSE(fs::exists(options.outputDir + "/empty.png"));
    EXPECT_FALSE(fs::exists(options.outputDir + "/broken.png"));
    const std::string pictures = Read(options.outputDir + "/cube.png") + Read(options.outputDir + "/triangle.png");
    if (jobs == 1)
      first = pictures;
    else
      EXPECT_EQ(pictures, first);  // byte for byte
    EXPECT_EQ(Read(options.sheet).substr(1, 3), "PNG");
  }
}

// What the options ask of each model is checked against it, as for one model
// (a camera it lacks never falls back to the framed view).
TEST_F(CollectionTest, AModelThatCannotMeetTheOptionsIsRefusedInItsLine) {
  Put("models/cube.obj", kCube);
  struct Case {
    const char* what;
    void (*set)(RenderOptions*);
    const char* line;
  } cases[] = {
      {"--camera first", [](RenderOptions* o) { o->camera = "first"; }, "the file has no camera"},
      {"--camera NAME", [](RenderOptions* o) { o->camera = "overhead"; }, "the file has no camera"},
      {"a far eye",
       [](RenderOptions* o) {
         o->eye = Vector3{1e30f, 0.0f, 0.0f};
       },
       "the eye is more than a million times the model's size away from it: nothing would show"},
      {"a far point looked at",
       [](RenderOptions* o) {
         o->lookAt = Vector3{0.0f, -1e12f, 0.0f};
       },
       "the point looked at is more than a million times the model's size away from it: nothing would show"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RenderOptions options;
    options.width = options.height = 16;
    options.modelPaths = {folder + "/models"};
    options.outputDir = folder + "/out";
    c.set(&options);
    std::string lines;
    EXPECT_EQ(Run(options, &lines), 1);
    EXPECT_NE(lines.find("/models/cube.obj: " + std::string(c.line) + "\n"), std::string::npos) << lines;
    EXPECT_FALSE(fs::exists(folder + "/out/cube.png"));
  }
}

TEST_F(CollectionTest, AnOutputFolderThatCannotBeMadeEndsTheRunAtOnce) {
  Put("models/cube.obj", kCube);
  Put("file", "in the way");
  RenderOptions options;
  options.width = options.height = 16;
  options.modelPaths = {folder + "/models"};
  options.outputDir = folder + "/file/out";
  std::string lines;
  EXPECT_EQ(Run(options, &lines), 1);
  EXPECT_NE(lines.find("the output folder cannot be made"), std::string::npos) << lines;
}

}  // namespace
}  // namespace qvx::render_app
