#include "input_files.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <set>
#include <system_error>

namespace orvo_host {

namespace fs = std::filesystem;

namespace {

bool isSvgName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".svg" || extension == ".svgz";
}

// One search of the folder arguments: what it found and when to stop.
class FolderSearch {
 public:
  FolderSearch(Inputs& inputs, std::vector<InputFile>& found, const std::function<bool()>& stop)
      : inputs_(inputs), found_(found), stop_(stop) {}

  // Searches `folder` and its sub-folders; adds the SVG files it finds.
  void search(const fs::path& folder) {
    if (inputs_.stopped || (stop_ && stop_())) {
      inputs_.stopped = true;
      return;
    }
    std::error_code error;
    fs::directory_iterator entries(folder, error);
    std::vector<fs::path> files;
    std::vector<fs::path> folders;
    for (; !error && entries != fs::directory_iterator(); entries.increment(error)) {
      const fs::directory_entry& entry = *entries;
      std::error_code ignored;
      // A link to a folder is not followed (it could lead back up); a link
      // to a file is taken, even a dangling one, so that the batch reports it.
      const bool folderEntry = entry.is_directory(ignored);
      const bool link = entry.is_symlink(ignored);
      if (folderEntry && link) ++inputs_.folderLinks;
      else if (folderEntry) folders.push_back(entry.path());
      else if (isSvgName(entry.path())) files.push_back(entry.path());
    }
    if (error) inputs_.unsearched.push_back({folder.string(), "cannot search the folder: " + error.message()});
    std::sort(files.begin(), files.end());
    std::sort(folders.begin(), folders.end());
    for (const auto& file : files) found_.push_back({file.string(), "", ""});
    for (const auto& sub : folders) search(sub);
  }

 private:
  Inputs& inputs_;
  std::vector<InputFile>& found_;
  const std::function<bool()>& stop_;
};

std::string identity(const std::string& path) {
  std::error_code error;
  return fs::absolute(path, error).lexically_normal().string();
}

}  // namespace

Inputs collectInputs(const std::vector<std::string>& arguments, const std::function<bool()>& stop) {
  Inputs inputs;
  std::vector<InputFile> named;
  FolderSearch search(inputs, named, stop);
  for (const auto& argument : arguments) {
    std::error_code error;
    if (fs::is_directory(argument, error)) {
      inputs.roots.push_back(argument);
      search.search(argument);
    } else {
      // A name that is not there fails anyway; it should not move the
      // others' PNGs.
      if (fs::exists(fs::symlink_status(argument, error))) inputs.roots.push_back(fs::path(argument).parent_path().string());
      named.push_back({argument, "", ""});
    }
  }
  std::set<std::string> seen;
  for (auto& file : named) {
    if (seen.insert(identity(file.path)).second) inputs.files.push_back(std::move(file));
    else inputs.repeated.push_back(file.path);
  }
  return inputs;
}

}  // namespace orvo_host
