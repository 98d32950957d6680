// The firmware image on an emulated Cortex-M0+: Unicorn interprets the instructions; this unit
// runs it against the simulator's chip models with the core's timing and rules around it.
//
// Time is counted in core cycles. Each translated block is charged what the cost decoder says
// (thumb_costs.h), when it has run and it is known whether its final branch was taken; register
// accesses add what the chip says they take; the models follow on the bus clock (core cycles
// times bus / core). Between blocks the run loop delivers due interrupts: a model event that
// falls inside a block without loads or stores is found before the block runs, which then
// runs only up to the instruction boundary where the request arrives, so interrupts are taken
// at the instruction they are due after. A block with loads or stores runs up to that boundary
// with the models following its accesses, and the request is looked at there.
// An idle loop (the same block again with the same registers and no peripheral access since)
// skips ahead to the next event of the models.
//
// A run stops at its virtual time limit, a reset request (watchdog, AIRCR), a fault hook of the
// image that has been entered (after a grace time in which its message goes out) or a HardFault
// handler that idles, a lockup (a fault while in the HardFault handler or a failed stacking), a
// breakpoint, a watchpoint, a stop predicate, or the return of a function started by call().
// Nothing runs without one of these limits.
//
// Watchpoints stop before the instruction whose data access touches the watched bytes, with the
// cycles of the instructions before it charged as its block charges them; the next run or step
// executes it (charged the same) without stopping again. While any is set, a hook on every
// instruction keeps the pc exact; the watched SRAM stores are refused by the memory map and the
// watched reads fault on pages of 1 KB left without read permission, both turned into the stop.
// Without watchpoints nothing of this is in the way. WFI and WFE execute as one-cycle hints: this
// firmware does not sleep.
#pragma once

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "chip_port.h"
#include "core.h"
#include "elf_image.h"
#include "exceptions.h"
#include "memory_map.h"
#include "thumb_costs.h"

namespace emu {

struct EmulatorConfig {
  // Wait states of a flash access, in core cycles (thumb_costs.h says where they count). The
  // flash runs on the bus clock, which this firmware sets to half of its 80 MHz core clock, so
  // one flash access spans two core cycles: one more than the core's own timings assume, the
  // default here. The chip's figures for flash at an 80 MHz core are not confirmed; 0 gives the
  // zero-wait timings, 2 and more a slower flash.
  unsigned flash_wait_states = 1;
  unsigned exception_entry_cycles = 15;
  unsigned exception_return_cycles = 15;
  // Tail-chaining skips the return's unstacking and the entry's stacking; the core's own figure
  // is not at hand, so it is charged like an entry.
  unsigned tail_chain_cycles = 15;
  // Every SRAM word at reset, so that the stack's high-water mark shows.
  uint32_t stack_paint = 0xC5C5C5C5u;
  // Functions of the image that never return once entered.
  std::vector<std::string> fault_hooks = {"assert_failed", "default_isr"};
  // Virtual time a fault hook runs after its entry before the run stops: its message leaves
  // UART0 meanwhile.
  double fault_hook_grace_seconds = 0.02;
  // Whether the passes of a loop of several blocks that repeat exactly (and of a poll loop that
  // reads one register) are skipped up to the models' next event. Off, every pass runs: the same
  // run, slower.
  bool skip_loops = true;
};

enum class StopKind {
  time_limit,
  returned,       // the function of call() returned
  breakpoint,     // an address of add_breakpoint, or a BKPT instruction
  predicate,      // the stop predicate said so
  step,           // step() executed its instruction
  fault_hook,     // the image entered a fault hook, or its HardFault handler idles (detail: which,
                  // and in what context)
  lockup,         // a fault the core cannot handle
  reset_request,  // the chip asks to be reset
  pass_limit,     // the thread's idle loop made its allowed number of passes
  watchpoint,     // an instruction is about to touch a watched byte (Emulator::watch_hit says how)
};
const char* to_string(StopKind kind);

struct Stop {
  StopKind kind;
  std::string detail;
  uint32_t pc = 0;
};

// What happened, for profiles and reports. Every method has an empty default.
class Observer {
 public:
  virtual ~Observer() = default;
  // A block [address, end) ran and passed control to `next`: `cycles` in all, `io_cycles` of
  // them spent on `io_accesses` peripheral accesses; `flow` is how its last instruction left.
  virtual void block(uint32_t address, uint32_t end, Flow flow, uint32_t next, uint64_t cycles,
                     uint64_t io_cycles, unsigned io_accesses) {
    (void)address, (void)end, (void)flow, (void)next, (void)cycles, (void)io_cycles,
        (void)io_accesses;
  }
  // An idle loop was skipped over.
  virtual void idle(uint32_t address, uint64_t cycles) { (void)address, (void)cycles; }
  // Whether block() and idle() are worth calling: an observer that only hears exceptions says
  // no, and a run then pays nothing per block for it. Asked when the observer is set.
  virtual bool watches_blocks() const { return true; }
  // The exception was taken at `taken` (core cycles), its request having arrived at `requested`
  // (the same, or earlier when it had to wait); `masked_wait` tells whether it waited for a
  // running handler or PRIMASK rather than only for the end of a block with peripheral
  // accesses. The entry itself costs `cycles`.
  virtual void exception_entered(int exception, uint64_t taken, uint64_t requested,
                                 bool masked_wait, unsigned cycles) {
    (void)exception, (void)taken, (void)requested, (void)masked_wait, (void)cycles;
  }
  // The handler returned at `at`, after `cycles` for the return (or, tail-chained, none).
  virtual void exception_returned(int exception, uint64_t at, unsigned cycles) {
    (void)exception, (void)at, (void)cycles;
  }
};

// What a watchpoint watches: the core's data stores into its bytes, its data reads, or both.
enum class WatchKind : uint8_t { write = 1, read = 2, access = 3 };

// The access that stopped a run at a watchpoint.
struct WatchHit {
  uint32_t address = 0;  // the watchpoint's range
  uint32_t length = 0;
  WatchKind kind = WatchKind::write;
  uint32_t access = 0;  // the first byte the instruction touches in it
  bool write = false;   // a store (else a read)
};

// A peripheral access of the firmware, for the access log.
struct IoAccess {
  bool write;
  uint32_t address;
  unsigned width;
  uint32_t value;
  uint64_t bus_cycle;
};

// A counting instruction of a loop the run skips passes of: ADDS, SUBS or CMP of the counter with
// an 8-bit immediate.
struct LoopCountOp {
  uint8_t kind;  // 0 ADDS, 1 SUBS, 2 CMP
  uint8_t imm;
};

class Emulator final : private IoBus {
 public:
  explicit Emulator(ChipPort& chip, EmulatorConfig config = {});
  ~Emulator() override;
  Emulator(const Emulator&) = delete;
  Emulator& operator=(const Emulator&) = delete;

