// The settings read from the environment: a whole number in a range, written
// in digits alone and no more of them than the largest value has, and a
// switch that only "1" turns on.
#include "platform/environment.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace kltest {
namespace {

constexpr const char* kName = "KINLINT_TEST_SETTING";

// Sets the test's setting for its scope (unset when `value` is null).
class Setting {
 public:
  explicit Setting(const char* value) {
    if (value)
      setenv(kName, value, 1);
    else
      unsetenv(kName);
  }
  ~Setting() { unsetenv(kName); }
  Setting(const Setting&) = delete;
  Setting& operator=(const Setting&) = delete;
};

TEST(EnvNumber, ReadsDigitsInTheRangeAndNothingElse) {
  struct Row {
    const char* value;
    unsigned long least, most;
    bool ok;
    unsigned long read;
  };
  const Row rows[] = {
      {"1", 1, 64, true, 1},         {"64", 1, 64, true, 64},
      {"09", 1, 64, true, 9},        {"0", 1, 64, false, 0},
      {"65", 1, 64, false, 0},       {"007", 1, 64, false, 0},
      {"", 1, 64, false, 0},         {" 4", 1, 64, false, 0},
      {"4x", 1, 64, false, 0},       {"0", 0, 65535, true, 0},
      {"00065", 0, 65535, true, 65}, {"65535", 0, 65535, true, 65535},
      {"65536", 0, 65535, false, 0}, {"099999", 0, 65535, false, 0},
      {"-5", 0, 65535, false, 0},    {"+5", 0, 65535, false, 0},
  };
  for (const Row& r : rows) {
    Setting s(r.value);
    const platform::env_number n = platform::env_number_of(kName, r.least, r.most);
    ASSERT_NE(n.text, nullptr) << r.value;
    EXPECT_EQ(std::string(n.text), r.value);
    EXPECT_EQ(n.ok, r.ok) << r.value << " in " << r.least << ".." << r.most;
    EXPECT_EQ(n.value, r.read) << r.value;
  }
  Setting unset(nullptr);
  const platform::env_number n = platform::env_number_of(kName, 0, 9);
  EXPECT_EQ(n.text, nullptr);
  EXPECT_FALSE(n.ok);
}

TEST(EnvSwitch, OnlyOneTurnsItOn) {
  {
    Setting on("1");
    EXPECT_TRUE(platform::env_switch_on(kName));
  }
  for (const char* v : {"0", "", "yes", "11", " 1"}) {
    Setting s(v);
    EXPECT_FALSE(platform::env_switch_on(kName)) << v;
  }
  Setting unset(nullptr);
  EXPECT_FALSE(platform::env_switch_on(kName));
}

}  // namespace
}  // namespace kltest
