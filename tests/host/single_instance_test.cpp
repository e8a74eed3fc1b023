// The single-instance way: the host names one record and one existing object
// in the global record, and the add-on binds that object instead of creating.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "host_test_support.h"

namespace {

using host_test::kAddonPath;
using standin::Instance;
using standin::Snapshot;
using standin::StandInHost;
using testing::HasSubstr;
using testing::IsEmpty;
using testing::SizeIs;

constexpr const char* kRefusal =
    "orvo::addon::CInstanceImageDecoder: Creation of multiple together with single instance way is not allowed!";

class SingleInstance : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host_.create(), standin::kResultOk);
    host_.log().clear();  // the creation's version line (addon_object_test.cpp)
    ASSERT_EQ(single_.create(), standin::kResultOk);
  }
  // The objects stay with the records that made them once the host leaves
  // the single-instance way, so they are destroyed as usual.
  void TearDown() override { host_.setSingleInstance(nullptr, nullptr); }

  StandInHost host_{kAddonPath, 0xA5};
  Instance single_{host_, standin::kTypeImageDecoder};
};

TEST_F(SingleInstance, TheNamedRecordIsBoundToTheSingleObject) {
  Instance record(host_, standin::kTypeImageDecoder);
  host_.setSingleInstance(record.record().data(), single_.object());
  Snapshot imageEntries(record.imgdecCallbacks());

  EXPECT_EQ(record.create(), standin::kResultOk);

  EXPECT_EQ(record.object(), single_.object());
  // Binding constructs nothing, so the record's own image table stays empty.
  EXPECT_THAT(imageEntries.changedOutside(), IsEmpty());
  EXPECT_THAT(host_.log().lines(), IsEmpty());
}

TEST_F(SingleInstance, ARecordOfAnotherTypeIsNotBound) {
  Instance record(host_, 112);
  host_.setSingleInstance(record.record().data(), single_.object());

  EXPECT_EQ(record.create(), standin::kResultNotImplemented);
  EXPECT_EQ(record.object(), nullptr);
}

TEST_F(SingleInstance, AnotherRecordIsRefusedWithTheReasonLogged) {
  host_.setSingleInstance(single_.record().data(), single_.object());
  Instance other(host_, standin::kTypeImageDecoder);
  Snapshot record(other.record());
  Snapshot imageRecord(other.imgdecRecord());
  Snapshot imageEntries(other.imgdecCallbacks());

  EXPECT_EQ(other.create(), standin::kResultFailed);

  EXPECT_EQ(other.object(), nullptr);
  EXPECT_THAT(record.changedOutside(), IsEmpty());
  EXPECT_THAT(imageRecord.changedOutside(), IsEmpty());
  EXPECT_THAT(imageEntries.changedOutside(), IsEmpty());
  const auto lines = host_.log().lines();
  ASSERT_THAT(lines, SizeIs(1));
  EXPECT_EQ(lines[0].level, 3);
  EXPECT_THAT(lines[0].text, HasSubstr(kRefusal));
}

TEST_F(SingleInstance, TheAddonServesOnAfterARefusal) {
  host_.setSingleInstance(single_.record().data(), single_.object());
  Instance other(host_, standin::kTypeImageDecoder);
  ASSERT_EQ(other.create(), standin::kResultFailed);

  host_.setSingleInstance(nullptr, nullptr);
  EXPECT_EQ(other.create(), standin::kResultOk);
  EXPECT_NE(other.object(), nullptr);
}

TEST_F(SingleInstance, DestroyInstanceDestroysNothing) {
  std::uint32_t width = 0, height = 0;
  const std::string& svg = host_test::kRedSquare;
  ASSERT_TRUE(single_.load("square.svg", svg.data(), svg.size(), width, height));
  Instance bound(host_, standin::kTypeImageDecoder);
  host_.setSingleInstance(bound.record().data(), single_.object());
  ASSERT_EQ(bound.create(), standin::kResultOk);
  Snapshot record(single_.record());

  bound.destroy();
  single_.destroy();

  EXPECT_THAT(record.changedOutside(), IsEmpty());
  // The object keeps its loaded document: it was neither released nor deleted.
  std::vector<std::uint8_t> pixels(4 * 4 * 4, 0);
  EXPECT_TRUE(single_.decode(pixels.data(), pixels.size(), 4, 4, 16, standin::kFormatRgba));
  EXPECT_EQ(pixels[0], 255);
  EXPECT_EQ(pixels[3], 255);
}

}  // namespace
