/*
 * Turns Assimp's importer descriptions into format names with cleaned extensions, and checks file
 * names against the set of those extensions. The set is built from ModelFormats at the first check
 * and then kept, while each direct ModelFormats call makes an Importer and reads them anew. Stored
 * and looked-up extensions both go through Lower, so case never matters.
 */
#include "model/formats.h"

#include <assimp/importerdesc.h>

#include <algorithm>
#include <assimp/Importer.hpp>
#include <cctype>
#include <set>
#include <sstream>

namespace qvx::model {
namespace {

std::string Lower(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::tolower(c); });
  return text;
}

// Every extension, read once.
const std::set<std::string>& Extensions() {
  static const std::set<std::string> extensions = [] {
    std::set<std::string> all;
    for (const ModelFormat& format : ModelFormats()) all.insert(format.extensions.begin(), format.extensions.end());
    return all;
  }();
  return extensions;
}

}  // namespace

std::vector<ModelFormat> ModelFormats() {
  Assimp::Importer importer;
  std::vector<ModelFormat> formats;
  for (size_t i = 0; i < importer.GetImporterCount(); ++i) {
    const aiImporterDesc* description = importer.GetImporterInfo(i);
    if (description == nullptr) continue;
    ModelFormat format;
    format.name = description->mName != nullptr ? description->mName : "";
    std::istringstream words(description->mFileExtensions != nullptr ? description->mFileExtensions : "");
    for (std::string word; words >> word;) {
      // The star must go before the dot: *.OBJ becomes .OBJ, then OBJ, and is stored as obj.
      if (!word.empty() && word[0] == '*') word.erase(0, 1);
      if (!word.empty() && word[0] == '.') word.erase(0, 1);
      if (!word.empty()) format.extensions.push_back(Lower(word));
    }
    if (!format.extensions.empty()) formats.push_back(std::move(format));
  }
  return formats;
}

bool HasModelExtension(const std::string& fileName) {
  const size_t slash = fileName.find_last_of('/');
  const size_t dot = fileName.find_last_of('.');
  // A dot before the last slash is a folder's: parts.v2/readme has no extension, while
  // a/scan.old.PLY is looked up as ply.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return false;
  return Extensions().count(Lower(fileName.substr(dot + 1))) != 0;
}

}  // namespace qvx::model
