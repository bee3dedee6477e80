// Names of the files the host writes: numbered captures that never overwrite,
// window pictures named after their windows, and the folders they go into.
#pragma once

#include <cstdint>
#include <string>

namespace host {

// The number for the next "<prefix>NNNN<suffix>" in `folder`: one more than
// the highest already there (1 when there is none or the folder is missing).
// Names that do not match the pattern exactly are ignored.
uint64_t NextCaptureNumber(const std::string& folder, const std::string& prefix, const std::string& suffix);

// "<folder>/<prefix><number, at least `digits` digits><suffix>".
std::string CapturePath(const std::string& folder, const std::string& prefix, uint64_t number, int digits,
                        const std::string& suffix);

// A window title as a file name: letters, digits, '-' and '.' kept, every
// other run of characters one '_', no leading or trailing '_' or '.';
// "window" for a title with nothing left.
std::string SanitiseTitle(const std::string& title);

// "<index, two digits>-<sanitised title>.png"; index counts from 1.
std::string WindowFileName(int index, const std::string& title);

// Makes the folder if it does not exist (its parent must). False with the
// reason when it cannot be made or is not a writable folder.
bool EnsureFolder(const std::string& folder, std::string* error);

}  // namespace host
