// The protection check's report: the risky entries in order and its exact keys.
#include "protection/protection.h"

#include <gtest/gtest.h>

#include "protection/protection_fixture.h"

namespace norvel::protection {
namespace {

#ifndef _WIN32  // the entries are Linux command lines, whose programs are Linux paths
using testing::write_file;

class ProtectionTest : public testing::ProtectionHome {};

TEST_F(ProtectionTest, ReportKeepsRiskyEntriesInOrderAndWritesEveryKey) {
  const Env env = linux_env();
  write_file(home_ / ".x" / "bad", "x");
  std::vector<StartupEntry> entries = {
      {std::nullopt, json::Value{{"id", "a"}}},
      {(home_ / "gone").string(), json::Value{{"id", "b"}}},
      {(home_ / ".x" / "bad").string(), json::Value{{"id", "c"}}},
  };
  const json::Value report = check(env, std::move(entries));
  EXPECT_EQ(json::compact(report["risky"]),
            R"([{"item":{"id":"b"},"risks":["missing_program"]},{"item":{"id":"c"},"risks":["hidden_location"]}])");
  EXPECT_EQ(report["startup_checked"], 3);
  EXPECT_TRUE(report["permissions"].is_null());
  EXPECT_EQ(json::compact(report["security"]), "[]");  // no Windows defence is listed on Linux
  std::vector<std::string> keys;
  for (auto it = report.begin(); it != report.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"security", "risky", "startup_checked", "permissions"}));

  const json::Value empty = check(env, {});
  EXPECT_EQ(json::compact(empty["risky"]), "[]");
  EXPECT_EQ(empty["startup_checked"], 0);
}
#endif

}  // namespace
}  // namespace norvel::protection
