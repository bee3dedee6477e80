// qvx-render as its users run it: exit codes, one-line messages, the
// pictures it writes and the files it never leaves behind.
#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <png.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "host/png.h"
#include "host/png_read.h"
#include "tests/model/model_files.h"
#include "tests/support/golden.h"
#include "tests/support/million_triangles.h"

extern char** environ;

namespace {

const std::string kProgram = std::string(QVX_BINARY_DIR) + "/apps/qvx-render";
const std::string kTestModels = "/usr/share/assimp/models";

struct Outcome {
  int code = -1;
  std::string out;
  std::string err;
  long maxResidentKb = 0;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class RenderProgramTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/qvx-render-test-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    folder = pattern;
  }
  void TearDown() override { Remove(folder); }

  static void Remove(const std::string& path) {
    if (DIR* dir = opendir(path.c_str())) {
      while (dirent* entry = readdir(dir)) {
        const std::string name = entry->d_name;
        if (name != "." && name != "..") Remove(path + "/" + name);
      }
      closedir(dir);
      rmdir(path.c_str());
    } else {
      std::remove(path.c_str());
    }
  }

  std::set<std::string> Listing() const {
    std::set<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
      while (dirent* entry = readdir(dir))
        if (std::string(entry->d_name) != "." && std::string(entry->d_name) != "..") names.insert(entry->d_name);
      closedir(dir);
    }
    return names;
  }

  std::string Write(const std::string& name, const std::string& contents) {
    const std::string path = folder + "/" + name;
    std::ofstream(path, std::ios::binary) << contents;
    return path;
  }

  // Runs the program with its standard output and error into files.
  Outcome Run(const std::vector<std::string>& arguments) {
    std::vector<std::string> words{kProgram};
    words.insert(words.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& word : words) argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string outPath = folder + "/.stdout", errPath = folder + "/.stderr";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    Outcome outcome;
    pid_t pid = 0;
    if (posix_spawn(&pid, kProgram.c_str(), &actions, nullptr, argv.data(), environ) == 0) {
      int status = 0;
      rusage usage{};
      wait4(pid, &status, 0, &usage);
      outcome.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      outcome.maxResidentKb = usage.ru_maxrss;
    }
    posix_spawn_file_actions_destroy(&actions);
    outcome.out = ReadAll(outPath);
    outcome.err = ReadAll(errPath);
    std::remove(outPath.c_str());
    std::remove(errPath.c_str());
    return outcome;
  }

  std::string folder;
};

platform::WindowPicture ReadIndexed(const std::string& path) {
  platform::WindowPicture picture;
  std::string error;
  EXPECT_TRUE(host::ReadWindowPng(path, &picture, &error)) << path << ": " << error;
  return picture;
}

const std::string kCube =
    "v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n"
    "f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 2 3 7 6\nf 3 4 8 7\nf 4 1 5 8\n";

