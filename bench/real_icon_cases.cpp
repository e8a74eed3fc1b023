// Icons as real themes have them (bench/real-icons: 16 to 64 px, mostly flat
// paths), each decoded once per pass as a thumbnailer meets them: their
// processor time, a folder of mixed sizes under one proposed size on both of
// a host's roads, a busy machine, and the icons of installed themes when
// there are some.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>

#include "addon_decoder.h"
#include "cases.h"

namespace bench {
namespace {

constexpr std::uint32_t kFolderSide = 64;
constexpr std::size_t kMostThemeIcons = 400;

std::string Sized(std::uint32_t side) { return std::to_string(side) + "x" + std::to_string(side); }

std::string Count(const std::vector<Document>& documents) {
  return " (" + std::to_string(documents.size()) + " documents)";
}

// The side a generated real-size icon declares in its root's width.
std::uint32_t DeclaredSide(const Document& icon) {
  const std::string text(icon.bytes.begin(), icon.bytes.end());
  const std::size_t at = text.find("width=\"");
  return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::atoi(text.c_str() + at + 7));
}

}  // namespace

void SortRealIcons(Corpus& corpus) {
  for (std::size_t i = 0; i < corpus.realIcons.size(); i += 4) {
    corpus.busyIcons.push_back(corpus.realIcons[i]);
  }
  for (const Document& icon : corpus.realIcons) {
    const std::uint32_t side = DeclaredSide(icon);
    if (side == 16 || side == 48 || side == 64) corpus.mixedFolder.push_back(icon);
  }
}

void FindThemeIcons(Corpus& corpus) {
  const std::filesystem::path root = "/usr/share/icons";
  std::error_code error;
  std::vector<std::string> paths;
  std::map<std::string, std::size_t> perTheme;
  for (const auto& theme : std::filesystem::directory_iterator(root, error)) {
    const std::filesystem::path scalable = theme.path() / "scalable";
    if (!std::filesystem::is_directory(scalable, error)) continue;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scalable, error)) {
      if (entry.path().extension() != ".svg" || !entry.is_regular_file(error)) continue;
      paths.push_back(entry.path().string());
      ++perTheme[theme.path().filename().string()];
    }
  }
  std::sort(paths.begin(), paths.end());
  // An even spread over at most kMostThemeIcons, so that a large theme keeps
  // the case short and the same installation picks the same icons.
  const std::size_t step =
      std::max<std::size_t>(1, (paths.size() + kMostThemeIcons - 1) / kMostThemeIcons);
  for (std::size_t i = 0; i < paths.size(); i += step) {
    corpus.themeIcons.push_back(ReadDocument(paths[i]));
  }
  for (const auto& [theme, count] : perTheme) {
    if (!corpus.themes.empty()) corpus.themes += ", ";
    corpus.themes += theme + " " + std::to_string(count);
  }
  if (!corpus.themes.empty()) {
    corpus.themes = std::to_string(corpus.themeIcons.size()) + " of the scalable icons in " +
                    root.string() + " (" + corpus.themes + ")";
  }
}

void AddRealIconCases(Cases& cases, const Corpus& corpus) {
  const std::vector<Document>& icons = corpus.realIcons;
  const std::vector<Document>& busyIcons = corpus.busyIcons;
  for (const std::uint32_t side : {64u, 256u}) {
    const std::string size = Sized(side);
    AddDecodeCase(cases, "real-size icons " + size + Count(icons),
                  "real-icons/" + std::to_string(side), AtSize(icons, side, side),
                  standin::kFormatArgb, {Target::AtMost(1.15), Basis::Processor});
    AddDecodeCase(
        cases, "real-size icons " + size + Count(busyIcons) + ", 2 busy processes per core beside",
        "busy/" + std::to_string(side), AtSize(busyIcons, side, side), standin::kFormatArgb,
        {Target::AtMost(1.5), Basis::Wall, 0, 2});
  }
  const std::vector<Document>& folder = corpus.mixedFolder;
  const std::string mixed =
      "mixed folder, 16/48/64 px" + Count(folder) + ", " + Sized(kFolderSide) + " proposed, ";
  std::vector<Image> answered = AtAnswers(folder, kFolderSide);
  const auto otherSize = std::count_if(answered.begin(), answered.end(), [](const Image& image) {
    return image.width != kFolderSide || image.height != kFolderSide;
  });
  AddDecodeCase(cases,
                mixed + "decoded at the answer (" + std::to_string(otherSize) + " not " +
                    Sized(kFolderSide) + ")",
                "mixed/answered", std::move(answered), standin::kFormatArgb,
                {Target::AtMost(1.10), Basis::Wall, kFolderSide});
  AddDecodeCase(cases, mixed + "decoded square", "mixed/square",
                AtSize(folder, kFolderSide, kFolderSide), standin::kFormatArgb,
                {Target::AtMost(1.10)});

  if (corpus.themeIcons.empty()) return;
  for (const std::uint32_t side : {64u, 256u}) {
    AddDecodeCase(cases, "installed theme icons " + Sized(side) + Count(corpus.themeIcons),
                  "theme-icons/" + std::to_string(side), AtSize(corpus.themeIcons, side, side),
                  standin::kFormatArgb, {});
  }
}

}  // namespace bench
