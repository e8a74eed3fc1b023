#include "sandbox/readable_paths.h"

#include <fontconfig/fontconfig.h>
#include <glib.h>
#include <link.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace svg::sandbox {
namespace {

struct StrListDone {
  void operator()(FcStrList* list) const { FcStrListDone(list); }
};
using StrListPtr = std::unique_ptr<FcStrList, StrListDone>;

void AddAll(FcStrList* raw_list, std::vector<std::string>* paths) {
  StrListPtr list(raw_list);
  if (!list) return;
  while (const FcChar8* entry = FcStrListNext(list.get())) {
    paths->emplace_back(reinterpret_cast<const char*>(entry));
  }
}

// Honours FONTCONFIG_FILE and the rest of fontconfig's own configuration.
void AddFontconfigPaths(std::vector<std::string>* paths) {
  FcConfig* config = FcConfigGetCurrent();
  if (config == nullptr) return;
  AddAll(FcConfigGetFontDirs(config), paths);
  AddAll(FcConfigGetConfigFiles(config), paths);
  AddAll(FcConfigGetConfigDirs(config), paths);
  AddAll(FcConfigGetCacheDirs(config), paths);
}

std::string DirectoryOf(const std::string& path) {
  const size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The directories of the libraries loaded now: where dlopen finds the ones
// loaded later (gdk-pixbuf's image loaders and what they link, gconv
// modules), and where gdk-pixbuf keeps its loader cache. Each also where it
// really is: the loader finds /lib/x86_64-linux-gnu, gdk-pixbuf names its
// cache under /usr/lib/x86_64-linux-gnu, one folder on a merged /usr.
void AddLibraryDirectories(std::vector<std::string>* paths) {
  std::vector<std::string> directories;
  ::dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) {
        const std::string name = info->dlpi_name != nullptr ? info->dlpi_name : "";
        if (!name.empty() && name[0] == '/') {
          static_cast<std::vector<std::string>*>(data)->push_back(DirectoryOf(name));
        }
        return 0;
      },
      &directories);
  for (const std::string& directory : directories) {
    paths->push_back(directory);
    const std::string real = RealPath(directory);
    if (!real.empty() && real != directory) paths->push_back(real);
  }
}

// gdk-pixbuf asks GIO for an image's type, which reads the MIME database in
// every XDG data directory.
void AddMimeDatabases(std::vector<std::string>* paths) {
  paths->push_back(std::string(g_get_user_data_dir()) + "/mime");
  for (const gchar* const* directory = g_get_system_data_dirs(); *directory != nullptr;
       ++directory) {
    paths->push_back(std::string(*directory) + "/mime");
  }
}

}  // namespace

std::string RealPath(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : std::string();
}

std::vector<std::string> LibraryDirectories() {
  std::vector<std::string> paths;
  AddLibraryDirectories(&paths);
  return paths;
}

std::vector<std::string> ReadablePaths() {
  std::vector<std::string> paths;
  AddFontconfigPaths(&paths);
  AddLibraryDirectories(&paths);
  AddMimeDatabases(&paths);
  paths.push_back("/etc/ld.so.cache");  // dlopen
  // gettext, for translated library messages; the alias file links into /etc.
  paths.push_back("/usr/share/locale");
  paths.push_back("/usr/share/locale/locale.alias");
  paths.push_back("/etc/localtime");  // GLib's log line time stamps
  std::sort(paths.begin(), paths.end());
  paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
  return paths;
}

}  // namespace svg::sandbox
