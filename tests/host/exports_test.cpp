// The library's face to the host loader: exactly three plain-named exports,
// and the two version tables the host asks before anything else.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>

#include "host_test_support.h"

namespace {

using host_test::kAddonPath;

// name -> symbol type letter, for every defined dynamic symbol.
std::map<std::string, char> definedDynamicSymbols(const std::string& library) {
  const std::string command = "nm -D --defined-only '" + library + "'";
  std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), &pclose);
  std::map<std::string, char> symbols;
  if (!pipe) return symbols;
  char line[512];
  while (std::fgets(line, sizeof line, pipe.get())) {
    std::istringstream fields(line);
    std::string address, type, name;
    if (fields >> address >> type >> name) symbols[name] = type[0];
  }
  return symbols;
}

TEST(Exports, ExactlyTheThreeEntryFunctionsByPlainName) {
  const std::map<std::string, char> expected = {
      {"ADDON_Create", 'T'}, {"ADDON_GetTypeMinVersion", 'T'}, {"ADDON_GetTypeVersion", 'T'}};
  EXPECT_EQ(definedDynamicSymbols(kAddonPath), expected);
}

struct Versions {
  const char* version;
  const char* minVersion;
};

// Every type the add-on lists; all others answer "0.0.0" in both tables.
const std::map<std::int32_t, Versions> kListed = {
    {0, {"2.0.4", "2.0.3"}},   {1, {"0.0.0", "5.15.0"}},   {2, {"0.0.0", "1.1.0"}},   {3, {"0.0.0", "1.0.4"}},
    {4, {"0.0.0", "1.0.0"}},   {5, {"1.1.11", "1.1.11"}},  {6, {"0.0.0", "1.0.0"}},   {102, {"0.0.0", "4.0.0"}},
    {103, {"0.0.0", "3.0.0"}}, {104, {"0.0.0", "8.2.0"}},  {105, {"0.0.0", "3.4.0"}}, {106, {"0.0.0", "3.0.0"}},
    {107, {"0.0.0", "9.2.0"}}, {108, {"0.0.0", "2.2.0"}},  {109, {"0.0.0", "5.0.0"}}, {110, {"0.0.0", "3.0.1"}},
    {111, {"3.1.0", "3.1.0"}}, {112, {"0.0.0", "2.1.0"}},  {113, {"0.0.0", "1.1.0"}},
};

Versions expectedFor(std::int32_t type) {
  auto it = kListed.find(type);
  return it == kListed.end() ? Versions{"0.0.0", "0.0.0"} : it->second;
}

TEST(Exports, VersionTablesAnswerEveryTypeAsListed) {
  standin::AddonLibrary library(kAddonPath);
  // Every listed type and its neighbours (-1, 7, 101, 114 among them), and
  // the far ends of the range.
  std::vector<std::int32_t> types = {INT_MIN, -1000, INT_MAX, 1 << 16};
  for (std::int32_t type = -3; type <= 130; ++type) types.push_back(type);
  for (std::int32_t type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    const Versions expected = expectedFor(type);
    ASSERT_NE(library.typeVersion(type), nullptr);
    ASSERT_NE(library.typeMinVersion(type), nullptr);
    EXPECT_STREQ(library.typeVersion(type), expected.version);
    EXPECT_STREQ(library.typeMinVersion(type), expected.minVersion);
  }
}

}  // namespace
