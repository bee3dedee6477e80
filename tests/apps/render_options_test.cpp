// qvx-render's command line.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "apps/qvx_render/render_options.h"
#include "host/options.h"

namespace qvx::render_app {
namespace {

ParseResult Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "qvx-render");
  std::vector<const char*> argv;
  for (const std::string& word : words) argv.push_back(word.c_str());
  return ParseRenderOptions(static_cast<int>(argv.size()), argv.data());
}

// Models read at once share the default threads among their loaders: a
// collection never runs a full loader's threads for every job.
TEST(RenderOptions, LoadersOfACollectionShareTheDefaultThreads) {
  EXPECT_EQ(LoaderThreadsPerJob(1), DefaultThreads());
  for (int jobs : {1, 2, 3, 8, 64}) {
    const int each = LoaderThreadsPerJob(jobs);
    EXPECT_GE(each, 1) << jobs;
    EXPECT_LE(jobs * each, std::max(DefaultThreads(), jobs)) << jobs;
  }
}

TEST(RenderOptions, DefaultsAndEveryOptionTakeEffect) {
  ParseResult plain = Parse({"m.obj", "-o", "out.png"});
  ASSERT_EQ(plain.outcome, ParseOutcome::Run) << plain.error;
  EXPECT_EQ(plain.options.modelPath, "m.obj");
  EXPECT_EQ(plain.options.output, "out.png");
  EXPECT_EQ(plain.options.mode, kPhongMode);
  EXPECT_EQ(plain.options.width, kDefaultSide);
  EXPECT_EQ(plain.options.direction, model::Direction::Iso);
  EXPECT_FALSE(plain.options.edges.has_value());
  EXPECT_FALSE(plain.options.live);
  EXPECT_EQ(plain.options.threads, 0);  // the default: DefaultThreads()
  EXPECT_GE(DefaultThreads(), 1);
  EXPECT_LE(DefaultThreads(), kMostDefaultThreads);

  ParseResult full = Parse({"--size=640x4096",
                            "--mode",
                            "gouraud",
                            "--view",
                            "top",
                            "--eye",
                            "1,2,3",
                            "--look-at=0,0.5,0",
                            "--twist",
                            "-30",
                            "--up",
                            "z",
                            "--crease",
                            "0",
                            "--light",
                            "point:1,2,3",
                            "--light",
                            "dir:0,0,-1:1,0.5,0",
                            "--light",
                            "spot:0,0,5:0,0,-1:20,4:1,1,1",
                            "--ambient",
                            "0.1",
                            "--specular",
                            "0.3,40",
                            "--two-sided",
                            "--background",
                            "0,0,0.5",
                            "--edges",
                            "--no-edges",
                            "--quiet",
                            "--threads",
                            "64",
                            "--preview",
                            "p.png",
                            "--true-colour",
                            "t.png",
                            "--depth",
                            "d.png",
                            "-o-",
                            "--",
                            "-model.ply"});
  ASSERT_EQ(full.outcome, ParseOutcome::Run) << full.error;
  const RenderOptions& o = full.options;
  EXPECT_EQ(o.modelPath, "-model.ply");
  EXPECT_EQ(o.output, "-");
  EXPECT_EQ(o.width, 640);
  EXPECT_EQ(o.height, 4096);
  EXPECT_EQ(o.mode, kGouraudMode);
  EXPECT_EQ(o.direction, model::Direction::Top);
  ASSERT_TRUE(o.eye && o.lookAt);
  EXPECT_FLOAT_EQ(o.eye->z, 3.0f);
  EXPECT_FLOAT_EQ(o.lookAt->y, 0.5f);
  EXPECT_DOUBLE_EQ(o.twistDegrees, -30.0);
  EXPECT_EQ(o.up, model::UpAxis::Z);
  EXPECT_DOUBLE_EQ(o.creaseDegrees, 0.0);
  ASSERT_EQ(o.lights.size(), 3u);
  EXPECT_EQ(o.lights[0].type, LightType::Point);
  EXPECT_FLOAT_EQ(o.lights[0].position.y, 2.0f);
  EXPECT_EQ(o.lights[1].type, LightType::Directional);
  EXPECT_FLOAT_EQ(o.lights[1].color.y, 0.5f);
  EXPECT_EQ(o.lights[2].type, LightType::Spot);
  EXPECT_DOUBLE_EQ(o.lights[2].angleDegrees, 20.0);
  EXPECT_DOUBLE_EQ(o.lights[2].exponent, 4.0);
  EXPECT_FLOAT_EQ(o.ambient->y, 0.1f);
  EXPECT_FLOAT_EQ(*o.specularExponent, 40.0f);
  EXPECT_TRUE(o.twoSided);
  EXPECT_FLOAT_EQ(o.background->z, 0.5f);
  EXPECT_EQ(o.edges, std::optional<bool>(false));  // the last one wins
  EXPECT_TRUE(o.quiet);
  EXPECT_EQ(o.threads, 64);

  ParseResult all = Parse({"m.obj", "--mode", "all", "-o", "desk.png"});
  ASSERT_EQ(all.outcome, ParseOutcome::Run);
  EXPECT_TRUE(all.options.allModes);
  EXPECT_EQ(all.options.width, kDefaultSideAll);                     // the six-view demo's windows
  EXPECT_EQ(Parse({"m.obj", "--live"}).outcome, ParseOutcome::Run);  // watching is output enough
  EXPECT_EQ(Parse({"--help"}).outcome, ParseOutcome::Help);
  EXPECT_EQ(Parse({"m.obj", "--version"}).outcome, ParseOutcome::Version);
}

