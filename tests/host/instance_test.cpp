// Instance creation and the entries it binds, through the host's raw blocks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstring>

#include "host_test_support.h"

namespace {

using host_test::kAddonPath;
using standin::ByteRange;
using standin::Instance;
using standin::RawBlock;
using standin::Snapshot;
using standin::StandInHost;
using testing::IsEmpty;
namespace ac = standin::layout::addon_callbacks;
namespace ir = standin::layout::instance_record;
namespace ic = standin::layout::imgdec_callbacks;

// Copies of all five blocks of one instance, taken before a call.
struct InstanceSnapshot {
  // Each copy is taken from a block the instance already holds, so the snapshot belongs after the
  // instance's construction and before the call under test; whatever the host wrote while setting
  // up is then not counted as a change.
  explicit InstanceSnapshot(Instance& instance)
      : record(instance.record()),
        info(instance.info()),
        settings(instance.instanceCallbacks()),
        imgdec(instance.imgdecRecord()),
        imgdecCallbacks(instance.imgdecCallbacks()) {}

  // `settings` is the block of instance callbacks, where the setting entries are bound, and
  // `imgdecCallbacks` the one for the image entries.
  Snapshot record, info, settings, imgdec, imgdecCallbacks;
};

// GoogleTest builds a new fixture for each test, so every test has a host, a created add-on and a
// log of its own.
class StartedHost : public testing::Test {
 protected:
  // The version line of the add-on's creation is checked on its own
  // (addon_object_test.cpp): what the tests see is what came after.
  void SetUp() override {
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against an add-on
    // that was not created.
    ASSERT_EQ(host_.create(), standin::kResultOk);
    host_.log().clear();
  }

  // A non-zero fill makes a stray write of zeroes show as a change, which it would not in zeroed
  // blocks.
  StandInHost host_{kAddonPath, 0xA5};
};

using InstanceCreation = StartedHost;

// Having a version entry does not make a type creatable: 0, 1, 5, 110, 112 and 113 are listed in
// the version tables, yet are refused just as the unlisted -1 and 114 are. 110 and 112 close in on
// 111 from both sides.
TEST_F(InstanceCreation, UnknownTypesAnswerNotImplementedAndTouchNothing) {
  for (std::int32_t type : {INT_MIN, -1, 0, 1, 5, 110, 112, 113, 114}) {
    SCOPED_TRACE("type " + std::to_string(type));
    Instance instance(host_, type);
    InstanceSnapshot before(instance);

    EXPECT_EQ(instance.create(), standin::kResultNotImplemented);

    EXPECT_EQ(instance.object(), nullptr);
    // With no range given, a change to any byte of the block is reported.
    EXPECT_THAT(before.record.changedOutside(), IsEmpty());
    EXPECT_THAT(before.info.changedOutside(), IsEmpty());
    EXPECT_THAT(before.settings.changedOutside(), IsEmpty());
    EXPECT_THAT(before.imgdec.changedOutside(), IsEmpty());
    EXPECT_THAT(before.imgdecCallbacks.changedOutside(), IsEmpty());
  }
  // The log is not cleared between types, so a line written for any one of them fails here.
  EXPECT_THAT(host_.log().lines(), IsEmpty());
}

TEST_F(InstanceCreation, ImageDecoderBindsTheAddonsFourSettingEntries) {
  Instance instance(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), standin::kResultOk);
  ASSERT_NE(instance.object(), nullptr);

  const std::uint8_t* addonSettings = host_.addonCallbacks().data() + ac::setting_string;
  // 32 bytes are four pointers of 8 bytes: the instance must hold the same function addresses, in
  // the same order, as the add-on's own block does from `setting_string` on.
  EXPECT_EQ(std::memcmp(instance.instanceCallbacks().data(), addonSettings, 32), 0);
}

