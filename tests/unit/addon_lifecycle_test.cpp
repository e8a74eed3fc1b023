// Instance creation, destruction and setting dispatch with add-on and instance
// classes that only tests can provide.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstring>

#include "fake_host.h"
#include "image_decoder.h"

using orvo::addon::CAddonBase;
using orvo::addon::CInstanceImageDecoder;
using orvo::addon::IAddonInstance;
using orvo::addon::InstanceRecordRef;
using orvo::addon::SettingValue;
using testing::ElementsAre;

namespace {

// Counts `TestInstance` destructor runs. It is a global because the code under test deletes the
// objects; `SetUp` zeroes it so that no count carries over between tests.
int g_instances_destroyed = 0;

class TestInstance : public CInstanceImageDecoder {
 public:
  using CInstanceImageDecoder::CInstanceImageDecoder;
  ~TestInstance() override { ++g_instances_destroyed; }
  // Answers 42 where the add-on answers 7, so the status alone tells which object took the call.
  ADDON_RESULT ChangeInstanceSetting(const std::string& id, const SettingValue& value) override {
    last_setting = id + "=" + value.GetString();
    return 42;
  }
  bool LoadImageFromMemory(const std::string&, const uint8_t*, uint64_t, uint32_t&,
                           uint32_t&) override {
    return true;
  }
  bool Decode(uint8_t*, uint64_t, uint32_t, uint32_t, uint32_t, int32_t) override {
    return true;
  }
  std::string last_setting;
};

// An add-on whose CreateInstance does whatever the test says.
class ScriptedAddon : public CAddonBase {
 public:
  // While this is empty, `CreateInstance` answers not-implemented; the call is counted either way.
  std::function<ADDON_RESULT(InstanceRecordRef&, void*&)> create;
  int create_calls = 0;
  std::string last_setting;

  ADDON_RESULT CreateInstance(InstanceRecordRef& instance, void*& handle) override {
    ++create_calls;
    return create ? create(instance, handle) : ADDON_RESULT_NOT_IMPLEMENTED;
  }
  ADDON_RESULT ChangeSetting(const std::string& id, const SettingValue& value) override {
    last_setting = id + "=" + value.GetString();
    return 7;
  }
};

// An owner instance that answers child creation with a fixed status.
class OwnerInstance : public IAddonInstance {
 public:
  OwnerInstance(const InstanceRecordRef& instance, ADDON_RESULT answer)
      : IAddonInstance(instance), m_answer(answer) {}
  ADDON_RESULT CreateChildInstance(InstanceRecordRef&, void*&) override { return m_answer; }

 private:
  ADDON_RESULT m_answer;
};

// Each test starts with a live `ScriptedAddon` made through the host. `addon` is a borrowed
// pointer that the fixture never deletes, and it must be set anew when a test creates another
// add-on.
class LifecycleTest : public testing::Test {
 protected:
  void SetUp() override {
    g_instances_destroyed = 0;
    ASSERT_EQ(host.Create([this] { return addon = new ScriptedAddon; }), ADDON_RESULT_OK);
  }
  // Goes through the callback table with the raw add-on pointer, as a host does, so the checks
  // around the add-on's own `CreateInstance` are exercised too.
  ADDON_RESULT CreateInstance(FakeHost::Instance& instance) {
    return host.callbacks.create_instance(host.global.addon_object, &instance.record);
  }

