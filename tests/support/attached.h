// A fixture with the library attached, as after the host loaded it.
#ifndef TORVANE_TESTS_SUPPORT_ATTACHED_H
#define TORVANE_TESTS_SUPPORT_ATTACHED_H

#include <gtest/gtest.h>

#include "interface/lifetime.h"

namespace torvane::testing {

class Attached : public ::testing::Test {
protected:
  void SetUp() override { ProcessAttach(); }
  void TearDown() override { ProcessDetach(); }
};

} // namespace torvane::testing

#endif