TEST_F(InstanceCreation, ImageDecoderBindsItsFourImageEntries) {
  Instance instance(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), standin::kResultOk);

  const std::string addon = host_test::addonFile(host_);
  // An entry left unbound would still hold the fill and so not be null; it is caught because that
  // address should lie in no loaded object, which gives "" instead of the add-on's file.
  for (std::size_t offset : {ic::supported_format, ic::read_tag, ic::load_image_from_memory, ic::decode}) {
    EXPECT_TRUE(host_test::isAddonFunction(instance.imgdecCallbacks(), offset, addon)) << "entry at " << offset;
  }
}

TEST_F(InstanceCreation, EachInstanceGetsAnObjectOfItsOwn) {
  Instance first(host_, standin::kTypeImageDecoder);
  Instance second(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(first.create(), standin::kResultOk);
  ASSERT_EQ(second.create(), standin::kResultOk);
  // Both instances are still alive here; had the first been destroyed, the second could rightly
  // have been given the same address.
  EXPECT_NE(first.object(), second.object());
}

TEST_F(InstanceCreation, EveryInstanceSettingAnswersUnhandled) {
  Instance instance(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), standin::kResultOk);
  const auto settings = instance.settings();
  // The answer depends on neither name nor value: empty strings, a boolean of 2 and the lowest
  // integer are turned down alike.
  EXPECT_EQ(settings.string("colour", "red"), standin::kResultUnhandled);
  EXPECT_EQ(settings.string("", ""), standin::kResultUnhandled);
  EXPECT_EQ(settings.boolean("flag", 2), standin::kResultUnhandled);
  EXPECT_EQ(settings.integer("count", INT_MIN), standin::kResultUnhandled);
  EXPECT_EQ(settings.floating("scale", -1.25f), standin::kResultUnhandled);
  EXPECT_THAT(host_.log().lines(), IsEmpty());
}