  FakeHost host;
  ScriptedAddon* addon = nullptr;
};

// The lambda leaves the handle unset and still reports OK. The entry must turn that into a
// failure, and `ElementsAre` demands exactly this one log line.
TEST_F(LifecycleTest, OkWithoutAnObjectIsAFailureWithAFatalMessage) {
  addon->create = [](InstanceRecordRef&, void*&) { return ADDON_RESULT_OK; };
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  EXPECT_EQ(CreateInstance(instance), ADDON_RESULT_FAILED);
  EXPECT_THAT(host.log, ElementsAre(LogLine{LOG_LEVEL_FATAL,
                                            "orvo::addon::CAddonBase CreateInstance returned an "
                                            "empty instance pointer, but reported OK!"}));
}

// The returned object is built over `other`, whose record has type 112, not over the record the
// host passed in. The host never receives the refused object, so the entry has to delete it: the
// count of 1 proves that, and the null slot shows that nothing dangling stays in the host's
// record.
TEST_F(LifecycleTest, AnObjectOfAnotherTypeIsDestroyedAndRefused) {
  FakeHost::Instance other(112);
  addon->create = [&other](InstanceRecordRef&, void*& handle) {
    // The cast comes before the conversion to `void*`, which forgets the type; whoever casts back
    // must name the same class, `IAddonInstance`.
    handle = static_cast<IAddonInstance*>(new TestInstance(InstanceRecordRef{&other.record}));
    return ADDON_RESULT_OK;
  };
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  EXPECT_EQ(CreateInstance(instance), ADDON_RESULT_FAILED);
  EXPECT_EQ(instance.record.instance_object, nullptr);
  EXPECT_EQ(g_instances_destroyed, 1);
  EXPECT_THAT(host.log,
              ElementsAre(LogLine{LOG_LEVEL_FATAL,
                                  "orvo::addon::CAddonBase CreateInstance difference between "
                                  "given and returned"}));
}

TEST_F(LifecycleTest, OtherStatusesWithoutAnObjectPassUnchangedAndSilently) {
  for (ADDON_RESULT status : {ADDON_RESULT{ADDON_RESULT_FAILED}, ADDON_RESULT{ADDON_RESULT_UNHANDLED}, 99}) {
    addon->create = [status](InstanceRecordRef&, void*&) { return status; };
    FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
    EXPECT_EQ(CreateInstance(instance), status);
  }
  EXPECT_TRUE(host.log.empty());
}

// A failed or unhandled answer from the owner is passed on as it is, and the add-on is not asked:
// `create_calls` stays 0 over both rounds.
TEST_F(LifecycleTest, AnOwnersFinalAnswerEndsTheCall) {
  FakeHost::Instance owner_record(INSTANCE_TYPE_IMAGE_DECODER);
  for (ADDON_RESULT answer : {ADDON_RESULT{ADDON_RESULT_FAILED}, ADDON_RESULT{ADDON_RESULT_UNHANDLED}}) {
    OwnerInstance owner(InstanceRecordRef{&owner_record.record}, answer);
    FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
    instance.info.owner_instance = static_cast<IAddonInstance*>(&owner);
    EXPECT_EQ(CreateInstance(instance), answer);
  }
  EXPECT_EQ(addon->create_calls, 0);
}

// Not-implemented is the answer that moves the request on to the add-on. The object made there is
// then destroyed through the host's entry, which must delete it once.
TEST_F(LifecycleTest, AnOwnerWithoutChildrenFallsBackToTheAddon) {
  FakeHost::Instance owner_record(INSTANCE_TYPE_IMAGE_DECODER);
  OwnerInstance owner(InstanceRecordRef{&owner_record.record}, ADDON_RESULT_NOT_IMPLEMENTED);
  addon->create = [](InstanceRecordRef& ref, void*& handle) {
    handle = static_cast<IAddonInstance*>(new TestInstance(ref));
    return ADDON_RESULT_OK;
  };
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  instance.info.owner_instance = static_cast<IAddonInstance*>(&owner);
  EXPECT_EQ(CreateInstance(instance), ADDON_RESULT_OK);
  EXPECT_EQ(addon->create_calls, 1);
  host.callbacks.destroy_instance(host.global.addon_object, &instance.record);
  EXPECT_EQ(g_instances_destroyed, 1);
}

// The add-on deletes the object itself and clears the slot in the record. The destroy entry must
// then leave the object alone, as a second delete would be undefined behaviour.
TEST_F(LifecycleTest, ReleaseInstanceMayTakeTheObjectAway) {
  struct ReleasingAddon : ScriptedAddon {
    void ReleaseInstance(InstanceRecordRef& instance, void* object) override {
      delete static_cast<IAddonInstance*>(object);
      instance.record->instance_object = nullptr;
    }
  };
  host.Destroy();
  ASSERT_EQ(host.Create([this] { return addon = new ReleasingAddon; }), ADDON_RESULT_OK);
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  // The result needs no variable: construction enters the object in the record, where the destroy
  // entry finds it.
  new TestInstance(InstanceRecordRef{&instance.record});
  host.callbacks.destroy_instance(host.global.addon_object, &instance.record);
  EXPECT_EQ(g_instances_destroyed, 1);
}

// A non-null `single_instance_object` makes the constructor throw; the address of an int is enough
// for that. The marker 0x1234 is merely compared, to show that a refused construction does not
// overwrite the slot.
TEST_F(LifecycleTest, ConstructionRefusedInSingleInstanceWay) {
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  int stand_in = 0;
  host.global.single_instance_object = &stand_in;
  void* const before = reinterpret_cast<void*>(0x1234);
  instance.record.instance_object = before;
  try {
    TestInstance picture(InstanceRecordRef{&instance.record});
    FAIL() << "construction went through";
  } catch (const std::logic_error& error) {
    EXPECT_STREQ(error.what(),
                 "orvo::addon::CInstanceImageDecoder: Creation of multiple together with single "
                 "instance way is not allowed!");
  }
  EXPECT_EQ(instance.record.instance_object, before);
  // At the refusal the setting entries are already present, while the decoder entries are still
  // empty.
  EXPECT_EQ(instance.entries.decode, nullptr);
  EXPECT_NE(instance.settings.setting_int, nullptr);
  // `stand_in` dies with this body but the fixture's host lives on until teardown, so the pointer
  // is cleared first.
  host.global.single_instance_object = nullptr;
}

TEST_F(LifecycleTest, SettingValuesReachTheAddonAsText) {
  void* object = host.global.addon_object;
  const ADDON_CALLBACKS& table = host.callbacks;
  // The calls are stored and run one by one in the loop, because each overwrites `last_setting`.
  // Floats arrive with six decimals, so 0.5 becomes `0.500000`.
  struct Case {
    std::function<ADDON_RESULT()> call;
    const char* expected;
  } cases[] = {
      {[&] { return table.setting_string(object, "s", "text"); }, "s=text"},
      {[&] { return table.setting_bool(object, "b", 2); }, "b=1"},  // any nonzero byte
      {[&] { return table.setting_bool(object, "b", 0); }, "b=0"},
      {[&] { return table.setting_int(object, "i", 0); }, "i=0"},
      {[&] { return table.setting_int(object, "i", INT32_MIN); }, "i=-2147483648"},
      {[&] { return table.setting_int(object, "i", 2147483647); }, "i=2147483647"},
      {[&] { return table.setting_float(object, "f", 0.5f); }, "f=0.500000"},
      {[&] { return table.setting_float(object, "f", -1.25f); }, "f=-1.250000"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.call(), 7) << c.expected;
    EXPECT_EQ(addon->last_setting, c.expected);
  }
}

// One function serves both tables, and the object pointer passed in decides who receives the
// setting: here the instance answers 42 and the add-on records nothing.
TEST_F(LifecycleTest, TheSameSettingEntriesReachAnInstance) {
  FakeHost::Instance instance(INSTANCE_TYPE_IMAGE_DECODER);
  auto* picture = new TestInstance(InstanceRecordRef{&instance.record});
  EXPECT_EQ(instance.settings.setting_float, host.callbacks.setting_float);
  EXPECT_EQ(instance.settings.setting_float(instance.record.instance_object, "f", 0.5f), 42);
  EXPECT_EQ(picture->last_setting, "f=0.500000");
  EXPECT_EQ(addon->last_setting, "");
  delete picture;
}

}  // namespace