TEST_F(RenderProgramTest, BadModelsGiveOneLineExitOneAndNoOutput) {
  std::string stl(80, ' ');
  const uint32_t claimed = 50000000;
  stl.append(reinterpret_cast<const char*>(&claimed), 4);
  stl.append(50, '\0');
  mkdir((folder + "/folder.obj").c_str(), 0755);
  struct Case {
    std::string path;
    const char* reason;
  };
  std::vector<Case> cases = {
      {folder + "/missing.obj", "No such file or directory"},
      {folder + "/folder.obj", "Is a directory"},
      {Write("empty.obj", ""), "the file is empty"},
      {Write("text.xyz", "these are not the droids\n"), "not a model file"},
      {Write("truncated.stl", stl), "a truncated binary STL: its header counts 50000000 triangles"},
      {"/dev/zero", "a device, not a model file"},
      {Write("scene.wrl", "#VRML V2.0 utf8\nShape {}\n"), "a VRML file"},
      {Write("cloud.ply",
             "ply\nformat ascii 1.0\nelement vertex 2\nproperty float x\nproperty float y\nproperty float z\n"
             "end_header\n0 0 0\n1 0 0\n"),
       "only points and lines"},
      {Write("nan.obj", "v 0 0 0\nv nan 5 5\nv 0 1 0\nf 1 2 3\n"), "not a finite number"},
      {Write("infinite.obj", "v 0 0 0\nv 1e39 5 5\nv 0 1 0\nf 1 2 3\n"), "not a finite number"},
      {Write("points.obj", "v 0 0 0\nv 1 0 0\np 1\nl 1 2\n"), "only points and lines"},
      {Write("degenerate.obj", "v 0 0 0\nv 1 0 0\nv 2 0 0\nf 1 2 3\nf 1 1 2\n"), "degenerate"},
  };
#if !defined(__SANITIZE_ADDRESS__)
  // A header that promises billions of faces: the reader's allocation fails
  // within the program's address-space limit. AddressSanitizer's allocator
  // ends a program on such a failure, so plain builds only.
  cases.push_back(Case{Write("huge.ply",
                             "ply\nformat ascii 1.0\nelement vertex 3\nproperty float x\nproperty float y\n"
                             "property float z\nelement face 4000000000\nproperty list uchar int vertex_indices\n"
                             "end_header\n0 0 0\n1 0 0\n0 1 0\n3 0 1 2\n"),
                       ""});
#endif
  {
    // Every corner its own vertex, one of them not a number.
    std::string ply =
        "ply\nformat binary_little_endian 1.0\nelement vertex 6\nproperty float x\nproperty float y\n"
        "property float z\nelement face 2\nproperty list uchar int vertex_indices\nend_header\n";
    const float nan = std::nanf("");
    const float vertices[18] = {0, 0, 0, 1, 0, 0, 0, 1, 0, nan, 0, 0, 1, 0, 0, 0, 1, 0};
    ply.append(reinterpret_cast<const char*>(vertices), sizeof vertices);
    for (int32_t face = 0; face < 2; ++face) {
      ply += '\3';
      for (int32_t k = 0; k < 3; ++k) {
        const int32_t index = 3 * face + k;
        ply.append(reinterpret_cast<const char*>(&index), 4);
      }
    }
    cases.push_back(Case{Write("nan.ply", ply), "not a finite number"});
  }
  const std::string fifo = folder + "/pipe.obj";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  cases.push_back(Case{fifo, "a pipe, not a model file"});
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::set<std::string> before = Listing();
    Outcome outcome = Run({c.path, "-o", folder + "/out.png", "--true-colour", folder + "/tc.png"});
    EXPECT_EQ(outcome.code, 1);
    const std::string prefix = "qvx-render: " + c.path + ": ";
    EXPECT_EQ(outcome.err.rfind(prefix, 0), 0u) << outcome.err;
    EXPECT_NE(outcome.err.find(c.reason), std::string::npos) << outcome.err;
    EXPECT_EQ(std::count(outcome.err.begin(), outcome.err.end(), '\n'), 1) << outcome.err;
    EXPECT_EQ(Listing(), before);
  }
}

TEST_F(RenderProgramTest, BadUsageExitsTwoBeforeReadingAnything) {
  const std::string model = Write("cube.obj", kCube);
  for (const std::vector<std::string>& arguments :
       std::vector<std::vector<std::string>>{{model, "--size", "5000x10", "-o", folder + "/out.png"},
                                             {model, "--mode", "cartoon", "-o", folder + "/out.png"},
                                             {"-o", folder + "/out.png"},
                                             {model, "--bogus", "-o", folder + "/out.png"}}) {
    Outcome outcome = Run(arguments);
    EXPECT_EQ(outcome.code, 2) << outcome.err;
    EXPECT_EQ(outcome.err.rfind("qvx-render: ", 0), 0u) << outcome.err;
    EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj"}));
  }
  Outcome help = Run({"--help"});
  EXPECT_EQ(help.code, 0);
  EXPECT_NE(help.out.find("Usage: qvx-render MODEL"), std::string::npos);
}

