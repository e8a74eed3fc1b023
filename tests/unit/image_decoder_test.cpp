// The image-decoder entries: tag conversion into the host's record and
// exceptions that must never reach the host.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "fake_host.h"
#include "image_decoder.h"

using orvo::addon::CAddonBase;
using orvo::addon::CInstanceImageDecoder;
using orvo::addon::ImageTag;
using orvo::addon::InstanceRecordRef;
using testing::ElementsAre;

namespace {

// `fill` scripts the tag answer, and `on_call` runs first in the other three methods so that a
// test can make them throw. Each must be set before a method that uses it is called: an empty
// `std::function` throws `std::bad_function_call`.
class TaggedInstance : public CInstanceImageDecoder {
 public:
  using CInstanceImageDecoder::CInstanceImageDecoder;
  std::function<bool(ImageTag&)> fill;
  std::function<void()> on_call;

  bool ReadImageTags(const std::string&, ImageTag& tag) override { return fill(tag); }
  bool IsSupportedFile(const std::string& name) override {
    on_call();
    return !name.empty();
  }
  bool LoadImageFromMemory(const std::string&, const uint8_t*, uint64_t, uint32_t&,
                           uint32_t& height) override {
    on_call();
    // Written to `height` alone, to show that the reference leads to the host's own variable.
    height = 77;
    return true;
  }
  bool Decode(uint8_t*, uint64_t, uint32_t, uint32_t, uint32_t, int32_t) override {
    on_call();
    return true;
  }
};

// Holds one instance built over a host record, and a tag record painted with 0xAB before each
// test, so that bytes the add-on did not write can be told from written zeros.
class ImageDecoderTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(host.Create([] { return new CAddonBase; }), ADDON_RESULT_OK);
    picture = new TaggedInstance(InstanceRecordRef{&instance.record});
    picture->on_call = [] {};
    std::memset(&tag_record, 0xAB, sizeof tag_record);
  }
  void TearDown() override {
    delete picture;
    for (char* text : texts_read) std::free(text);
  }

  // The texts of a record the add-on filled are the host's, freed here.
  bool ReadTag() {
    // On false the pointers are still painted bytes and must not be collected, or `TearDown` would
    // free garbage.
    if (!instance.entries.read_tag(instance.record.instance_object, "a.svg", &tag_record)) {
      return false;
    }
    // Collected after each success, as the next read overwrites the pointers: the distance test
    // fills the same record twice.
    texts_read.insert(texts_read.end(), {tag_record.camera_make, tag_record.camera_model,
                                         tag_record.date_time, tag_record.description,
                                         tag_record.comment});
    return true;
  }

  FakeHost host;
  FakeHost::Instance instance{INSTANCE_TYPE_IMAGE_DECODER};
  TaggedInstance* picture = nullptr;
  ADDON_IMG_TAG tag_record;
  std::vector<char*> texts_read;
};

bool AllBytesAre(const void* data, size_t size, uint8_t value) {
  const auto* bytes = static_cast<const uint8_t*>(data);
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] != value) return false;
  }
  return true;
}

// The width is set before false is returned, so a copy made too early would show in the painted
// bytes.
TEST_F(ImageDecoderTest, FalseWritesNothing) {
  picture->fill = [](ImageTag& tag) {
    tag.width = 5;
    return false;
  };
  EXPECT_FALSE(ReadTag());
  EXPECT_TRUE(AllBytesAre(&tag_record, sizeof tag_record, 0xAB));
}

// 2.75 has to become 2 and -2.75 to become -2; rounding down would give -3 for the second. The
// timestamp does not fit in 32 bits, so a narrowed copy would show. The record is not repainted
// between the rounds, so its alignment bytes must survive both reads.
TEST_F(ImageDecoderTest, ValuesAreCopiedWithDistanceTruncatedTowardZero) {
  for (float distance : {2.75f, -2.75f}) {
    picture->fill = [distance](ImageTag& tag) {
      tag.width = 640;
      tag.distance = distance;
      tag.timestamp = -5000000000;
      tag.flash = 14;
      tag.iso_equivalent = 15;
      tag.gps_present = true;
      tag.latitude_ref = 'N';
      tag.latitude[2] = 1.5f;
      tag.altitude = 12.5f;
      return true;
    };
    ASSERT_TRUE(ReadTag());
    EXPECT_EQ(tag_record.width, 640);
    EXPECT_EQ(tag_record.distance, distance > 0 ? 2.0f : -2.0f);
    EXPECT_EQ(tag_record.timestamp, -5000000000);
    EXPECT_EQ(tag_record.flash, 14);
    EXPECT_EQ(tag_record.iso_equivalent, 15);
    EXPECT_EQ(tag_record.latitude_ref, 'N');
    EXPECT_EQ(tag_record.latitude[2], 1.5f);
    EXPECT_EQ(tag_record.altitude, 12.5f);
    // Alignment bytes stay the host's.
    EXPECT_TRUE(AllBytesAre(tag_record.alignment_0, 2, 0xAB));
    EXPECT_TRUE(AllBytesAre(tag_record.alignment_1, 3, 0xAB));
    EXPECT_TRUE(AllBytesAre(tag_record.alignment_2, 4, 0xAB));
  }
}

