// The model a run draws, read by the isolated reader: from a file, or from
// standard input ("-" or /dev/stdin) read into memory first. Returns the
// reader's result; a reason never names the file (the caller does).
#pragma once

#include <string>

#include "model/isolated_reader.h"

namespace qvx::render_app {

// True for the names that mean standard input.
bool IsStandardInput(const std::string& path);

// `format` is the extension that picks the file reader ("obj", "ply", ...)
// for standard input; "" lets the reader tell it from the content. A file's
// name says its format. `watch` is shown the reader's progress (a file's;
// standard input is read whole first).
model::ReadResult ReadInputModel(const std::string& path, const std::string& format, const model::LoadOptions& options,
                                 model::Model* model, const model::ReaderWatch& watch = {});

}  // namespace qvx::render_app