TEST_F(RenderProgramTest, EveryOutputHasItsFormatAndTheyAgree) {
  const std::string model = Write("cube.obj", kCube);
  Outcome outcome =
      Run({model, "--size", "48x32", "--mode", "phong", "-o", folder + "/shown.png", "--preview",
           folder + "/preview.png", "--true-colour", folder + "/colour.png", "--depth", folder + "/depth.png"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  EXPECT_EQ(outcome.err, "");  // not a terminal: no progress line
  EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj", "shown.png", "preview.png", "colour.png", "depth.png"}));

  const platform::WindowPicture shown = ReadIndexed(folder + "/shown.png");
  const platform::WindowPicture preview = ReadIndexed(folder + "/preview.png");
  ASSERT_EQ(shown.width, 48);
  ASSERT_EQ(shown.height, 32);
  // The preview is drawn through the grey ramp; the restored picture through
  // the counted colours, only the 240 of them.
  EXPECT_EQ(preview.palette[77].peRed, 77);
  EXPECT_EQ(preview.palette[77].peBlue, 77);
  for (uint8_t index : shown.indices) EXPECT_LT(index, 240);

  png_image colour{}, depth{};
  colour.version = depth.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&colour, (folder + "/colour.png").c_str()));
  ASSERT_TRUE(png_image_begin_read_from_file(&depth, (folder + "/depth.png").c_str()));
  EXPECT_EQ(colour.format, PNG_FORMAT_RGB);
  EXPECT_TRUE(depth.format & PNG_FORMAT_FLAG_LINEAR);  // 16-bit
  colour.format = PNG_FORMAT_RGB;
  depth.format = PNG_FORMAT_LINEAR_Y;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(colour));
  std::vector<uint16_t> grey(48 * 32);
  ASSERT_TRUE(png_image_finish_read(&colour, nullptr, rgb.data(), 0, nullptr));
  ASSERT_TRUE(png_image_finish_read(&depth, nullptr, grey.data(), 0, nullptr));
  // The cube's pixels: lit (never black), with a depth, in all three.
  int drawn = 0;
  for (int i = 0; i < 48 * 32; ++i) {
    const bool lit = rgb[3 * i] != 0 || rgb[3 * i + 1] != 0 || rgb[3 * i + 2] != 0;
    EXPECT_EQ(lit, grey[i] != 0) << i;
    EXPECT_EQ(lit, preview.indices[i] != 0) << i;
    drawn += lit;
  }
  EXPECT_GT(drawn, 48 * 32 / 5);
}

