#include "line_camera_board.h"

#include "car_board.h"

namespace sim {

void attach_line_camera_board(Board& board) {
  attach_car_board(board);
  board.attach<LineCameras>(line_camera_board::kCameras);
}

}  // namespace sim