TEST(RenderOptions, BadUsageNamesWhatIsWrong) {
  const struct {
    std::vector<std::string> words;
    const char* message;  // a part of the error
  } cases[] = {
      {{"-o", "x.png"}, "no model file given"},
      {{"a.obj", "b.obj", "-o", "x.png"}, "give --output-dir"},
      {{"a.obj"}, "nothing to write"},
      {{"a.obj", "-o"}, "'--output' needs a value"},
      {{"a.obj", "-x"}, "'-x' is not known"},
      {{"a.obj", "--frobnicate", "-o", "x"}, "'--frobnicate' is not known"},
      {{"a.obj", "--no-size", "-o", "x"}, "'--no-size' is not known"},
      {{"a.obj", "--quiet=yes", "-o", "x"}, "takes no value"},
      {{"a.obj", "--size", "4097x10", "-o", "x"}, "1..4096"},
      {{"a.obj", "--size", "0x10", "-o", "x"}, "1..4096"},
      {{"a.obj", "--size", "64", "-o", "x"}, "WIDTHxHEIGHT"},
      {{"a.obj", "--mode", "toon", "-o", "x"}, "'toon'"},
      {{"a.obj", "--view", "under", "-o", "x"}, "'under'"},
      {{"a.obj", "--eye", "1,2", "-o", "x"}, "X,Y,Z"},
      {{"a.obj", "--eye", "1,2,nan", "-o", "x"}, "X,Y,Z"},
      {{"a.obj", "--eye", "1,2,3", "--look-at", "1,2,3", "-o", "x"}, "same point"},
      {{"a.obj", "--up", "w", "-o", "x"}, "+x, -x, +y, -y, +z, -z"},
      {{"a.obj", "--camera=", "-o", "x"}, "camera's name"},
      {{"a.obj", "--crease", "200", "-o", "x"}, "0 to 180"},
      {{"a.obj", "--light", "sun:1,2,3", "-o", "x"}, "point:X,Y,Z"},
      {{"a.obj", "--light", "dir:0,0,0", "-o", "x"}, "dir:"},
      {{"a.obj", "--light", "spot:0,0,1:0,0,-1:120", "-o", "x"}, "spot:"},
      {{"a.obj", "--background", "1,2,3", "-o", "x"}, "each 0..1"},
      {{"a.obj", "--specular", "0.5", "-o", "x"}, "COEFFICIENT,EXPONENT"},
      {{"a.obj", "--speed", "fast", "--live"}, "polls a second"},
      {{"a.obj", "--threads", "0", "-o", "x"}, "1..64"},
      {{"a.obj", "--threads", "65", "-o", "x"}, "1..64"},
      {{"a.obj", "--threads", "-2", "-o", "x"}, "1..64"},
      {{"a.obj", "--threads", "four", "-o", "x"}, "1..64"},
      {{"a.obj", "-o", "-", "--preview", "-"}, "only one picture"},
      {{"a.obj", "--mode", "all", "-o", "-"}, "give file names"},
      {{"a.obj", "--mode", "wire", "--depth", "d.png"}, "keeps no depths"},
      {{"a.obj", "--jobs", "2", "-o", "x"}, "'--jobs' goes with --output-dir"},
      {{"a.obj", "--sheet", "s.png", "-o", "x"}, "'--sheet' goes with --output-dir"},
      {{"a.obj", "--output-dir", "d", "-o", "x"}, "'-o' names one model's pictures"},
      {{"a.obj", "--output-dir", "d", "--mode", "all"}, "'--mode all' names one"},
      {{"a.obj", "--output-dir", "d", "--jobs", "0"}, "1..64"},
      {{"a.obj", "--output-dir", "d", "--shard", "3/2"}, "K/N"},
      {{"a.obj", "--output-dir", "d", "--shard", "0/2"}, "K/N"},
      {{"a.obj", "--output-dir", "d", "--shard", "2"}, "K/N"},
      {{"a.obj", "--turntable", "12", "-o", "x.png"}, "give -o NAME.gif"},
      {{"a.obj", "--turntable", "0", "-o", "x.gif"}, "1..3600"},
      {{"a.obj", "--turntable", "8", "--fps", "0", "-o", "x.gif"}, "at most 100"},
      {{"a.obj", "--fps", "10", "-o", "x.png"}, "goes with --turntable"},
      {{"a.obj", "--turntable", "8", "--mode", "all", "-o", "x.gif"}, "one mode"},
  };
  for (const auto& c : cases) {
    std::string joined;
    for (const std::string& word : c.words) joined += word + " ";
    SCOPED_TRACE(joined);
    ParseResult result = Parse(c.words);
    EXPECT_EQ(result.outcome, ParseOutcome::Error);
    EXPECT_NE(result.error.find(c.message), std::string::npos) << result.error;
    EXPECT_EQ(result.error.find('\n'), std::string::npos);
  }
}

