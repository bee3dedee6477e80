// The compiled half of the Python package qvx (python/qvx/__init__.py is the
// other): models loaded through the model library, drawn as qvx-render draws
// them, and handed to Python as numpy arrays.
//
// Options come in as qvx-render's own command-line words, made by the Python
// half from keyword arguments, and are read by qvx-render's own parser: the
// same names, limits and reasons, and the same pictures.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "apps/qvx_render/collection.h"
#include "apps/qvx_render/render_job.h"
#include "apps/qvx_render/render_options.h"
#include "model/arrays.h"
#include "model/isolated_reader.h"
#include "model/model.h"
#include "model/picture.h"
#include "platform/system.h"

namespace py = pybind11;

namespace {

using qvx::render_app::ParseOutcome;
using qvx::render_app::RenderOptions;

// Raised for a model that cannot be read or drawn, with the reason qvx-render gives.
struct ModelError : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// qvx-render's words for the options; ValueError with the parser's reason.
// Every picture is asked for, under names that are never written to: the
// pictures stay in memory.
// (The wire frame keeps no depths, so its depth is not asked for.)
RenderOptions ParseOptions(const std::vector<std::string>& words) {
  // These pointers borrow the characters held in `words`, so `words` must stay alive and unchanged
  // until the parser has returned. The list has no closing null pointer; the parser is told its
  // length by the count alone.
  std::vector<const char*> argv{"qvx-render"};
  for (const std::string& word : words) argv.push_back(word.c_str());
  for (const char* output : {"-o", "shown.png", "--preview", "preview.png", "--true-colour", "colour.png", "--quiet"})
    argv.push_back(output);
  qvx::render_app::ParseResult parsed = qvx::render_app::ParseRenderOptions(static_cast<int>(argv.size()), argv.data());
  if (parsed.outcome == ParseOutcome::Error) throw py::value_error(parsed.error);
  if (parsed.outcome != ParseOutcome::Run) throw py::value_error("--help and --version are not options of a render");
  // The depth name is set on the parsed result and not added as a word, because the choice needs
  // the mode, which is known only after parsing. With allModes set a depth is asked for even when
  // `mode` itself is the wire frame.
  if (parsed.options.mode != qvx::kWireFrameMode || parsed.options.allModes) parsed.options.depth = "depth.png";
  return parsed.options;
}

using qvx::render_app::LoadOptionsOf;

// A loaded model as Python holds it. Copies share one mesh. The name is also put first among the
// words when Render parses its options, and it opens the message of a ModelError.
struct Model {
  std::shared_ptr<qvx::model::Model> mesh;
  std::string name;  // the file's name, or "<bytes>" / "<arrays>"
};

// A file read as qvx-render reads it: by the isolated reader, in a process
// of its own with limits on its time and memory, so that a file that crashes
// or hangs the file reader costs a ModelError, not the Python process.
// `isolated` false reads it in this process (LoadModel).
Model LoadFile(const std::string& path, const std::vector<std::string>& words, bool isolated) {
  // The path goes in front as the input word, so callers pass only the options in `words`.
  std::vector<std::string> all{path};
  all.insert(all.end(), words.begin(), words.end());
  const RenderOptions options = ParseOptions(all);
  // The mesh starts empty and the reader fills it in place. If reading fails, the throw below
  // drops `result`, so Python never receives a half-filled model.
  Model result{std::make_shared<qvx::model::Model>(), path};
  std::string error;
  bool loaded;
  {
    // Other Python threads may run while the file is read. Nothing in this block may touch a
    // Python object; it works on the C++ strings, the options and the mesh only. The braces end
    // the release, so the GIL is held again before the throw and the return.
    py::gil_scoped_release released;
    if (isolated) {
      const qvx::model::ReadResult read =
          qvx::model::ReadModelIsolated(path, LoadOptionsOf(options), qvx::model::ReaderLimits{}, result.mesh.get());
      loaded = read.Loaded();
      error = read.reason;
    } else {
      loaded = qvx::model::LoadModel(path, LoadOptionsOf(options), result.mesh.get(), &error);
    }
  }
  if (!loaded) throw ModelError(path + ": " + error);
  return result;
}

// The counterpart of LoadFile for data already in memory. With no path to give, "-" takes the
// input word's place in front of the options and `format` is handed to the reader separately. Both
// branches fill the same mesh and report through `loaded` and `error`, as in LoadFile.
Model LoadBytes(const py::bytes& data, const std::string& format, const std::vector<std::string>& words,
                bool isolated) {
  std::vector<std::string> all{"-"};
  all.insert(all.end(), words.begin(), words.end());
  const RenderOptions options = ParseOptions(all);
  const std::string bytes = data;  // a copy the GIL need not guard
  Model result{std::make_shared<qvx::model::Model>(), "<bytes>"};
  std::string error;
  bool loaded;
  {
    py::gil_scoped_release released;
    if (isolated) {
      const qvx::model::ReadResult read = qvx::model::ReadModelIsolatedFromMemory(
          bytes.data(), bytes.size(), format, LoadOptionsOf(options), qvx::model::ReaderLimits{}, result.mesh.get());
      loaded = read.Loaded();
      error = read.reason;
    } else {
      loaded = qvx::model::LoadModelFromMemory(bytes.data(), bytes.size(), format, LoadOptionsOf(options),
                                               result.mesh.get(), &error);
    }
  }
  if (!loaded) throw ModelError(result.name + ": " + error);
  return result;
}

using DoubleArray = py::array_t<double, py::array::c_style | py::array::forcecast>;
using IndexArray = py::array_t<int64_t, py::array::c_style | py::array::forcecast>;

// The arrays' shapes are the Python half's to check; here they are only
// held to what the library reads of them.
Model LoadArrays(const DoubleArray& positions, const IndexArray& counts, const IndexArray& indices,
                 const std::optional<DoubleArray>& normals, const std::optional<DoubleArray>& colors,
                 const std::vector<std::string>& words) {
  std::vector<std::string> all{"<arrays>"};
  all.insert(all.end(), words.begin(), words.end());
  const RenderOptions options = ParseOptions(all);
  // Counts whole vertices from the total number of values: a 4 x 3 array has 12 values, so 4
  // vertices. The number means something only once the next check has passed, since a flat array
  // of 12 would also give 4.
  const auto vertexCount = static_cast<size_t>(positions.size() / 3);
  // The dimension count is tested first, because asking a one-dimensional array for shape(1) would
  // itself raise an error.
  if (positions.ndim() != 2 || positions.shape(1) != 3) throw py::value_error("vertices: an N x 3 array is needed");
  // An absent array is skipped. For a present one only the total is compared, so with 4 vertices
  // both a 4 x 3 array and a flat one of 12 values pass.
  for (const auto* per : {&normals, &colors})
    if (*per && static_cast<size_t>((*per)->size()) != 3 * vertexCount)
      throw py::value_error("normals and colours: three values a vertex are needed");
  // MeshArrays gets bare pointers into the numpy buffers, so the array arguments must outlive the
  // load call below. The c_style and forcecast flags of the parameter types make pybind11 deliver
  // contiguous, row-ordered doubles and 64-bit integers, converting first if needed, which is what
  // lets data() be read as one flat run.
  qvx::model::MeshArrays mesh;
  mesh.positions = positions.data();
  mesh.vertexCount = vertexCount;
  mesh.cornerCounts = counts.data();
  // One count stands for one polygon: counts {3, 4} with seven indices give polygonCount 2 and
  // indexCount 7.
  mesh.polygonCount = static_cast<size_t>(counts.size());
  mesh.indices = indices.data();
  mesh.indexCount = static_cast<size_t>(indices.size());
  // A null pointer tells the library that the optional array was not given.
  mesh.normals = normals ? normals->data() : nullptr;
  mesh.colors = colors ? colors->data() : nullptr;
  Model result{std::make_shared<qvx::model::Model>(), "<arrays>"};
  std::string error;
  bool loaded;
  {
    py::gil_scoped_release released;
    loaded = qvx::model::LoadModelFromArrays(mesh, LoadOptionsOf(options), result.mesh.get(), &error);
  }
  if (!loaded) throw ModelError(result.name + ": " + error);
  return result;
}

// --- Pictures ------------------------------------------------------------------

// One View's pictures as qvx-render keeps them, for saving byte for byte
// as qvx-render writes them, and as arrays.
struct Picture {
  // Each picture in here has its own "has" flag; go through Which, which tests the flag before
  // handing the picture out.
  qvx::render_app::WindowPictures pictures;
  std::vector<float> depthValues;
  float clearDepth = 0.0f;
  bool stopped = false;
};

// Gives a new height x width x 3 array from either picture format. Indexed pixels are looked up in
// the palette; other pictures are taken to hold three bytes a pixel already, with no padding
// between rows, and are copied whole.
py::array_t<uint8_t> Rgb(const qvx::model::Picture& picture) {
  // Rows come first, as numpy expects: a picture 640 wide and 480 high becomes (480, 640, 3).
  py::array_t<uint8_t> out({picture.height, picture.width, 3});
  uint8_t* to = out.mutable_data();
  // Both factors are widened before multiplying, so the product is formed in size_t.
  const size_t pixels = static_cast<size_t>(picture.width) * static_cast<size_t>(picture.height);
  if (picture.format == qvx::model::PictureFormat::Indexed) {
    for (size_t i = 0; i < pixels; ++i) {
      // Pixel i fills bytes 3i to 3i + 2, so pixel 2 lands in bytes 6, 7 and 8.
      const platform::PALETTEENTRY& entry = picture.palette[picture.bytes[i]];
      to[3 * i] = entry.peRed;
      to[3 * i + 1] = entry.peGreen;
      to[3 * i + 2] = entry.peBlue;
    }
  } else {
    std::memcpy(to, picture.bytes.data(), pixels * 3);
  }
  return out;
}

// Keeps the palette form instead of expanding it as Rgb does: the caller gets (indices, palette),
// and palette[indices] in numpy yields the colours.
py::tuple Indexed(const qvx::model::Picture& picture) {
  py::array_t<uint8_t> indices({picture.height, picture.width});
  std::memcpy(indices.mutable_data(), picture.bytes.data(), picture.bytes.size());
  py::array_t<uint8_t> palette({256, 3});
  uint8_t* to = palette.mutable_data();
  // All 256 rows are written, since a new numpy array starts with undefined contents.
  for (int i = 0; i < 256; ++i) {
    to[3 * i] = picture.palette[i].peRed;
    to[3 * i + 1] = picture.palette[i].peGreen;
    to[3 * i + 2] = picture.palette[i].peBlue;
  }
  return py::make_tuple(indices, palette);
}

// Returns a reference into `picture`, valid only as long as that Picture lives. A name that is
// unknown and a picture this render did not make end in the same ValueError.
const qvx::model::Picture& Which(const Picture& picture, const std::string& which) {
  const qvx::render_app::WindowPictures& p = picture.pictures;
  if (which == "shown" && p.hasShown) return p.shown;
  if (which == "preview" && p.hasPreview) return p.preview;
  if (which == "true_colour" && p.hasColour) return p.colour;
  if (which == "depth" && p.hasDepth) return p.depth;
  throw py::value_error("no picture '" + which + "': shown, preview, true_colour or depth");
}

void Save(const Picture& picture, const std::string& path, const std::string& which) {
  // Chosen before the GIL is released, so a wrong name is reported before any file is touched.
  const qvx::model::Picture& chosen = Which(picture, which);
  std::string error;
  bool written;
  {
    py::gil_scoped_release released;
    written = qvx::model::WritePng(path, chosen, &error);
  }
  // A failed write is a plain ValueError, not a ModelError, as the model is not at fault.
  if (!written) throw py::value_error(path + ": " + error);
}

// --- Drawing -------------------------------------------------------------------

// The job's View drawn on this thread, in a platform System of its own (the
// current System is one a thread), as qvx-render draws it headless.
Picture Render(const Model& model, const std::vector<std::string>& words) {
  if (!model.mesh) throw py::value_error("the model is empty");
  std::vector<std::string> all{model.name};
  all.insert(all.end(), words.begin(), words.end());
  RenderOptions options = ParseOptions(all);
  // Only the first window's pictures are kept below, so a job that draws several has no place in
  // the result.
  if (options.allModes) throw py::value_error("mode 'all' draws a desktop: render one mode at a time");
  if (options.live) throw py::value_error("live is not an option of a render");
  Picture result;
  std::string error;
  {
    py::gil_scoped_release released;
    try {
      // The order of these declarations matters: they are destroyed in reverse, so the job goes
      // first and the ScopedSystem ends while the System it points to still exists.
      platform::System system;
      platform::ScopedSystem current(&system);
      qvx::render_app::Progress progress(false);
      qvx::render_app::RenderJob job;
      // The job borrows the options and the mesh. Both live outside this block, the mesh through
      // the caller's Model.
      job.options = &options;
      job.model = model.mesh.get();
      job.progress = &progress;
      // Asks for the raw depths as well, since the depth picture is only a grey image; the `depth`
      // property returns these floats.
      job.keepDepthValues = true;
      const int16_t code = qvx::render_app::RunRenderJob(&job, 1, 0, platform::SW_SHOWNORMAL);
      // Success is judged below by an empty error text alone, so a failing code without a reason
      // must be given one here.
      if (code != 0 && job.error.empty()) job.error = "the picture could not be drawn";
      error = job.error;
      if (error.empty() && !job.windows.empty()) {
        // Moved, not copied, as the job is about to be destroyed.
        result.pictures = std::move(job.windows[0]);
        result.depthValues = std::move(job.depthValues);
        result.clearDepth = job.clearDepth;
        result.stopped = job.stopped;
      } else if (error.empty()) {
        error = "nothing was drawn";
      }
    } catch (const std::bad_alloc&) {
      // Caught here so that running out of memory while drawing reaches Python as a ModelError
      // naming the model; uncaught, pybind11 would turn it into a MemoryError.
      error = "out of memory";
    }
  }
  if (!error.empty()) throw ModelError(model.name + ": " + error);
  return result;
}

}  // namespace

