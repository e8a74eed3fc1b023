// Where each decoded file's PNG goes.
#pragma once

#include <string>

#include "input_files.h"

namespace orvo_host {

// Each file's PNG goes to `outDir` with the file's path below the deepest
// folder that all roots share, and its extension replaced by ".png":
// a/icon.svg and b/icon.svg become OUT/a/icon.png and OUT/b/icon.png; the
// files of one folder argument keep their paths inside it.
//
// Two files can still claim one name (icon.svg and icon.svgz). The later one
// then keeps its whole name (icon.svgz.png), or gets a number after that,
// and its note says which file holds the usual name. No file replaces
// another's PNG.
void assignOutputs(Inputs& inputs, const std::string& outDir);

// Creates `outDir` when it is missing and makes sure a file can be written
// in it (by writing and removing one), before any decode; false, with
// `error` set, when not.
bool prepareOutputFolder(const std::string& outDir, std::string& error);

}  // namespace orvo_host
