/*
 * Boots the firmware and expects the time limit to end it.
 */
#include <gtest/gtest.h>

#include "sim.h"
#include "sim_probe.h"

TEST(Smoke, Boots) {
  const std::string why = sim::boot(0.1);
  EXPECT_NE(why.find("time limit"), std::string::npos) << why;
}
