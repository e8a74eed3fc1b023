// Logging and file access through the host's tables.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "fake_host.h"
#include "host_services.h"

using orvo::LogMessage;
using orvo::vfs::CFile;
using testing::ElementsAre;

namespace {

// A plain CAddonBase is enough here, since the tests only use the host services that Create makes
// available.
class HostServicesTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Create([] { return new orvo::addon::CAddonBase; }), ADDON_RESULT_OK);
  }
  FakeHost host;
};

// Null and empty formats go through a plain function pointer: they are
// legal here, but the compiler's format checks rightly frown on them.
void (*const LogUnchecked)(int32_t, const char*, ...) = LogMessage;

TEST_F(HostServicesTest, MessagesArriveWholeAtEveryLength) {
  // 511, 512 and 513 sit on both sides of a power of two, where a lost last character would show;
  // 6000 lies far beyond it.
  for (size_t length : {0u, 1u, 511u, 512u, 513u, 6000u}) {
    const std::string text(length, 'x');
    LogMessage(LOG_LEVEL_ERROR, "%s", text.c_str());
    ASSERT_EQ(host.log.back().text, text) << length;
  }
}

TEST_F(HostServicesTest, ArgumentsAreFormattedOnBothPasses) {
  // The 600 dots push the line past the lengths around 512 tested above, and the values in front
  // of them must still come out right.
  const std::string padding(600, '.');
  LogMessage(LOG_LEVEL_ERROR, "%s: %d/%u %s", "Decode", -3, 7u, padding.c_str());
  EXPECT_EQ(host.log.back().text, "Decode: -3/7 " + padding);
}

TEST_F(HostServicesTest, NullAndEmptyFormatsLogAnEmptyLine) {
  LogUnchecked(LOG_LEVEL_ERROR, nullptr);
  LogUnchecked(LOG_LEVEL_ERROR, "");
  EXPECT_THAT(host.log, ElementsAre(LogLine{LOG_LEVEL_ERROR, ""}, LogLine{LOG_LEVEL_ERROR, ""}));
}

TEST_F(HostServicesTest, LevelsPassThroughUnchanged) {
  // -1 and 1000 show that a level is neither clamped nor checked.
  for (int32_t level : {0, 1, 2, 3, 4, -1, 1000}) LogMessage(level, "m");
  std::vector<int32_t> levels;
  for (const LogLine& line : host.log) levels.push_back(line.level);
  EXPECT_THAT(levels, ElementsAre(0, 1, 2, 3, 4, -1, 1000));
}

TEST_F(HostServicesTest, FileIsClosedExactlyOnce) {
  host.file_contents["a.svg"] = "<svg/>";
  {
    CFile file;
    ASSERT_TRUE(file.Open("a.svg", 0));
    char buffer[16] = {};
    // The buffer has room for 16 bytes, but the result is the 6 bytes the file holds.
    EXPECT_EQ(file.Read(buffer, sizeof buffer), 6);
    file.Close();
    EXPECT_EQ(host.closes, 1);
    file.Close();
  }
  // Neither the second Close nor the destructor may reach the host again.
  EXPECT_EQ(host.closes, 1);
}

TEST_F(HostServicesTest, DestructionClosesAnOpenFile) {
  host.file_contents["a.svg"] = "<svg/>";
  { CFile file; ASSERT_TRUE(file.Open("a.svg", 0)); }
  EXPECT_EQ(host.closes, 1);
}

// The host returned no file, so neither the explicit Close nor the destructor has anything to give
// back.
TEST_F(HostServicesTest, AFailedOpenNeverCloses) {
  {
    CFile file;
    EXPECT_FALSE(file.Open("missing.svg", 0));
    file.Close();
  }
  EXPECT_EQ(host.closes, 0);
}

TEST_F(HostServicesTest, ReopeningClosesTheHeldFileFirst) {
  host.file_contents["a.svg"] = "a";
  host.file_contents["b.svg"] = "b";
  CFile file;
  ASSERT_TRUE(file.Open("a.svg", 0));
  ASSERT_TRUE(file.Open("b.svg", 0));
  // This one close belongs to a.svg; b.svg stays open until the end of the test.
  EXPECT_EQ(host.closes, 1);
  char byte = 0;
  EXPECT_EQ(file.Read(&byte, 1), 1);
  EXPECT_EQ(byte, 'b');
}

TEST_F(HostServicesTest, ReadWithoutAFileCallsNothing) {
  CFile file;
  char byte = 0;
  // With no file held, -1 is the object's own answer and the host's read count stays at zero.
  EXPECT_EQ(file.Read(&byte, 1), -1);
  EXPECT_EQ(host.reads, 0);
}

}  // namespace