// The tag carries GPS values, yet with `gps_present` false none may get through. The record starts
// out painted, so the blanks and zeros must be written, not merely left out.
TEST_F(ImageDecoderTest, WithoutGpsTheGpsValuesAreBlanksAndZeros) {
  picture->fill = [](ImageTag& tag) {
    tag.gps_present = false;
    tag.latitude_ref = 'N';
    tag.longitude_ref = 'E';
    tag.latitude[0] = tag.longitude[1] = 3.0f;
    tag.altitude_ref = 1;
    tag.altitude = 9.0f;
    return true;
  };
  ASSERT_TRUE(ReadTag());
  EXPECT_FALSE(tag_record.gps_present);
  EXPECT_EQ(tag_record.latitude_ref, ' ');
  EXPECT_EQ(tag_record.longitude_ref, ' ');
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(tag_record.latitude[i], 0.0f);
    EXPECT_EQ(tag_record.longitude[i], 0.0f);
  }
  EXPECT_EQ(tag_record.altitude_ref, 0);
  EXPECT_EQ(tag_record.altitude, 0.0f);
}

// A text left unset still becomes a block of its own, neither null nor shared. `TearDown` frees
// all five, so a shared block would be freed twice; the inner loop compares the ten pairs.
TEST_F(ImageDecoderTest, TextsAreFiveSeparateHeapCopies) {
  static const std::string kMake = "Maker";
  picture->fill = [](ImageTag& tag) {
    tag.camera_make = kMake;
    tag.comment = "note";
    return true;
  };
  ASSERT_TRUE(ReadTag());
  char* texts[] = {tag_record.camera_make, tag_record.camera_model, tag_record.date_time,
                   tag_record.description, tag_record.comment};
  EXPECT_STREQ(texts[0], "Maker");
  EXPECT_STREQ(texts[1], "");
  EXPECT_STREQ(texts[4], "note");
  for (int i = 0; i < 5; ++i) {
    ASSERT_NE(texts[i], nullptr);
    for (int j = 0; j < i; ++j) EXPECT_NE(texts[i], texts[j]);
  }
}

// Null data with size 0 still reaches the method, and the height changes from 2 to 77. A plain
// false is an ordinary answer and logs nothing.
TEST_F(ImageDecoderTest, ArgumentsAndResultsPassThrough) {
  uint32_t width = 1, height = 2;
  const ADDON_IMGDEC_CALLBACKS& entries = instance.entries;
  void* object = instance.record.instance_object;
  EXPECT_FALSE(entries.supported_format(object, ""));
  EXPECT_TRUE(entries.load_image_from_memory(object, "", nullptr, 0, &width, &height));
  EXPECT_EQ(height, 77u);
  EXPECT_TRUE(host.log.empty());
}

// Each entry catches what its method throws, answers false and logs one line with the method's
// name and the exception's text. The lines are compared in call order.
TEST_F(ImageDecoderTest, ExceptionsBecomeFalseAndALogLine) {
  uint32_t width = 1, height = 2;
  const ADDON_IMGDEC_CALLBACKS& entries = instance.entries;
  void* object = instance.record.instance_object;
  picture->on_call = [] { throw std::runtime_error("boom"); };
  EXPECT_FALSE(entries.supported_format(object, "x"));
  EXPECT_FALSE(entries.load_image_from_memory(object, "", nullptr, 0, &width, &height));
  picture->on_call = [] { throw std::bad_alloc(); };
  EXPECT_FALSE(entries.decode(object, nullptr, 0, 1, 1, 4, 3));
  // An int is no `std::exception` and has no `what()`, hence the fixed text in the log.
  picture->on_call = [] { throw 5; };
  EXPECT_FALSE(entries.decode(object, nullptr, 0, 1, 1, 4, 3));
  // The return type is spelled out because a body that just throws would be deduced as void, which
  // does not fit `fill`.
  picture->fill = [](ImageTag&) -> bool { throw std::logic_error("no tags"); };
  std::memset(&tag_record, 0xAB, sizeof tag_record);
  EXPECT_FALSE(ReadTag());
  EXPECT_TRUE(AllBytesAre(&tag_record, sizeof tag_record, 0xAB));
  EXPECT_THAT(host.log, ElementsAre(LogLine{LOG_LEVEL_ERROR, "IsSupportedFile: boom"},
                                    LogLine{LOG_LEVEL_ERROR, "LoadImageFromMemory: boom"},
                                    LogLine{LOG_LEVEL_ERROR, "Decode: std::bad_alloc"},
                                    LogLine{LOG_LEVEL_ERROR, "Decode: unknown exception"},
                                    LogLine{LOG_LEVEL_ERROR, "ReadImageTags: no tags"}));
}

// The constructor throws inside the add-on's `CreateInstance`, so neither the handle nor the OK is
// reached. The create entry must catch that, answer failed and log the message, here without a
// method name in front.
TEST(CreateInstanceEntry, SingleInstanceRefusalIsAFailureNotACrash) {
  FakeHost host;
  ASSERT_EQ(host.Create([] {
    struct PictureAddon : CAddonBase {
      ADDON_RESULT CreateInstance(InstanceRecordRef& instance, void*& handle) override {
        handle = new TaggedInstance(instance);
        return ADDON_RESULT_OK;
      }
    };
    return new PictureAddon;
  }), ADDON_RESULT_OK);
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  int stand_in = 0;
  host.global.single_instance_object = &stand_in;
  EXPECT_EQ(host.callbacks.create_instance(host.global.addon_object, &instance.record),
            ADDON_RESULT_FAILED);
  EXPECT_EQ(instance.record.instance_object, nullptr);
  EXPECT_THAT(host.log,
              ElementsAre(LogLine{LOG_LEVEL_ERROR,
                                  "orvo::addon::CInstanceImageDecoder: Creation of multiple "
                                  "together with single instance way is not allowed!"}));
  // Cleared before the locals go: `stand_in` was declared after `host` and is destroyed before it.
  host.global.single_instance_object = nullptr;
}

}  // namespace
