#include "car_board.h"

#include "bmx055.h"

namespace sim {

void attach_car_board(Board& board) {
  board.attach<OledPanel>(car_board::kOled);
  board.attach<Bmx055>(car_board::kImuI2c, car_board::kImuScl);
  board.attach<Nrf24l01>(car_board::kRadio);
  board.attach<DriveTrain>(car_board::kWheels);
  board.attach<CarSignals>(car_board::kSignals);
  board.attach<CoilFrontEnd>(car_board::kWireSensors);
}

}  // namespace sim
