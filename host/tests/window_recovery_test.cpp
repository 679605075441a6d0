#include "core/window_recovery.h"

#include <gtest/gtest.h>

namespace quillory {
namespace {

using namespace std::chrono_literals;

TEST(WindowRecovery, ThreeEndsWithinAMinuteAreALoopAndSpreadOnesAreNot) {
  const CrashLoop::Clock::time_point t0{};
  CrashLoop spread;
  for (int i = 0; i < 10; ++i) EXPECT_FALSE(spread.ended(t0 + i * 31s)) << i;
  CrashLoop loop;
  EXPECT_FALSE(loop.ended(t0));
  EXPECT_FALSE(loop.ended(t0 + 20s));
  EXPECT_TRUE(loop.ended(t0 + 59s));
  // Counted afresh after a loop was reported.
  EXPECT_FALSE(loop.ended(t0 + 60s));
  CrashLoop edge;
  EXPECT_FALSE(edge.ended(t0));
  EXPECT_FALSE(edge.ended(t0 + 30s));
  EXPECT_FALSE(edge.ended(t0 + 60s));  // the first is a minute old: two within the minute
  EXPECT_TRUE(edge.ended(t0 + 61s));
}

TEST(WindowRecovery, ThePageComesBackWhereItWasWithTheMark) {
  const std::string start = "quillory://localhost/index.html";
  struct Case {
    const char* uri;
    const char* address;
  } cases[] = {
      {"quillory://localhost/index.html#/register?account=2", "quillory://localhost/index.html?restarted=crashed#/register?account=2"},
      {"quillory://localhost/index.html", "quillory://localhost/index.html?restarted=crashed"},
      // Marked once, however often it ended.
      {"quillory://localhost/index.html?restarted=crashed#/loans", "quillory://localhost/index.html?restarted=crashed#/loans"},
      // Not one of the program's pages (an empty view): the first page.
      {"", "quillory://localhost/index.html?restarted=crashed"},
      {"https://example.com/#/x", "quillory://localhost/index.html?restarted=crashed"},
  };
  for (const Case& c : cases) EXPECT_EQ(restarted_address(c.uri, start), c.address) << c.uri;
}

}  // namespace
}  // namespace quillory
