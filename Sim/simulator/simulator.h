// A simulated car: the chip with its models, the board with its devices, and the engine that
// runs the firmware, owned together. The process has one to begin with (the car board, the host
// engine), which the register-access layer's host entry points and the sim:: test surface reach;
// more can be made beside it, each with a chip and a board of its own, and made current for a
// while.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "car_board.h"
#include "chip.h"
#include "engine.h"

namespace sim {

class Simulator {
 public:
  // Makes the engine for the simulator's chip.
  using EngineFactory = std::function<std::unique_ptr<Engine>(Chip&)>;
  // Attaches the devices of a board configuration.
  using BoardSetup = std::function<void(Board&)>;

  // A chip, a board with the devices `board_setup` attaches and the engine `engine_factory`
  // makes, all after power-on reset.
  explicit Simulator(const EngineFactory& engine_factory = host_engine,
                     const BoardSetup& board_setup = attach_car_board);
  ~Simulator();
  Simulator(const Simulator&) = delete;
  Simulator& operator=(const Simulator&) = delete;

  Chip& chip() { return *chip_; }
  Board& board() { return *board_; }
  Engine& engine() { return *engine_; }

  // Power-on reset: the chip's models, then the engine (core, stop rules, the firmware's RAM),
  // then the board's devices, then the reset hooks. Virtual time is back at 0; the flash array
  // keeps its contents.
  void reset();
  // Power-on reset, then the firmware from its reset vector for `seconds` of virtual time.
  // Returns why it stopped.
  std::string boot(double seconds);

  // Calls fn at every reset, after the devices' power-on; returns an id for remove_reset_hook.
  int add_reset_hook(std::function<void()> fn);
  void remove_reset_hook(int id);

  // The simulator the host entry points and the test surface reach: the one a Scope made
  // current, else the process's own, made at first use.
  static Simulator& current() { return current_ != nullptr ? *current_ : own(); }
  // Makes a simulator the current one for the life of the scope.
  class Scope {
   public:
    explicit Scope(Simulator& simulator);
    ~Scope();
    Scope(const Scope&) = delete;
    Scope& operator=(const Scope&) = delete;

   private:
    Simulator* previous_;
  };

  // The host engine: the firmware's units run natively in this process.
  static std::unique_ptr<Engine> host_engine(Chip& chip);

 private:
  // Destroyed in reverse: the engine and the board's devices go before the chip they use.
  std::unique_ptr<Chip> chip_;
  std::unique_ptr<Board> board_;
  std::unique_ptr<Engine> engine_;
  std::vector<std::pair<int, std::function<void()>>> reset_hooks_;
  int next_hook_id_ = 1;

  static Simulator* current_;
  // The process's own simulator, made at start.
  static Simulator& own();
};

}  // namespace sim
