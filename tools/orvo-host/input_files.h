// The files a batch decodes, from the files and folders on the command line.
#pragma once

#include <string>
#include <vector>

namespace orvo_host {

struct InputFile {
  std::string path;    // as the user named it: the argument, or below a folder argument
  std::string error;   // a folder that could not be searched; not decoded, reported as failed
  std::string output;  // the PNG, once assigned (output_paths.h)
  std::string note;    // why the PNG has an unusual name, or ""
};

struct Inputs {
  std::vector<InputFile> files;
  // The folders the outputs keep their paths below: each folder argument,
  // and the folder of each file argument that exists.
  std::vector<std::string> roots;
  // Files that more than one argument named; each is decoded once.
  std::vector<std::string> repeated;
};

// A file argument is taken whatever its name; a folder argument is searched
// with its sub-folders for *.svg and *.svgz (any case), in name order, not
// following links to folders. A sub-folder that cannot be opened becomes an
// entry with its error, so that the batch goes on and says so.
Inputs collectInputs(const std::vector<std::string>& arguments);

}  // namespace orvo_host
