// Many models in one run: files and folders given on the command line, each
// model's picture written under --output-dir and named after it, several
// models drawn at once (--jobs), a failing model reported in its own line
// while the others go on, every N-th model taken for one shard of a
// collection split across machines (--shard K/N), and a contact sheet.
#pragma once

#include <string>
#include <vector>

#include "apps/qvx_render/progress.h"
#include "apps/qvx_render/render_options.h"
#include "platform/types.h"

namespace qvx::render_app {

struct CollectionEntry {
  std::string path;    // the model file
  std::string name;    // its name on the sheet: the path below the folder given, or the file's name
  std::string output;  // its picture: under the output folder, named after it, .png
  std::string error;   // the input is neither a file nor a folder that can be read
};

// The inputs in order, a folder's model files (by extension, below it, in
// the order of their paths) in its place. Outputs keep a folder's subfolders
// and take the model's name without its extension; models whose outputs
// would meet keep their extension in the name (box-obj.png, box-stl.png).
// Only reads folders.
std::vector<CollectionEntry> PlanCollection(const std::vector<std::string>& inputs, const std::string& outputDir);

// The K-th of every N entries (K in 1..N): the shards of one plan share no
// entry and together hold all.
std::vector<CollectionEntry> ShardOf(const std::vector<CollectionEntry>& entries, int index, int count);

struct CollectionRun {
  // Makes the program's resources known for an instance (the host's
  // registerResources); called on each drawing thread's own System.
  void (*registerResources)(platform::HINSTANCE instance) = nullptr;
  int messageFd = 2;             // where the lines go ("qvx-render: FILE: reason")
  Progress* progress = nullptr;  // "N of M models"
};

// Draws and writes every entry of the options' plan (after its shard), then
// the sheet. 0 when every model was drawn and written, 1 when any was not.
// SIGINT or SIGTERM, with the host's interrupt handlers installed
// (host/interrupt.h): the models under way are finished, no further one is
// begun, and then every picture of the run and every folder it made (while
// empty) is removed and the process ends by the signal; no line but the
// handlers' note is said from then on.
int RunCollection(const RenderOptions& options, const CollectionRun& run);

}  // namespace qvx::render_app
