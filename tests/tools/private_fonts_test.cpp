// A root host keeps its fonts where only root may look: per-user fonts in a
// 0700 home and a FONTCONFIG_FILE in a 0700 folder. Its worker is never root,
// yet it renders with those fonts, since the file broker opens them with the
// host's identity: the same pixels as with the folders open to all, and not
// those of a host without the font.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tool_run.h"

namespace {

namespace fs = std::filesystem;

const std::string kFontDir = CORPUS_DIR "/fonts";
constexpr const char kFont[] = "SedgwickAveDisplay-Regular.ttf";  // installed nowhere else

// The home, its fonts and the configuration, each 0700 or 0755.
class PrivateFonts {
 public:
  explicit PrivateFonts(const std::string& name) : base_(tool_test::freshFolder(name)) {
    fs::create_directories(base_ + "/home/.fonts");
    fs::create_directories(base_ + "/config");
    fs::copy_file(kFontDir + "/" + kFont, base_ + "/home/.fonts/" + kFont);
    // The system's configuration, and the user's fonts in ~/.fonts.
    tool_test::writeText(base_ + "/config/fonts.conf",
                         "<?xml version=\"1.0\"?><!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">"
                         "<fontconfig><include ignore_missing=\"yes\">/etc/fonts/fonts.conf</include>"
                         "<dir>~/.fonts</dir></fontconfig>");
    tool_test::writeText(base_ + "/text.svg",
                         R"(<svg xmlns="http://www.w3.org/2000/svg" width="160" height="40">)"
                         R"(<text x="4" y="30" font-family="Sedgwick Ave Display" font-size="24">)"
                         R"(Orvo Aa</text></svg>)");
  }
  ~PrivateFonts() { fs::remove_all(base_); }

  void SetMode(mode_t mode) {
    for (const char* folder : {"", "/home", "/home/.fonts", "/config"}) {
      ::chmod((base_ + folder).c_str(), mode);
    }
  }
  void RemoveFont() { fs::remove(base_ + "/home/.fonts/" + kFont); }

  // The PNG that orvo-host writes for the document, as bytes.
  std::string Render(const std::string& run) {
    const std::string out = base_ + "/out-" + run;
    const tool_test::ToolRun ran = tool_test::runTool(
        "/usr/bin/env", {"HOME=" + base_ + "/home", "FONTCONFIG_FILE=" + base_ + "/config/fonts.conf",
                         ORVO_HOST_PATH, "-q", "--out", out, base_ + "/text.svg"});
    EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
    return tool_test::readText(out + "/text.png");
  }

 private:
  std::string base_;
};

TEST(PrivateFonts, ARootHostRendersWithFontsInFoldersOnlyRootMayEnter) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs a root host";
  if (!fs::exists(kFontDir + "/" + kFont)) GTEST_SKIP() << "no corpus fonts at " << kFontDir;
  PrivateFonts fonts("private-fonts");
  fonts.SetMode(0700);
  const std::string closed = fonts.Render("closed");
  fonts.SetMode(0755);
  const std::string open = fonts.Render("open");
  fonts.RemoveFont();
  const std::string without = fonts.Render("without");
  ASSERT_FALSE(closed.empty());
  ASSERT_FALSE(without.empty());
  EXPECT_TRUE(closed == open) << "the text renders otherwise with its folders at 0700";
  EXPECT_FALSE(closed == without) << "the font made no difference: the test shows nothing";
}

}  // namespace
