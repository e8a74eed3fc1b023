// ADDON_Create and the add-on-wide entries it binds, driven through the
// host's raw blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <functional>

#include "host_test_support.h"

namespace {

using host_test::kAddonPath;
using standin::ByteRange;
using standin::Snapshot;
using standin::StandInHost;
using testing::ElementsAre;
using testing::IsEmpty;
namespace ac = standin::layout::addon_callbacks;
namespace gr = standin::layout::global_record;

// The blocks start out filled with 0xA5, so a null in the reserved slot can only be there because
// create() wrote it. Over zeroed memory the same check would pass with nothing written.
TEST(AddonObject, CreateBindsSevenEntriesAfterANullReservedSlot) {
  StandInHost host(kAddonPath, 0xA5);
  ASSERT_EQ(host.create(), standin::kResultOk);

  const auto& table = host.addonCallbacks();
  EXPECT_EQ(table.pointerAt(ac::reserved_entry), nullptr);
  const std::string addon = host_test::addonFile(host);
  // Entries are eight-byte pointers laid end to end, and the bound is inclusive because
  // setting_float is itself the last entry.
  for (std::size_t offset = ac::destroy_addon; offset <= ac::setting_float; offset += 8) {
    EXPECT_TRUE(host_test::isAddonFunction(table, offset, addon)) << "entry at " << offset;
  }
}

TEST(AddonObject, CreatePublishesTheObjectInTheGlobalRecord) {
  StandInHost host(kAddonPath, 0xA5);
  ASSERT_EQ(host.create(), standin::kResultOk);
  EXPECT_NE(host.addonObject(), nullptr);
  // Not being null proves little here, since eight untouched 0xA5 bytes also read as a non-null
  // pointer. This check rules that out.
  EXPECT_FALSE(host.globalRecord().holdsFill(gr::addon_object, 8));
}

// A stray write that happens to equal the fill byte looks like no change, so these tests run once
// for each fill in kFills.
class AddonObjectUnderFill : public testing::TestWithParam<host_test::Fill> {};

TEST_P(AddonObjectUnderFill, CreateWritesOnlyTheObjectSlotAndTheCallbackTable) {
  StandInHost host(kAddonPath, GetParam().byte);
  // Snapshots must be taken before create(), or its writes would become part of the baseline.
  Snapshot global(host.globalRecord());
  Snapshot services(host.hostServices());
  Snapshot files(host.fileServices());
  Snapshot callbacks(host.addonCallbacks());

  ASSERT_EQ(host.create(), standin::kResultOk);

  EXPECT_THAT(global.changedOutside({ByteRange{gr::addon_object, gr::addon_object + 8}}), IsEmpty());
  EXPECT_THAT(services.changedOutside(), IsEmpty());
  EXPECT_THAT(files.changedOutside(), IsEmpty());
  // The range starts at 0 to take in the reserved slot, and the 8 added covers the last pointer
  // whole.
  EXPECT_THAT(callbacks.changedOutside({ByteRange{0, ac::setting_float + 8}}), IsEmpty());
}

TEST_P(AddonObjectUnderFill, SettingsAndNullDestroyWriteNothing) {
  StandInHost host(kAddonPath, GetParam().byte);
  ASSERT_EQ(host.create(), standin::kResultOk);
  // Taken after create() this time, so that only writes made by the calls below count as changes.
  Snapshot global(host.globalRecord());
  Snapshot callbacks(host.addonCallbacks());

  host.settings().string("id", "value");
  host.settings().integer("id", 1);
  host.callDestroyAddon(nullptr);

  EXPECT_THAT(global.changedOutside(), IsEmpty());
  EXPECT_THAT(callbacks.changedOutside(), IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(Fills, AddonObjectUnderFill, testing::ValuesIn(host_test::kFills));

// Wrapping each typed setter in one signature lets a single loop drive them all; name only labels
// a failure.
struct SettingCase {
  const char* name;
  std::function<std::int32_t(const standin::Settings&)> call;
};

// Every kind of setting with ordinary and extreme values; nothing handles any.
const std::vector<SettingCase> kSettingCases = {
    {"string", [](const standin::Settings& s) { return s.string("colour", "red"); }},
    {"empty string", [](const standin::Settings& s) { return s.string("", ""); }},
    {"bool 0", [](const standin::Settings& s) { return s.boolean("flag", 0); }},
    {"bool 2", [](const standin::Settings& s) { return s.boolean("flag", 2); }},
    {"int 0", [](const standin::Settings& s) { return s.integer("count", 0); }},
    {"int min", [](const standin::Settings& s) { return s.integer("count", INT_MIN); }},
    {"float 0.5", [](const standin::Settings& s) { return s.floating("scale", 0.5f); }},
    {"float -1.25", [](const standin::Settings& s) { return s.floating("scale", -1.25f); }},
};

// The one line the add-on logs at its creation: which build the host loaded.
testing::Matcher<const standin::LogLine&> VersionLine() {
  return testing::AllOf(testing::Field(&standin::LogLine::level, 0),
                        testing::Field(&standin::LogLine::text, "ADDON_Create: orvo-svg-decoder " PROJECT_VERSION));
}

TEST(AddonObject, CreationLogsTheBuildsVersionOnceAtTraceLevel) {
  StandInHost host(kAddonPath);
  ASSERT_EQ(host.create(), standin::kResultOk);
  standin::Instance first(host, standin::kTypeImageDecoder);
  standin::Instance second(host, standin::kTypeImageDecoder);
  EXPECT_EQ(first.create(), standin::kResultOk);
  EXPECT_EQ(second.create(), standin::kResultOk);
  EXPECT_THAT(host.log().lines(), ElementsAre(VersionLine()));
}

TEST(AddonObject, EverySettingChangeAnswersUnhandled) {
  StandInHost host(kAddonPath);
  ASSERT_EQ(host.create(), standin::kResultOk);
  for (const auto& setting : kSettingCases) {
    EXPECT_EQ(setting.call(host.settings()), standin::kResultUnhandled) << setting.name;
  }
  EXPECT_THAT(host.log().lines(), ElementsAre(VersionLine()));
}

TEST(AddonObject, DestroyWithNullLeavesTheObjectServing) {
  StandInHost host(kAddonPath);
  ASSERT_EQ(host.create(), standin::kResultOk);
  void* object = host.addonObject();

  host.callDestroyAddon(nullptr);

  EXPECT_EQ(host.addonObject(), object);
  EXPECT_EQ(host.settings().integer("count", 1), standin::kResultUnhandled);
  standin::Instance instance(host, standin::kTypeImageDecoder);
  EXPECT_EQ(instance.create(), standin::kResultOk);
  EXPECT_THAT(host.log().lines(), ElementsAre(VersionLine()));
}

}  // namespace
