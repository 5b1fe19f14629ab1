// The progress bar: silent in a run's first second and when not wanted, throttled, and
// gone at the end.
#include "cli/progress.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

using Clock = cli::ProgressBar::Clock;
using std::chrono::milliseconds;

// Gives the bar a FILE to write to and the test the text. open_memstream allocates the buffer
// itself: it must be freed by the caller, and only after fclose, which may still move it.
struct Captured {
  char* data = nullptr;
  std::size_t size = 0;
  // Declared after data and size, because open_memstream gets their addresses; initialised later,
  // they would wipe what it stored.
  std::FILE* file = open_memstream(&data, &size);
  ~Captured() {
    std::fclose(file);
    std::free(data);
  }
  // data and size are only up to date after a flush. The text is everything written since the
  // start, not just the last line.
  std::string Text() {
    std::fflush(file);
    return std::string(data, size);
  }
};

TEST(ProgressBar, WaitsASecondThenDrawsThrottledAndRemovesItself) {
  Captured out;
  const Clock::time_point start = Clock::now();
  cli::ProgressBar bar(true, 1000, out.file);
  bar.Show(100, start + milliseconds(500));
  EXPECT_EQ(out.Text(), "");
  bar.Show(500, start + milliseconds(1100));
  const std::string first = out.Text();
  EXPECT_EQ(first.rfind("\r50 % [##########..........] 500/1000 Zeilen, noch ", 0), 0u) << first;
  EXPECT_TRUE(first.ends_with("\x1b[K")) << first;
  bar.Show(510, start + milliseconds(1150));  // too soon after the last
  EXPECT_EQ(out.Text(), first);
  // 300 ms after the line drawn at 1100 ms, so this one comes through.
  bar.Show(600, start + milliseconds(1400));
  EXPECT_NE(out.Text().find("\r60 % "), std::string::npos);
  bar.End();
  EXPECT_TRUE(out.Text().ends_with("\r\x1b[K"));
}

TEST(ProgressBar, NothingWhenNotShownOrNeverDrawn) {
  Captured out;
  const Clock::time_point start = Clock::now();
  cli::ProgressBar hidden(false, 1000, out.file);
  hidden.Show(500, start + std::chrono::seconds(5));
  hidden.End();
  // Wanted, but over within the first second: as no line was drawn, End has none to remove.
  cli::ProgressBar quick(true, 1000, out.file);
  quick.Show(1000, start + milliseconds(300));
  quick.End();
  EXPECT_EQ(out.Text(), "");
}

TEST(ProgressBar, LineTellsTheTimeLeftAndFitsTheScreen) {
  struct Case {
    std::uint64_t done, total;
    Clock::duration elapsed;
    std::string expected;
  };
  // The time left is the elapsed time scaled by the rows to go: 1 of 4 in 2 s leaves 3 * 2 = 6 s,
  // and 9999 * 2 = 19998 s shows as 5 h 33 min, seconds dropped. Without a finished row there is
  // no rate and so no time; 12 of 10 is held at 10.
  const Case cases[] = {
      {1, 4, std::chrono::seconds(2), "25 % [#####...............] 1/4 Zeilen, noch 6 s"},
      {1, 100, std::chrono::seconds(2), "1 % [....................] 1/100 Zeilen, noch 3 min 18 s"},
      {1, 10000, std::chrono::seconds(2),
       "0 % [....................] 1/10000 Zeilen, noch 5 h 33 min"},
      {0, 10, std::chrono::seconds(2), "0 % [....................] 0/10 Zeilen"},
      {12, 10, std::chrono::seconds(2), "100 % [####################] 10/10 Zeilen"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(cli::ProgressBar::Line(c.done, c.total, c.elapsed), c.expected);
  }
  const std::string widest =
      cli::ProgressBar::Line(4294967295u, 4294967296u, std::chrono::hours(1000));
  EXPECT_LE(widest.size(), 79u) << widest;
}

}  // namespace