TEST(RenderOptions, ManyModelsAndATurntable) {
  ParseResult many =
      Parse({"a.obj", "models/", "--output-dir=thumbs", "--jobs", "3", "--shard", "2/5", "--sheet", "s.png"});
  ASSERT_EQ(many.outcome, ParseOutcome::Run) << many.error;
  EXPECT_EQ(many.options.modelPaths, (std::vector<std::string>{"a.obj", "models/"}));
  EXPECT_EQ(many.options.outputDir, "thumbs");
  EXPECT_EQ(many.options.jobs, 3);
  EXPECT_EQ(many.options.shardIndex, 2);
  EXPECT_EQ(many.options.shardCount, 5);
  EXPECT_EQ(many.options.sheet, "s.png");
  ParseResult spin = Parse({"a.obj", "--turntable", "36", "--fps", "12.5", "-o", "spin.gif"});
  ASSERT_EQ(spin.outcome, ParseOutcome::Run) << spin.error;
  EXPECT_EQ(spin.options.turntable, 36);
  EXPECT_EQ(spin.options.fps, 12.5);
  EXPECT_EQ(Parse({"--list-formats"}).outcome, ParseOutcome::ListFormats);
}

// --speed is the host's: the same values taken, the same values refused
// with the same words.
TEST(RenderOptions, SpeedIsReadAsTheHostReadsIt) {
  for (const char* value : {"1", "max", "1000000000", "1000000001", "0", "", "12x", "-5", "99999999999999999999"}) {
    SCOPED_TRACE(value);
    ParseResult ours = Parse({"a.obj", "--live", "--speed", value});
    const char* hostArgv[] = {"host", "--speed", value};
    host::ParseResult theirs = host::ParseHostOptions(3, hostArgv);
    ASSERT_EQ(ours.outcome == ParseOutcome::Error, theirs.outcome == host::ParseOutcome::Error);
    EXPECT_EQ(ours.error, theirs.error);
    if (ours.outcome == ParseOutcome::Run) {
      EXPECT_TRUE(ours.options.speedGiven);
      EXPECT_EQ(ours.options.speed, theirs.options.speed);
    }
  }
}

}  // namespace
}  // namespace qvx::render_app
