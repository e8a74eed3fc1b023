// The files a batch decodes, from the files and folders on the command line.
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace orvo_host {

struct InputFile {
  std::string path;    // as the user named it: the argument, or below a folder argument
  std::string output;  // the PNG, once assigned (output_paths.h)
  std::string note;    // why the PNG has an unusual name, or ""
};

// A folder below a folder argument that could not be listed.
struct UnsearchedFolder {
  std::string path;
  std::string reason;  // "cannot search the folder: " and the system's reason
};

struct Inputs {
  std::vector<InputFile> files;
  std::vector<UnsearchedFolder> unsearched;  // not files: never counted as such
  // Links to folders met in the search and not followed (they could lead
  // back up, or into a tree named elsewhere).
  std::size_t folderLinks = 0;
  // The search stopped early at the caller's word: `files` is what it found.
  bool stopped = false;
  // The folders the outputs keep their paths below: each folder argument,
  // and the folder of each file argument that exists.
  std::vector<std::string> roots;
  // Files that more than one argument named; each is decoded once.
  std::vector<std::string> repeated;
};

// A file argument is taken whatever its name; a folder argument is searched
// with its sub-folders for *.svg and *.svgz (any case), in name order, not
// following links to folders (they are counted). A sub-folder that cannot be
// opened is listed with its error, so that the batch goes on and says so.
// `stop` is asked before each folder is read; when it answers true the
// search ends with what it has.
Inputs collectInputs(const std::vector<std::string>& arguments, const std::function<bool()>& stop);

}  // namespace orvo_host