  // Programs the image into the flash array as a programmer does (the whole array erased, then
  // each loadable segment at its load address) and keeps its fault hooks' extents.
  void load(const ElfImage& image);
  // The image load() programmed last (its symbols name the firmware's globals), or nullptr.
  const ElfImage* loaded_image() const { return loaded_.get(); }
  // Power-on reset: the chip's models and the board reset, then reset_core(). Time 0.
  void reset();
  // The core's own power-on, after the chip's: SRAM painted, thread mode, PRIMASK clear, SP and
  // PC from the vector table at address 0, no exception taken, nothing logged.
  void reset_core();

  // Runs until `seconds` of virtual time since reset, or an earlier stop.
  Stop run_until(double seconds);
  // Calls a function of the image (thread mode, up to four word arguments in r0-r3) and runs
  // until it returns, stopping at `seconds` of virtual time at the latest. After a return the
  // thread's registers are as before the call, and *result holds r0.
  Stop call(uint32_t function, std::span<const uint32_t> args, double seconds,
            uint32_t* result = nullptr);
  // Executes one instruction (or takes one due exception first); StopKind::step.
  Stop step();

  // ---- Debugger view -------------------------------------------------------------------------
  uint32_t reg(Reg r) const { return core_.reg(r); }
  void set_reg(Reg r, uint32_t value) { core_.set_reg(r, value); }
  // Memory as the debugger sees it: flash and SRAM, and registers of the models without side
  // effects. False where nothing answers.
  bool read_memory(uint32_t address, std::span<uint8_t> out);
  bool write_memory(uint32_t address, std::span<const uint8_t> in);
  // A run stops before the instruction at a breakpoint. One that starts where the last run
  // stopped at a breakpoint goes past it first (it resumes from there); one that merely ended its
  // time there stops at it. pass_breakpoint_here() makes the next run go past one at the pc
  // whatever the last stop was.
  void add_breakpoint(uint32_t address);
  void remove_breakpoint(uint32_t address);
  void pass_breakpoint_here() { break_at_ = core_.reg(Reg::pc); }
  const std::set<uint32_t>& breakpoints() const { return breakpoints_; }
  // Watches [address, address + length), which must lie in flash or in SRAM (false otherwise, or
  // for a length of 0). Setting the same range and kind twice keeps one.
  bool add_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  void remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind);
  // The access that the last StopKind::watchpoint stopped before.
  const WatchHit& watch_hit() const { return watch_hit_; }
  // The flash's erase unit, and an erase of the sectors that [address, address + length) covers
  // (both multiples of the sector size inside the array; false otherwise), as a probe's flash
  // loader does before it programs them: the translations and costs of code there are dropped.
  // Programming is write_memory.
  uint32_t flash_sector_size() const;
  bool erase_flash(uint32_t address, uint32_t length);
  // Checked before every block while set; a run stops when it returns true.
  void set_stop_predicate(std::function<bool()> predicate);

