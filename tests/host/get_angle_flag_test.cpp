// GetAngle hands the inertial sensor's driver the flag 0 in its first 14 calls and 1 from the
// fifteenth on, for good. The driver checks both parts' chip IDs at every call while the flag is
// 0 and reads only their data afterwards, so the bus shows each call's flag: the ID register's
// address (0x00) written once per part, or not at all.
#include <algorithm>
#include <string>
#include <vector>

#include "balance.h"
#include "sim_imu.h"
#include "test_support.h"

namespace {

class GetAngleFlag : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    start_clocks_and_uart0();
    const float gyro[3] = {0.0f, 0.0f, 0.0f};
    const float acc[3] = {0.0f, -1.0f, 0.0f};
    sim::imu_set(gyro, acc);
  }
};

TEST_F(GetAngleFlag, ZeroForCallsOneToFourteenThenOneForGood) {
  for (int call = 1; call <= 400; ++call) {
    sim::imu_bus_trace_start();
    GetAngle();
    const std::vector<std::string> wire = sim::imu_bus_trace();
    const auto id_reads = std::count(wire.begin(), wire.end(), std::string("W 00 A"));
    ASSERT_EQ(id_reads, call < 15 ? 2 : 0) << "call " << call;
  }
}

}  // namespace