TEST_F(InstanceCreation, OwnerThatCannotCreateChildrenFallsBackToTheAddon) {
  Instance owner(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(owner.create(), standin::kResultOk);

  Instance child(host_, standin::kTypeImageDecoder, owner.object());
  EXPECT_EQ(child.create(), standin::kResultOk);

  EXPECT_NE(child.object(), nullptr);
  EXPECT_NE(child.object(), owner.object());
  // Calling through the child's own block shows that the fallback bound its entries as well as
  // making its object.
  EXPECT_EQ(child.settings().integer("count", 1), standin::kResultUnhandled);
  EXPECT_THAT(host_.log().lines(), IsEmpty());
}

TEST_F(InstanceCreation, OwnerFallbackStillRefusesUnknownTypes) {
  Instance owner(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(owner.create(), standin::kResultOk);

  // The same type is refused without an owner in the first test, so passing one opens no other way
  // in.
  Instance child(host_, 112, owner.object());
  EXPECT_EQ(child.create(), standin::kResultNotImplemented);
  EXPECT_EQ(child.object(), nullptr);
  EXPECT_THAT(host_.log().lines(), IsEmpty());
}

// What an image-decoder instance may write into its own blocks at creation.
const std::vector<ByteRange> kOwnedInRecord = {{ir::instance_object, ir::instance_object + 8}};
// Bytes 0 to 31, the room of four 8-byte function pointers.
const std::vector<ByteRange> kOwnedSettings = {{0, 32}};
const std::vector<ByteRange> kOwnedImageEntries = {{0, 32}};

// One fill alone can hide a write: a field set to zero looks untouched under 0x00 but shows under
// 0xA5 and 0xFF.
class InstanceUnderFill : public testing::TestWithParam<host_test::Fill> {
 protected:
  // The version line of the add-on's creation is checked on its own
  // (addon_object_test.cpp): what the tests see is what came after.
  void SetUp() override {
    ASSERT_EQ(host_.create(), standin::kResultOk);
    host_.log().clear();
  }

  // GoogleTest sets the parameter before it constructs the fixture, so `GetParam()` can be used in
  // a member initializer.
  StandInHost host_{kAddonPath, GetParam().byte};
};

TEST_P(InstanceUnderFill, CreationWritesOnlyTheFieldsTheInstanceOwns) {
  Instance instance(host_, standin::kTypeImageDecoder);
  InstanceSnapshot before(instance);
  // Taken after `SetUp` has created the add-on, so what that step wrote into the shared blocks is
  // not held against the instance.
  Snapshot global(host_.globalRecord());
  Snapshot callbacks(host_.addonCallbacks());

  ASSERT_EQ(instance.create(), standin::kResultOk);

  EXPECT_THAT(before.record.changedOutside(kOwnedInRecord), IsEmpty());
  EXPECT_THAT(before.info.changedOutside(), IsEmpty());
  EXPECT_THAT(before.settings.changedOutside(kOwnedSettings), IsEmpty());
  EXPECT_THAT(before.imgdec.changedOutside(), IsEmpty());
  EXPECT_THAT(before.imgdecCallbacks.changedOutside(kOwnedImageEntries), IsEmpty());
  EXPECT_THAT(global.changedOutside(), IsEmpty());
  EXPECT_THAT(callbacks.changedOutside(), IsEmpty());
}

TEST_P(InstanceUnderFill, TheImageRoadWritesIntoNoHostBlock) {
  Instance instance(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), standin::kResultOk);
  host_.files().addFile("square.svg", host_test::bytesOf(host_test::kRedSquare));
  // Taken after creation, so the entries and the object pointer bound there must now stay as they
  // are too, and no owned ranges are passed below.
  InstanceSnapshot before(instance);
  const std::vector<Snapshot> hostBlocks = {Snapshot(host_.globalRecord()), Snapshot(host_.hostServices()),
                                            Snapshot(host_.fileServices()), Snapshot(host_.addonCallbacks())};

  std::uint32_t width = 0, height = 0;
  // 4 x 4 pixels of 4 bytes make 64 bytes, and one row is 16, the stride given to `decode`.
  std::vector<std::uint8_t> pixels(4 * 4 * 4);
  EXPECT_TRUE(instance.supportedFormat("square.svg"));
  EXPECT_TRUE(instance.load("square.svg", host_test::kRedSquare.data(), host_test::kRedSquare.size(), width, height));
  EXPECT_TRUE(instance.decode(pixels.data(), pixels.size(), 4, 4, 16, standin::kFormatRgba));
  // The answer is left unchecked, as only writes into the blocks matter here.
  instance.settings().string("id", "value");

  EXPECT_THAT(before.record.changedOutside(), IsEmpty());
  EXPECT_THAT(before.info.changedOutside(), IsEmpty());
  EXPECT_THAT(before.settings.changedOutside(), IsEmpty());
  EXPECT_THAT(before.imgdec.changedOutside(), IsEmpty());
  EXPECT_THAT(before.imgdecCallbacks.changedOutside(), IsEmpty());
  for (const auto& block : hostBlocks) EXPECT_THAT(block.changedOutside(), IsEmpty());
}

TEST_P(InstanceUnderFill, ReadTagAnswersFalseAndLeavesTheTagAlone) {
  Instance instance(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(instance.create(), standin::kResultOk);
  host_.files().addFile("square.svg", host_test::bytesOf(host_test::kRedSquare));

  // A file that is there, one that is not and an empty name must all get the same answer, each
  // with a freshly filled tag.
  for (const char* name : {"square.svg", "missing.svg", ""}) {
    SCOPED_TRACE(std::string("name '") + name + "'");
    RawBlock tag(standin::layout::img_tag::size, GetParam().byte);
    Snapshot before(tag);
    EXPECT_FALSE(instance.readTag(name, tag));
    EXPECT_THAT(before.changedOutside(), IsEmpty());
  }
}

// Three tests under three fills make nine runs; `PrintTo` for `Fill` names the byte in a failure,
// such as "fill 0xA5".
INSTANTIATE_TEST_SUITE_P(Fills, InstanceUnderFill, testing::ValuesIn(host_test::kFills));

}  // namespace
