// Steps that several end-to-end scenarios share.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "e2e/harness.h"
#include "engine/pcx_fixture.h"

namespace e2e {

// Waits until ORBEL/TEST.PCX is a complete 8-bit PCX file.
inline bool WaitForPicture(const WorkDir& dir, pcxfixture::Decoded& d) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < end) {
    if (pcxfixture::Decode8(dir.ReadFile("ORBEL/TEST.PCX"), d)) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

// After Quit: the terminal shows the cleared screen, the cursor visible at the top left,
// and has its modes back.
inline void ExpectLeftClearedAndRestored(Session& s) {
  EXPECT_TRUE(s.Blank()) << s.ScreenText();
  EXPECT_EQ(s.CursorRow(), 1);
  EXPECT_EQ(s.CursorColumn(), 1);
  EXPECT_TRUE(s.CursorVisible());
  EXPECT_TRUE(s.ModesRestored());
}

}  // namespace e2e
