// A test that needs another program skips without it on a developer's machine, but fails
// under CI, where test.sh installs every program: a missing install step must show.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>

#define ORBEL_TOOL_MISSING(what)                                       \
  do {                                                                 \
    if (std::getenv("CI") != nullptr) FAIL() << what << " (under CI)"; \
    GTEST_SKIP() << what;                                              \
  } while (false)