PYBIND11_MODULE(_qvx, module) {
  module.doc() = "The compiled half of qvx: loading, drawing and pictures.";
  // With ValueError as its base, `except ValueError` in Python catches both unreadable models and
  // refused options.
  py::register_exception<ModelError>(module, "ModelError", PyExc_ValueError);

  // No constructor is exposed, so Python gets a Model only from the load functions, which always
  // allocate the mesh. The properties rely on that and use `mesh` without a test. Both classes are
  // bound before the functions that use them, so that pybind11 can show their Python names in the
  // signatures.
  py::class_<Model>(module, "Model")
      .def_property_readonly("polygons", [](const Model& m) { return m.mesh->PolygonCount(); })
      .def_property_readonly("vertices", [](const Model& m) { return m.mesh->positions.size(); })
      .def_property_readonly("name", [](const Model& m) { return m.name; })
      .def_property_readonly("bytes", [](const Model& m) { return m.mesh->Bytes(); })
      .def_property_readonly("smooth", [](const Model& m) { return m.mesh->kind == qvx::kSmoothPolygon; })
      .def_property_readonly("bounds",
                             [](const Model& m) {
                               const qvx::model::Bounds& b = m.mesh->bounds;
                               auto v = [](const qvx::Vector3& p) { return py::make_tuple(p.x, p.y, p.z); };
                               // A fresh dict of copied values is built at each access; changing
                               // it leaves the model as it was.
                               py::dict d;
                               d["min"] = v(b.min);
                               d["max"] = v(b.max);
                               d["centre"] = v(b.centre);
                               d["radius"] = b.radius;
                               return d;
                             })
      .def_property_readonly("notes", [](const Model& m) {
        const qvx::model::LoadNotes& n = m.mesh->notes;
        py::dict d;
        d["points_skipped"] = n.pointsSkipped;
        d["lines_skipped"] = n.linesSkipped;
        d["degenerate_skipped"] = n.degenerateSkipped;
        d["has_textures"] = n.hasTextures;
        d["normals_generated"] = n.normalsGenerated;
        d["meshes"] = n.meshes;
        return d;
      });

  // The picture properties build a new array each time they are read, so a caller that needs one
  // repeatedly should keep it in a variable.
  py::class_<Picture>(module, "Picture")
      .def_property_readonly("mode",
                             [](const Picture& p) { return std::string(qvx::render_app::ModeName(p.pictures.mode)); })
      .def_property_readonly("stopped", [](const Picture& p) { return p.stopped; })
      .def_property_readonly("shown", [](const Picture& p) { return Rgb(Which(p, "shown")); })
      .def_property_readonly("preview", [](const Picture& p) { return Indexed(Which(p, "preview")); })
      .def_property_readonly("true_colour", [](const Picture& p) { return Rgb(Which(p, "true_colour")); })
      .def_property_readonly("depth",
                             [](const Picture& p) {
                               // Only the size is taken from the grey picture, along with the
                               // ValueError when there is none; the values come from depthValues.
                               const qvx::model::Picture& grey = Which(p, "depth");
                               py::array_t<float> out({grey.height, grey.width});
                               std::memcpy(
                                   out.mutable_data(), p.depthValues.data(),
                                   std::min(p.depthValues.size(), static_cast<size_t>(out.size())) * sizeof(float));
                               return out;
                             })
      .def_property_readonly("clear_depth", [](const Picture& p) { return p.clearDepth; })
      .def("save", &Save, py::arg("path"), py::arg("which") = "shown");

  // Each entry is a (path, name, output, error) tuple. Python code reads it by position, so the
  // order must not change, and an entry's error travels in its tuple instead of being raised.
  module.def(
      "plan_collection",
      [](const std::vector<std::string>& inputs, const std::string& outputDir) {
        py::list entries;
        for (const qvx::render_app::CollectionEntry& entry : qvx::render_app::PlanCollection(inputs, outputDir))
          entries.append(py::make_tuple(entry.path, entry.name, entry.output, entry.error));
        return entries;
      },
      py::arg("inputs"), py::arg("output_dir"));
  // Checks options without loading anything: it returns None, or raises the parser's reason. No
  // input word is put in front here, unlike in the load functions, so the list is parsed just as
  // it comes.
  module.def("parse_options", [](const std::vector<std::string>& words) { ParseOptions(words); });
  module.def("load_file", &LoadFile, py::arg("path"), py::arg("words"), py::arg("isolated"));
  module.def("load_bytes", &LoadBytes, py::arg("data"), py::arg("format"), py::arg("words"), py::arg("isolated"));
  module.def("load_arrays", &LoadArrays, py::arg("positions"), py::arg("counts"), py::arg("indices"),
             py::arg("normals"), py::arg("colors"), py::arg("words"));
  module.def("render", &Render, py::arg("model"), py::arg("words"));
}
