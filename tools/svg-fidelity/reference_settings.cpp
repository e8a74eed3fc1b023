/*
 * Writes a fontconfig file for the corpus and points this process's environment at it, so that
 * child processes inherit the choice. useReferenceSettings writes the file first and touches the
 * environment only when that worked.
 */
#include "reference_settings.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <utility>

#include "markup_text.h"

namespace fidelity {

namespace fs = std::filesystem;

namespace {

// The generic families as the corpus README says its renderer maps them.
const std::pair<const char*, const char*> kGenericFamilies[] = {
    {"serif", "Noto Serif"},          {"sans-serif", "Noto Sans"},
    {"monospace", "Noto Mono"},       {"cursive", "Yellowtail"},
    {"fantasy", "Sedgwick Ave Display"},
};


}  // namespace

bool writeCorpusFontConfig(const std::string& corpusDir, const std::string& configFile, std::string& error) {
  std::error_code failed;
  // Absolute paths go into the file, so they hold whatever the working directory of the process
  // that reads it.
  const fs::path fonts = fs::absolute(fs::path(corpusDir) / "fonts", failed).lexically_normal();
  if (!fs::is_directory(fonts, failed)) {
    error = "no fonts folder at " + fonts.string();
    return false;
  }
  const fs::path config = fs::absolute(configFile, failed);
  const fs::path cache = config.parent_path() / "fontconfig-cache";
  // This also creates the folder that the config file itself goes into. Folders that exist already
  // are no error.
  fs::create_directories(cache, failed);
  if (failed) {
    error = "cannot create " + cache.string() + ": " + failed.message();
    return false;
  }
  std::ofstream out(config);
  out << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"urn:fontconfig:fonts.dtd\">\n<fontconfig>\n"
      << "  <dir>" << escapeMarkup(fonts.string()) << "</dir>\n"
      << "  <cachedir>" << escapeMarkup(cache.string()) << "</cachedir>\n";
  for (const auto& [generic, family] : kGenericFamilies) {
    out << "  <alias binding=\"same\"><family>" << generic << "</family><prefer><family>" << family
        << "</family></prefer></alias>\n";
  }
  out << "</fontconfig>\n";
  // Closing flushes the stream, so the test below catches a failed open, a failed write and a full
  // disk alike.
  out.close();
  if (!out) {
    error = "cannot write " + config.string();
    return false;
  }
  return true;
}

bool useReferenceSettings(const std::string& corpusDir, const std::string& configFile, std::string& error) {
  if (!writeCorpusFontConfig(corpusDir, configFile, error)) return false;
  // The 1 passed to setenv replaces a value that the user has set already.
  const std::string config = fs::absolute(configFile).string();
  // GLib reads LANGUAGE first when it lists the user's languages.
  if (setenv("FONTCONFIG_FILE", config.c_str(), 1) == 0 && setenv("LANGUAGE", "en", 1) == 0) return true;
  error = "cannot set the environment";
  return false;
}

}  // namespace fidelity
