// The model formats the loader reads: what --list-formats prints, and which
// files of a folder are taken as models.
#pragma once

#include <string>
#include <vector>

namespace qvx::model {

struct ModelFormat {
  std::string name;                     // the reader's own name for it
  std::vector<std::string> extensions;  // lower case, without the dot
};

// Every format, in the reader's order.
std::vector<ModelFormat> ModelFormats();

// Whether a file named so (its extension, any case) is in a format the
// loader reads.
bool HasModelExtension(const std::string& fileName);

}  // namespace qvx::model
