#pragma once
// A minimal in-process host for unit tests of the interface layer: real
// records from the add-on's own header, a log that collects lines, and files
// served from memory. The stand-in host in stand-in-host/ is the independent one.

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "addon_base.h"

struct LogLine {
  int32_t level;
  std::string text;
  bool operator==(const LogLine& other) const {
    return level == other.level && text == other.text;
  }
};

// Which add-on object ADDON_Create makes in the unit tests.
extern std::function<orvo::addon::CAddonBase*()> g_make_addon;

class FakeHost {
 public:
  FakeHost();
  ~FakeHost();

  ADDON_GLOBAL_RECORD global{};
  ADDON_HOST_SERVICES services{};
  ADDON_FILE_SERVICES files{};
  ADDON_CALLBACKS callbacks{};

  std::vector<LogLine> log;
  std::map<std::string, std::string> file_contents;
  int opens = 0;
  int closes = 0;
  int reads = 0;

  // An instance record with its tables, owned by the host.
  struct Instance {
    ADDON_INSTANCE_INFO info{};
    ADDON_INSTANCE_RECORD record{};
    ADDON_INSTANCE_CALLBACKS settings{};
    ADDON_IMGDEC_RECORD decoder{};
    ADDON_IMGDEC_CALLBACKS entries{};
    explicit Instance(int32_t type);
  };

  ADDON_RESULT Create(std::function<orvo::addon::CAddonBase*()> make);
  void Destroy();
};
