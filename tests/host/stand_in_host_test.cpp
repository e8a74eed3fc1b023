// The stand-in host's own services, called through the entries it places in
// its tables, so that the add-on tests can trust what the host reports.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <thread>

#include "host_test_support.h"
#include "service_tables.h"

namespace {

using standin::ByteRange;
using standin::HostServices;
using standin::RawBlock;
using standin::Snapshot;
using testing::ElementsAre;
using testing::IsEmpty;
namespace hs = standin::layout::host_services;
namespace fs = standin::layout::file_services;

// The host's two service tables and the calls an add-on makes through them.
class HostEntries : public testing::Test {
 protected:
  // Runs after all the members below are built, so both tables already have their full size and
  // fill bytes when the entries are written into them.
  HostEntries() { services_.install(hostTable_, fileTable_); }

  void* handle() const { return hostTable_.pointerAt(hs::host_handle); }
  // The file table as the add-on reaches it: through the host table's link.
  const RawBlock& files() const {
    // A fatal assertion needs a function returning void, so a wrong link is recorded as a failure
    // and the call goes on with the fixture's own table.
    EXPECT_EQ(hostTable_.pointerAt(hs::file_services), fileTable_.data());
    return fileTable_;
  }
  void log(std::int32_t level, const char* text) { hostTable_.entryAt<standin::entry::Log>(hs::log)(handle(), level, text); }
  void* open(const char* name) { return files().entryAt<standin::entry::Open>(fs::open)(handle(), name, 0); }
  // The signed result carries three cases: a positive count of bytes, 0 at the end of the file and
  // -1 for a failed read.
  std::int64_t read(void* file, void* buffer, std::uint64_t size) {
    return files().entryAt<standin::entry::Read>(fs::read)(handle(), file, buffer, size);
  }
  void close(void* file) { files().entryAt<standin::entry::Close>(fs::close)(handle(), file); }

  HostServices services_;
  // The fill makes a slot that install() leaves unwritten hold 0xA5 bytes instead of a null that
  // could pass for a deliberate value.
  RawBlock hostTable_{hs::size, 0xA5};
  RawBlock fileTable_{fs::size, 0xA5};
};

TEST_F(HostEntries, MemoryFilesAreReadInPiecesUntilTheirEnd) {
  services_.files().addFile("a.svg", host_test::bytesOf("0123456789"));
  void* file = open("a.svg");
  ASSERT_NE(file, nullptr);
  char buffer[16] = {};
  EXPECT_EQ(read(file, buffer, 4), 4);
  // Ten bytes less the four already read leaves six, though 16 are asked for. The zeroed buffer's
  // eleventh byte stays 0 and ends the string compared below.
  EXPECT_EQ(read(file, buffer + 4, 16), 6);
  // Aimed at the start of the buffer on purpose: a read at the end that still wrote something
  // would spoil the digits compared next.
  EXPECT_EQ(read(file, buffer, 16), 0);
  EXPECT_STREQ(buffer, "0123456789");
  close(file);

  const auto stats = services_.files().stats("a.svg");
  EXPECT_EQ(stats.opens, 1);
  EXPECT_EQ(stats.closes, 1);
  // This records the size asked for, 16, not the six bytes that read delivered.
  EXPECT_EQ(stats.largestRead, 16u);
  EXPECT_TRUE(services_.files().allClosedOnce());
}

TEST_F(HostEntries, RealFilesAreServedByPath) {
  const std::string path = testing::TempDir() + "stand_in_host_real_file.txt";
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before the host opens it.
  std::ofstream(path) << "<svg";
  void* file = open(path.c_str());
  ASSERT_NE(file, nullptr);
  char buffer[8] = {};
  EXPECT_EQ(read(file, buffer, sizeof buffer), 4);
  close(file);
  std::remove(path.c_str());

  EXPECT_STREQ(buffer, "<svg");
  EXPECT_TRUE(services_.files().allClosedOnce());
}

TEST_F(HostEntries, FailedOpensAreCountedAndStrayClosesShow) {
  EXPECT_EQ(open("missing.svg"), nullptr);
  EXPECT_EQ(services_.files().stats("missing.svg").failedOpens, 1);
  // A failed open hands out no handle, so it leaves nothing that needs a close.
  EXPECT_TRUE(services_.files().allClosedOnce());

  close(nullptr);
  EXPECT_EQ(services_.files().strayCloses(), 1);
  EXPECT_FALSE(services_.files().allClosedOnce());
}

TEST_F(HostEntries, ASecondCloseOfOneHandleIsStray) {
  services_.files().addFile("a.svg", {});
  void* first = open("a.svg");
  close(first);
  void* second = open("a.svg");
  // Closing the old handle while the second is open shows that handles are not reused: if both had
  // one value, this would close the second file and openHandles() would be 0.
  close(first);

  EXPECT_NE(first, second);
  EXPECT_EQ(services_.files().stats("a.svg").closes, 1);
  EXPECT_EQ(services_.files().strayCloses(), 1);
  EXPECT_EQ(services_.files().openHandles(), 1);
  close(second);
}

TEST_F(HostEntries, UnreadableFilesAndClosedHandlesReadMinusOne) {
  services_.files().addUnreadableFile("broken.svg");
  void* file = open("broken.svg");
  ASSERT_NE(file, nullptr);
  char buffer[4];
  EXPECT_EQ(read(file, buffer, sizeof buffer), -1);
  close(file);
  // The same -1 as above, now because the handle is closed and not because the file is unreadable.
  EXPECT_EQ(read(file, buffer, sizeof buffer), -1);
}

TEST_F(HostEntries, LogLinesReachTheListTheCallbackAndTheThreadsCapture) {
  std::vector<std::string> seen;
  services_.log().setCallback([&seen](const standin::LogLine& line) { seen.push_back(line.text); });
  standin::LogSink::Capture capture(services_.log());
  log(3, "mine");
  // Joining at once fixes the order of the two lines and makes the other thread's write to `seen`
  // visible before it is read below.
  std::thread([this] { log(0, "other thread"); }).join();

  EXPECT_THAT(seen, ElementsAre("mine", "other thread"));
  // The capture keeps only the line of the thread that made it, while the callback and the full
  // list get both.
  ASSERT_EQ(capture.lines().size(), 1u);
  EXPECT_EQ(capture.lines()[0].text, "mine");
  const auto lines = services_.log().lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_EQ(lines[1].level, 0);
}

TEST(RawBlocks, SnapshotsReportChangedBytesOutsideOwnedRanges) {
  RawBlock block(32, 0xA5);
  Snapshot before(block);
  block.write<std::uint32_t>(8, 0);
  block.write<std::uint8_t>(20, 1);
  // Ranges exclude their end: {8, 12} covers the four bytes 8 to 11 of the 32-bit write, so only
  // byte 20 is reported.
  EXPECT_THAT(before.changedOutside({ByteRange{8, 12}}), ElementsAre(20u));
  EXPECT_THAT(before.changedOutside({ByteRange{8, 12}, ByteRange{20, 21}}), IsEmpty());
}

TEST(RawBlocks, UnboundEntriesAreNeverCalled) {
  for (const auto& fill : host_test::kFills) {
    RawBlock table(16, fill.byte);
    EXPECT_THROW(table.entryAt<standin::entry::Close>(0), std::logic_error) << testing::PrintToString(fill);
  }
  RawBlock table(16, 0xA5);
  // Eight bytes from offset 12 would end at 20, past the block's 16, even though the start lies
  // inside it.
  EXPECT_THROW(table.read<std::uint64_t>(12), std::out_of_range);
}

}  // namespace