  // ---- State -------------------------------------------------------------------------------
  uint64_t cycles() const { return now_; }  // core cycles since reset
  double seconds() const { return chip_.seconds(); }
  uint64_t idle_cycles() const { return idle_cycles_; }
  // Core cycles of the passes of loops of several blocks and of poll loops that were skipped.
  uint64_t loop_skipped_cycles() const { return loop_skipped_cycles_; }
  uint64_t blocks_run() const { return blocks_run_; }
  uint64_t exceptions_taken(int exception) const {
    return exception >= 0 && exception < 48 ? taken_[exception] : 0;
  }
  // Passes of the thread's idle loops (the foreground loop when it only waits), skipped ones
  // included; a run stops when they reach the limit set from now on (0: none).
  uint64_t idle_passes() const { return idle_passes_; }
  void set_pass_limit(uint64_t passes) { pass_limit_ = passes == 0 ? 0 : idle_passes_ + passes; }
  // The firmware's peripheral accesses, recorded from log_start (which clears the log).
  void log_start() {
    log_.clear();
    logging_ = true;
  }
  std::vector<IoAccess> log_take() { return std::exchange(log_, {}); }
  void log_stop() { logging_ = false; }
  const std::vector<int>& active_exceptions() const { return exceptions_.active(); }
  // Lowest address in [low, high) whose word no longer holds the stack paint (high: none).
  uint32_t lowest_touched(uint32_t low, uint32_t high) const;
  std::span<const uint8_t> sram() const { return sram_; }
  ChipPort& chip() { return chip_; }
  const EmulatorConfig& config() const { return config_; }
  void set_observer(Observer* observer) {
    observer_ = observer;
    block_observer_ = observer != nullptr && observer->watches_blocks() ? observer : nullptr;
    // Skipped passes of a loop of several blocks are not told block by block: a run whose
    // blocks are watched runs them all.
    loop_skips_ = block_observer_ == nullptr && config_.skip_loops;
    loop_head_ = nullptr;
  }
  // The models' bus cycle at a core cycle of the run (at or after the last clock change).
  uint64_t bus_cycle_of(uint64_t core) const { return bus_at(core); }
  // Converts seconds of the current core clock to core cycles.
  uint64_t core_cycles_of(double seconds) const;

 private:
  enum class Action { none, interrupt, exception_exit, hard_fault, svc, partial, stop };
  enum class Mode { normal, partial, step };

  // IoBus
  uint32_t io_read(uint32_t address, unsigned width) override;
  void io_write(uint32_t address, unsigned width, uint32_t value) override;
  void io_fault(uint32_t address, unsigned width, bool write, const std::string& what) override;
  // Watchpoints.
  struct Watchpoint {
    uint32_t begin, end;
    WatchKind kind;
  };
  bool read_watched(uint32_t address, unsigned size) const;
  void update_watch_protection();
  void sync_watch_hook();
  bool watch_fault(int uc_error);
  void stop_at_watch();
  void run_watched_instruction();
  void execute_one(uint32_t pc);
  Instruction instruction_at(uint32_t pc) const;

  void code_written(uint32_t begin, uint32_t end) override;

  // Unicorn hooks (installed by the constructor; they catch what they throw and leave it for
  // the run loop in hook_error_).
  void on_block(uint32_t address, uint32_t size);
  void on_interrupt(uint32_t intno);
  template <typename Fn>
  void guarded(Fn fn);

  Stop run(double seconds);
  void start_and_wait(uint32_t pc, uint64_t until);
  void process_action();
  void run_partial();
  void emulation_error(int uc_error);
  bool slow_path(BlockCost& block, const BlockCost* previous, uint32_t entry);
  bool check_stops(BlockCost& block);
  bool breakpoint_within(uint32_t begin, uint32_t end) const;
  bool idle_loop(const BlockCost& block);
  bool loop_repeats(const BlockCost* previous, uint32_t entry);
  bool counting_loop(const uint32_t (&regs)[16]);
  bool skip_loop();
  bool run_partial(BlockCost& block, size_t instructions, uint32_t entry, bool for_breakpoint);
  void skip_idle(const BlockCost& block);
  void charge_current(bool taken, uint32_t next);
  BlockCost& block_at(uint32_t address, uint32_t size);
  BlockCost& cost_block(uint32_t address, uint32_t size);
  void forget_blocks();
  void forget_blocks_over(uint32_t begin, uint32_t end);
  void note_requests(uint64_t at);
  void count_io(uint32_t address);