TEST_F(RenderProgramTest, StandardOutputTakesThePicture) {
  const std::string model = Write("cube.obj", kCube);
  Outcome outcome = Run({model, "--size", "20x10", "--mode", "flat", "-o", "-"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  ASSERT_GT(outcome.out.size(), 8u);
  EXPECT_EQ(outcome.out.substr(1, 3), "PNG");
  const std::string path = Write("from-stdout.png", outcome.out);
  const platform::WindowPicture picture = ReadIndexed(path);
  EXPECT_EQ(picture.width, 20);
  EXPECT_EQ(picture.height, 10);
}

// A sphere of quads and triangles, 16 around and 8 from pole to pole.
std::string SphereObj() {
  std::string text;
  for (int ring = 1; ring < 8; ++ring)
    for (int step = 0; step < 16; ++step) {
      const double polar = ring * M_PI / 8, around = step * M_PI / 8;
      text += "v " + std::to_string(std::sin(polar) * std::cos(around)) + " " +
              std::to_string(std::sin(polar) * std::sin(around)) + " " + std::to_string(std::cos(polar)) + "\n";
    }
  text += "v 0 0 1\nv 0 0 -1\n";  // 113 and 114
  auto at = [](int ring, int step) { return std::to_string(1 + (ring - 1) * 16 + step % 16); };
  for (int step = 0; step < 16; ++step) {
    text += "f 113 " + at(1, step) + " " + at(1, step + 1) + "\n";
    text += "f 114 " + at(7, step + 1) + " " + at(7, step) + "\n";
    for (int ring = 1; ring < 7; ++ring)
      text += "f " + at(ring, step) + " " + at(ring + 1, step) + " " + at(ring + 1, step + 1) + " " +
              at(ring, step + 1) + "\n";
  }
  return text;
}

TEST_F(RenderProgramTest, AllModesGiveTheDesktopAndEachWindow) {
  const std::string model = Write("sphere.obj", SphereObj());
  Outcome outcome =
      Run({model, "--mode", "all", "--size", "64x64", "-o", folder + "/desk.png", "--preview", folder + "/p.png"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  std::set<std::string> expected{"sphere.obj", "desk.png"};
  for (const char* mode : {"wire", "hidden-line", "non-shading", "flat", "gouraud", "phong"}) {
    expected.insert(std::string("desk-") + mode + ".png");
    expected.insert(std::string("p-") + mode + ".png");
  }
  EXPECT_EQ(Listing(), expected);
  platform::ScreenPicture desktop;
  std::string error;
  ASSERT_TRUE(host::ReadScreenPng(folder + "/desk.png", &desktop, &error)) << error;
  EXPECT_EQ(desktop.width, 1024);
  EXPECT_EQ(desktop.height, 768);
  // Each window differs from the next: six modes, not one six times.
  std::set<std::string> pictures;
  for (const char* mode : {"wire", "hidden-line", "non-shading", "flat", "gouraud", "phong"}) {
    const std::vector<uint8_t> indices = ReadIndexed(folder + "/desk-" + mode + ".png").indices;
    pictures.insert(std::string(indices.begin(), indices.end()));
  }
  EXPECT_EQ(pictures.size(), 6u);
}

TEST_F(RenderProgramTest, A2048RowViewIsDrawnToItsLastRows) {
  // A slab standing up, seen from close by: the field of view across the
  // View's 16 columns is the demos', so down its 2048 rows it is nearly a
  // half turn, and the slab spans most of the height.
  const std::string model = Write("slab.obj", "v -1 0 -20\nv 1 0 -20\nv 1 0 20\nv -1 0 20\nf 1 2 3 4\n");
  Outcome outcome = Run({model, "--up", "z", "--eye", "0,-0.55,0", "--look-at", "0,0,0", "--size", "16x2048", "--mode",
                         "flat", "--two-sided", "--true-colour", folder + "/tall.png"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + "/tall.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  int first = -1, last = -1;
  for (int y = 0; y < 2048; ++y) {
    const uint8_t* centre = &rgb[(static_cast<size_t>(y) * 16 + 8) * 3];
    if (centre[0] || centre[1] || centre[2]) {
      if (first < 0) first = y;
      last = y;
    }
  }
  EXPECT_GT(first, 0);
  EXPECT_LT(first, 300);
  EXPECT_GT(last, 1800);  // far below the 1024 rows of a Device's own edge table
  EXPECT_LT(last, 2047);
}

TEST_F(RenderProgramTest, AMillionTrianglesRenderAndTheirMemoryIsReported) {
  const std::string model = Write("million.ply", qvx_test::MillionTrianglePly());
  Outcome outcome = Run({model, "--up", "z", "--view", "top", "--size", "256x256", "--mode", "gouraud", "--true-colour",
                         folder + "/million.png"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  RecordProperty("max_resident_kb", std::to_string(outcome.maxResidentKb));
  std::printf("a million triangles, Gouraud at 256 x 256: %ld MB resident at most\n", outcome.maxResidentKb / 1024);
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + "/million.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  size_t lit = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] != 0;
  EXPECT_GT(lit, 256u * 256u / 4);
}

// Lit pixels of a 24-bit PNG.
size_t LitPixels(const std::string& path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return 0;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr)) return 0;
  size_t lit = 0;
  for (size_t i = 0; i < rgb.size(); i += 3) lit += rgb[i] != 0 || rgb[i + 1] != 0 || rgb[i + 2] != 0;
  return lit;
}

// Every finite model draws, however far from 1 its coordinates; an eye
// that could see nothing is refused with the reason.
TEST_F(RenderProgramTest, FarHugeAndTinyCoordinatesDrawOrAreRefused) {
  auto scaled = [](const char* size) {
    std::string text;
    for (int i = 0; i < 8; ++i)
      text += std::string("v ") + ((i & 1) ? "" : "-") + size + " " + ((i & 2) ? "" : "-") + size + " " +
              ((i & 4) ? "" : "-") + size + "\n";
    return text + "f 1 3 4 2\nf 5 6 8 7\nf 1 2 6 5\nf 2 4 8 6\nf 4 3 7 8\nf 3 1 5 7\n";
  };
  const struct {
    const char* name;
    std::string model;
    std::vector<std::string> extra;
  } drawn[] = {{"1e30", scaled("1e30"), {}},
               {"1e-38", scaled("1e-38"), {}},
               {"3e38", scaled("3e38"), {}},
               {"twist", kCube, {"--twist", "1e300"}}};
  for (const auto& c : drawn) {
    SCOPED_TRACE(c.name);
    std::vector<std::string> arguments{Write("cube.obj", c.model), "--size", "64x64", "--true-colour",
                                       folder + "/out.png"};
    arguments.insert(arguments.end(), c.extra.begin(), c.extra.end());
    Outcome outcome = Run(arguments);
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    // The cube fills about a third of the View, every face seen lit.
    EXPECT_GT(LitPixels(folder + "/out.png"), 64u * 64u / 5);
  }
  const std::string cube = Write("cube.obj", kCube);
  Outcome far = Run({cube, "--eye", "1e38,1e38,1e38", "-o", folder + "/far.png"});
  EXPECT_EQ(far.code, 1);
  EXPECT_NE(far.err.find("the eye is more than a million times the model's size away"), std::string::npos) << far.err;
  Outcome camera = Run({cube, "--camera", "first", "-o", folder + "/camera.png"});
  EXPECT_EQ(camera.code, 1);
  EXPECT_NE(camera.err.find("the file has no camera"), std::string::npos) << camera.err;
  EXPECT_EQ(Listing(), (std::set<std::string>{"cube.obj", "out.png"}));  // neither refusal wrote its picture
}

// A camera of the file, turned a quarter about its line of sight: the
// file's -x shows up. The quad's red-leaning triangle (over its left half,
// the one holding the corner x 0, y 1) then lies to the upper right.
TEST_F(RenderProgramTest, TheFilesCameraShowsItsUpUp) {
  std::string gltf = qvx::model_test::TexturedQuadGltf(
      qvx::model_test::BmpRow({{255, 0, 0}, {255, 0, 0}, {0, 0, 255}, {0, 0, 255}}), 0, 1, true);
  const std::string place = "\"translation\":[0.5,0.5,5]";
  gltf.insert(gltf.find(place) + place.size(), ",\"rotation\":[0,0,0.70710678,0.70710678]");
  const std::string model = Write("turned.gltf", gltf);
  Outcome outcome = Run({model, "--camera", "cam", "--size", "64x64", "--true-colour", folder + "/turned.png"});
  ASSERT_EQ(outcome.code, 0) << outcome.err;
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  ASSERT_TRUE(png_image_begin_read_from_file(&image, (folder + "/turned.png").c_str()));
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  ASSERT_TRUE(png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr));
  auto red = [&](int x, int y) { return static_cast<int>(rgb[(static_cast<size_t>(y) * 64 + x) * 3]); };
  auto blue = [&](int x, int y) { return static_cast<int>(rgb[(static_cast<size_t>(y) * 64 + x) * 3 + 2]); };
  // Upper right and lower left of the centre, inside the quad.
  EXPECT_GT(red(35, 28) - blue(35, 28), red(28, 35) - blue(28, 35));
  Outcome missing = Run({model, "--camera", "other", "-o", folder + "/x.png"});
  EXPECT_EQ(missing.code, 1);
  EXPECT_NE(missing.err.find("no camera named 'other' (it has 'cam')"), std::string::npos) << missing.err;
}

// Three of Debian's test models in each mode, small; the restored picture as
// it shows, index for index.
TEST_F(RenderProgramTest, TestModelsInEachModeMatchTheirGoldens) {
  struct stat status;
  if (stat(kTestModels.c_str(), &status) != 0) GTEST_SKIP() << "assimp-testmodels is not installed";
  const struct {
    const char* name;
    const char* file;
    std::vector<std::string> extra;
  } models[] = {
      {"wuson", "/PLY/Wuson.ply", {"--view", "right"}},
      {"teapots", "/Collada/teapots.DAE", {}},
      {"duck", "/Collada/duck.dae", {"--view", "front"}},
  };
  for (const auto& m : models) {
    for (const char* mode : {"wire", "hidden-line", "non-shading", "flat", "gouraud", "phong"}) {
      SCOPED_TRACE(std::string(m.name) + " " + mode);
      const std::string out = folder + "/" + m.name + "-" + mode + ".png";
      std::vector<std::string> arguments{kTestModels + m.file, "--size", "64x64", "--mode", mode, "-o", out};
      arguments.insert(arguments.end(), m.extra.begin(), m.extra.end());
      Outcome outcome = Run(arguments);
      ASSERT_EQ(outcome.code, 0) << outcome.err;
      EXPECT_TRUE(MatchesGolden(std::string("render_") + m.name + "_" + mode, ReadIndexed(out)));
    }
  }
  // The file's own colours: vertex colours, and a texture beside the model.
  const struct {
    const char* name;
    const char* file;
  } colored[] = {{"vertex_cube", "/OBJ/cube_with_vertexcolors.obj"},
                 {"textured_box", "/glTF2/BoxTextured-glTF/BoxTextured.gltf"}};
  for (const auto& m : colored) {
    SCOPED_TRACE(m.name);
    const std::string out = folder + "/" + m.name + ".png";
    Outcome outcome = Run({kTestModels + m.file, "--size", "64x64", "-o", out});
    ASSERT_EQ(outcome.code, 0) << outcome.err;
    EXPECT_TRUE(MatchesGolden(std::string("render_") + m.name + "_phong", ReadIndexed(out)));
  }
}

}  // namespace