  // time
  uint64_t bus_at(uint64_t core) const;
  uint64_t core_at(uint64_t bus) const;
  // The core cycle of the next model event that may make an interrupt pending or stop the run.
  uint64_t interrupting_event_at();
  void set_ratio(unsigned ratio);
  void advance_models_to(uint64_t core);
  void after_model_change(uint64_t at);
  void anchor_clocks(uint64_t at);
  void update_horizon();
  void set_horizon();
  void exact_limit();
  uint64_t access_time() const;

  // exceptions
  int deliverable() const;
  int running_priority() const;
  void take(int exception, uint32_t return_address);
  void exception_exit(uint32_t exc_return);
  void hard_fault(const std::string& why);
  void stop_now(StopKind kind, std::string detail);

  ChipPort& chip_;
  EmulatorConfig config_;
  Core core_;
  std::vector<uint8_t> sram_;
  IoBus& io_ = *this;
  std::unique_ptr<MemoryMap> map_;
  Exceptions exceptions_{core_};
  Observer* observer_ = nullptr;
  Observer* block_observer_ = nullptr;  // observer_ when it watches blocks

  // Translated blocks' costs, by start address (one slot per halfword of flash and of SRAM).
  std::vector<std::unique_ptr<BlockCost>> owned_blocks_;
  std::vector<BlockCost*> flash_blocks_;
  std::vector<BlockCost*> sram_blocks_;
  std::vector<std::pair<uint32_t, uint32_t>> fault_hook_extents_;
  std::vector<std::string> fault_hook_names_;

  // Time: core cycles, and the bus cycle of the models that corresponds to core_anchor_.
  uint64_t now_ = 0;
  uint64_t core_anchor_ = 0;
  uint64_t bus_anchor_ = 0;
  unsigned ratio_ = 1;         // core cycles per bus cycle
  int ratio_shift_ = 0;        // its log2 when it is a power of two, else -1
  uint64_t anchor_epoch_ = 0;  // the clocks' epoch the ratio was worked out at
  uint64_t event_at_ = 0;
  uint64_t limit_at_ = 0;
  uint64_t horizon_ = 0;
  double limit_seconds_ = 0;
  // What the horizon was last worked out from.
  struct HorizonKey {
    bool valid = false;
    uint64_t bus = 0, to_event = 0, epoch = 0, fault_deadline = 0;
    double seconds = 0;
    uint64_t limit = 0;        // the limit's bus cycle (0: reached)
    bool limit_exact = false;  // worked out from this present
  } horizon_key_;
  uint64_t fault_deadline_ = 0;  // 0: no fault hook entered
  std::string fault_detail_;
  uint64_t idle_cycles_ = 0;
  uint64_t blocks_run_ = 0;

  // The block running now.
  BlockCost* current_ = nullptr;
  // Where a block cut short by a partial run goes on without an interrupt in between: the chip
  // fetches that instruction in sequence, with no stall of a branch target (1: none).
  uint32_t sequential_resume_ = 1;
  uint64_t block_extra_ = 0;  // its peripheral and flash data cycles so far
  uint64_t block_io_cycles_ = 0;
  unsigned block_io_ = 0;
  bool attention_ = false;  // the next block boundary must look at interrupts and stops
  Mode mode_ = Mode::normal;

  // Idle loop detection.
  uint64_t loop_passes_ = 0;
  uint64_t next_idle_check_ = 1;
  uint64_t io_serial_ = 0;
  uint64_t snapshot_serial_ = 0;
  uint32_t snapshot_[16] = {};
  bool snapshot_valid_ = false;

  // Loops of several blocks (the foreground's wait for its handlers' news): a head block is
  // picked, and at some of its visits the state is compared with that of an earlier one. The
  // same registers, no peripheral access, no store that changed SRAM and nothing else looked at
  // (no slow path, exception, restart) in between: the passes repeat exactly until something
  // the models do, and whole ones are skipped up to it.
  bool loop_skips_ = false;  // set by the constructor and set_observer
  BlockCost* loop_head_ = nullptr;
  uint32_t head_gap_ = 0;  // blocks since the head's last visit
  uint64_t head_passes_ = 0;
  uint64_t head_next_check_ = 1;
  uint64_t loop_backoff_ = 1;  // visits of a new head before its first look
  uint64_t disturbed_ = 0;     // slow paths, restarts, exceptions, outside writes
  struct LoopSnapshot {
    bool valid = false;
    uint32_t regs[16] = {};
    uint32_t primask = 0;
    uint64_t now = 0, blocks = 0, io = 0, changes = 0, disturbed = 0;
    const BlockCost* previous = nullptr;  // the block the head was entered from
    uint32_t entry = 0;
    // The pass's one peripheral read, if it made one (a poll loop): where, what it read, and
    // when, in core cycles from the pass's start.
    uint32_t read_address = 0;
    unsigned read_width = 0;
    uint32_t read_value = 0;
    uint64_t read_offset = 0;
    // A counting loop's counter (a low register, or -1), its value now, and the pass's counting
    // instructions in order with the flags each set.
    int counter = -1;
    uint32_t count_value = 0;
    std::vector<LoopCountOp> counts;
    std::vector<uint32_t> count_flags;
  } loop_snapshot_;
  // The blocks of the pass since the last look at the loop's head (when not too many).
  static constexpr size_t kPassBlocks = 16;
  const BlockCost* pass_blocks_[kPassBlocks] = {};
  size_t pass_length_ = 0;
  // A read that a poll loop's skip made at its time and whose pass then runs after all: the
  // pass's read takes its value instead of reading again.
  struct MadeRead {
    bool pending = false;
    uint32_t address = 0;
    unsigned width = 0;
    uint32_t value = 0;
    uint64_t at = 0;  // core cycle
  } made_read_;
  uint64_t loop_skipped_cycles_ = 0;

  // Interrupt requests: when each pending exception's request arrived, and which were seen.
  uint64_t pending_seen_ = 0;
  uint64_t requested_at_[48] = {};

  // What the hooks left for the run loop.
  Action action_ = Action::none;
  int action_exception_ = -1;
  uint32_t action_pc_ = 0;
  std::string action_text_;
  std::vector<Stop> stops_;
  // Every partial run leaves new translations behind (the cut block's, then the whole one's
  // again): Unicorn 2.0.1 fills its translation buffer with them, and flushing a full buffer
  // in the middle of a run crashes it (in tb_set_jmp_target, after about 150 s of a car's run).
  // The whole buffer is flushed here between two runs long before it fills.
  static constexpr uint64_t kPartialRunsPerFlush = 100000;
  uint64_t partial_runs_ = 0;
  size_t partial_instructions_ = 0;
  BlockCost* partial_block_ = nullptr;
  uint32_t partial_entry_ = 0;
  bool partial_for_breakpoint_ = false;
  std::exception_ptr hook_error_;
  int last_error_ = 0;
  uint64_t deferred_ = 0;  // pending exceptions that were not taken at a block boundary
  uint64_t taken_[48] = {};
  uint64_t idle_passes_ = 0;
  uint64_t pass_limit_ = 0;
  bool logging_ = false;
  std::vector<IoAccess> log_;
  uint32_t block_entry_ = 0;
  uint32_t invalid_address_ = 0;

  // Calls, breakpoints, predicate.
  uint32_t return_address_ = 1;  // odd: matches no block
  std::set<uint32_t> breakpoints_;
  uint32_t resume_at_ = 1;  // a breakpoint here is stepped over when the run resumes
  uint32_t break_at_ = 1;   // where the last stop was at a breakpoint (odd: none)
  std::function<bool()> predicate_;
  // Breakpoints or a predicate are set: every block boundary looks (one flag for the hot path).
  bool looks_for_stops_ = false;
  std::string fault_text_;
  uint32_t fault_address_ = 0;
  std::unique_ptr<ElfImage> loaded_;

  // Watchpoints, and what they need while any is set.
  std::vector<Watchpoint> watchpoints_;
  std::vector<uint32_t> read_watched_pages_;  // pages left without read permission
  uint32_t watch_page_ = 0;                   // Unicorn's granule of memory permissions
  size_t watch_hook_ = 0;                     // the instruction hook (0: none)
  bool watch_armed_ = true;                   // off while the instruction stopped at executes
  uint32_t watch_pc_ = 0;                     // the instruction executing now (the hook's)
  uint64_t watch_extra_ = 0;                  // block_extra_ at its start
  uint32_t invalid_size_ = 0;
  WatchHit watch_hit_;
  // The instruction a watchpoint stopped before: where, and what it is charged.
  struct PendingWatch {
    bool valid = false;
    uint32_t pc = 0;
    uint32_t cycles = 0;
    bool decoded = false;  // costed alone (a step's), not as part of its block
  } pending_watch_;
};

}  // namespace emu
