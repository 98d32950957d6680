#include "emulator.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>

namespace emu {

namespace {

// QEMU's exception numbers as Unicorn's interrupt hook reports them.
constexpr uint32_t kExcSwi = 2;
constexpr uint32_t kExcBkpt = 7;
constexpr uint32_t kExcExceptionExit = 8;

constexpr uint64_t kNever = std::numeric_limits<uint64_t>::max();
// A call's return address: nothing is mapped there, so the return ends in a fetch fault at
// exactly this address, which no firmware code can reach by accident.
constexpr uint32_t kReturnSentinel = 0x10000000u;
constexpr uint64_t kNoProgressLimit = 1000;
constexpr uint64_t kUntilNever = 0xFFFFFFFFu;  // odd: never an instruction address
// A loop's head gives way to the block after it when it has not come back within this many.
constexpr uint32_t kLoopHeadGap = 32;
constexpr uint64_t kLoopBackoffMax = 64;
// Bus cycles by which a limit worked out from an earlier present is taken early.
constexpr uint64_t kLimitMargin = 2;

std::string hex32(uint32_t v) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "0x%08X", v);
  return buf;
}

// The registers a 16-bit Thumb instruction reads and writes (bit n: rn; 13 sp, 14 lr, 15 pc),
// for the encodings a counting loop may hold; false for any other (and for a 32-bit one).
bool thumb_registers(uint16_t h, uint32_t& reads, uint32_t& writes) {
  const auto lo = [h](int shift) { return uint32_t{1} << ((h >> shift) & 7u); };
  reads = writes = 0;
  if (is_wide(h)) return false;
  switch (h >> 11) {
    case 0x00:
    case 0x01:
    case 0x02:  // LSLS, LSRS, ASRS Rd, Rm, #imm
      reads = lo(3), writes = lo(0);
      return true;
    case 0x03:  // ADDS, SUBS Rd, Rn, Rm / #imm3
      reads = lo(3) | ((h & 0x0400u) == 0 ? lo(6) : 0), writes = lo(0);
      return true;
    case 0x04:  // MOVS Rd, #imm8
      writes = lo(8);
      return true;
    case 0x05:  // CMP Rn, #imm8
      reads = lo(8);
      return true;
    case 0x06:
    case 0x07:  // ADDS, SUBS Rdn, #imm8
      reads = writes = lo(8);
      return true;
    case 0x08:
      if ((h & 0xFC00u) == 0x4000u) {  // data processing Rdn, Rm
        const unsigned op = (h >> 6) & 0xFu;
        reads = lo(3);
        if (op == 0x8 || op == 0xA || op == 0xB) {  // TST, CMP, CMN
          reads |= lo(0);
        } else if (op == 0x9 || op == 0xF) {  // RSBS, MVNS
          writes = lo(0);
        } else {
          reads |= lo(0), writes = lo(0);
        }
        return true;
      }
      return false;  // high registers, BX: not in a counting loop
    case 0x09:       // LDR Rt, [pc, #imm]
      reads = 1u << 15, writes = lo(8);
      return true;
    case 0x0A:
    case 0x0B:  // loads and stores, register offset
      reads = lo(3) | lo(6);
      if (((h >> 9) & 7u) <= 2) {
        reads |= lo(0);  // STR, STRH, STRB
      } else {
        writes = lo(0);
      }
      return true;
    case 0x0C:
    case 0x0D:
    case 0x0E:
    case 0x0F:
    case 0x10:
    case 0x11:  // loads and stores, immediate offset
      reads = lo(3);
      if ((h & 0x0800u) == 0) {
        reads |= lo(0);
      } else {
        writes = lo(0);
      }
      return true;
    case 0x12:
    case 0x13:  // loads and stores, SP-relative
      reads = 1u << 13;
      if ((h & 0x0800u) == 0) {
        reads |= lo(8);
      } else {
        writes = lo(8);
      }
      return true;
    case 0x16:
    case 0x17:
      if ((h & 0xFF00u) == 0xB200u) {  // SXTH, SXTB, UXTH, UXTB
        reads = lo(3), writes = lo(0);
        return true;
      }
      return false;
    case 0x1A:
    case 0x1B:
      if ((h & 0xF000u) == 0xD000u && (h & 0x0E00u) != 0x0E00u) {
        reads = 1u << 15;  // B<cond>
        return true;
      }
      return false;
    case 0x1C:  // B
      reads = 1u << 15;
      return true;
    default:
      return false;
  }
}

// Applies op to x: the counter's new value (CMP: unchanged) and the flags it sets, N Z C V in
// bits 31..28 as in xPSR.
uint32_t count_step(const LoopCountOp& op, uint32_t& x) {
  const uint32_t k = op.imm;
  const bool add = op.kind == 0;
  const uint32_t r = add ? x + k : x - k;
  const bool c = add ? r < x : x >= k;
  const bool v = add ? ((~(x ^ k) & (x ^ r)) >> 31) != 0 : (((x ^ k) & (x ^ r)) >> 31) != 0;
  const uint32_t flags =
      (r & 0x80000000u) | (r == 0 ? 1u << 30 : 0) | (c ? 1u << 29 : 0) | (v ? 1u << 28 : 0);
  if (op.kind != 2) x = r;
  return flags;
}

}  // namespace

const char* to_string(StopKind kind) {
  switch (kind) {
    case StopKind::time_limit:
      return "time limit";
    case StopKind::returned:
      return "returned";
    case StopKind::breakpoint:
      return "breakpoint";
    case StopKind::predicate:
      return "stop predicate";
    case StopKind::step:
      return "step";
    case StopKind::fault_hook:
      return "fault hook";
    case StopKind::lockup:
      return "lockup";
    case StopKind::reset_request:
      return "reset request";
    case StopKind::pass_limit:
      return "pass limit";
    case StopKind::watchpoint:
      return "watchpoint";
  }
  return "?";
}

// ---- Construction, image, reset ----------------------------------------------------------

Emulator::Emulator(ChipPort& chip, EmulatorConfig config)
    : chip_(chip),
      config_(std::move(config)),
      sram_(kSramSize, 0),
      flash_blocks_(kFlashSize / 2, nullptr),
      sram_blocks_(kSramSize / 2, nullptr) {
  map_ = std::make_unique<MemoryMap>(core_, chip_.flash(), sram_, io_);
  loop_skips_ = config_.skip_loops;
  uc_engine* uc = core_.uc();
  Core::check(uc_ctl_get_page_size(uc, &watch_page_), "page size");
  uc_hook hook;
  auto block = +[](uc_engine*, uint64_t address, uint32_t size, void* self) {
    auto* e = static_cast<Emulator*>(self);
    e->guarded([&] { e->on_block(static_cast<uint32_t>(address), size); });
  };
  Core::check(uc_hook_add(uc, &hook, UC_HOOK_BLOCK, reinterpret_cast<void*>(block), this, 1, 0),
              "block hook");
  auto interrupt = +[](uc_engine*, uint32_t intno, void* self) {
    auto* e = static_cast<Emulator*>(self);
    e->guarded([&] { e->on_interrupt(intno); });
  };
  Core::check(uc_hook_add(uc, &hook, UC_HOOK_INTR, reinterpret_cast<void*>(interrupt), this, 1, 0),
              "interrupt hook");
  // Data reads of flash (literal pools, constant tables) pay the flash wait states.
  auto flash_read = +[](uc_engine*, uc_mem_type, uint64_t, int, int64_t, void* self) {
    auto* e = static_cast<Emulator*>(self);
    e->block_extra_ += e->config_.flash_wait_states;
    return true;
  };
  Core::check(uc_hook_add(uc, &hook, UC_HOOK_MEM_READ, reinterpret_cast<void*>(flash_read), this,
                          kFlashBase, kFlashBase + kFlashSize - 1),
              "flash read hook");
  // Reads of a page that a read watchpoint left without read permission are made, unless they
  // touch a watched byte: then they fault, and the run stops before their instruction.
  auto watched_read =
      +[](uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
        auto* e = static_cast<Emulator*>(self);
        return !(e->watch_armed_ &&
                 e->read_watched(static_cast<uint32_t>(address), static_cast<unsigned>(size)));
      };
  Core::check(uc_hook_add(uc, &hook, UC_HOOK_MEM_READ_PROT, reinterpret_cast<void*>(watched_read),
                          this, 1, 0),
              "watched read hook");
  auto invalid = +[](uc_engine*, uc_mem_type, uint64_t address, int size, int64_t, void* self) {
    auto* e = static_cast<Emulator*>(self);
    e->invalid_address_ = static_cast<uint32_t>(address);
    e->invalid_size_ = static_cast<uint32_t>(std::max(size, 1));
    return false;
  };
  Core::check(
      uc_hook_add(uc, &hook, UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(invalid), this, 1, 0),
      "invalid access hook");
}

Emulator::~Emulator() = default;

// A C++ exception must not unwind through Unicorn's C frames, so it is parked here and
// start_and_wait throws it again after uc_emu_start has returned. The first one is kept.
template <typename Fn>
void Emulator::guarded(Fn fn) {
  try {
    fn();
  } catch (...) {
    if (!hook_error_) hook_error_ = std::current_exception();
    uc_emu_stop(core_.uc());
  }
}

// Programs an erased flash and rebuilds what depends on the image. Registers and SRAM stay as they
// were, so the new vector table takes effect only with the next reset.
void Emulator::load(const ElfImage& image) {
  chip_.erase_flash();
  std::span<uint8_t> flash = chip_.flash();
  for (const ElfSegment& s : image.segments()) {
    if (!in_flash(s.load_address) || s.bytes.size() > kFlashSize - s.load_address) {
      throw EmulatorError(image.path() + ": a segment loads at " + hex32(s.load_address) +
                          ", outside the flash");
    }
    std::copy(s.bytes.begin(), s.bytes.end(), flash.begin() + s.load_address);
  }
  fault_hook_extents_.clear();
  fault_hook_names_.clear();
  for (const std::string& name : config_.fault_hooks) {
    // Names the image lacks are skipped. The two vectors grow together because a block's
    // fault_hook indexes both. A symbol of size 0 still covers its first halfword.
    if (const ElfSymbol* s = image.find(name); s != nullptr && s->function) {
      fault_hook_extents_.emplace_back(s->address, s->address + std::max<uint32_t>(s->size, 2));
      fault_hook_names_.push_back(s->name.substr(0, s->name.find('(')));
    }
  }
  forget_blocks();
  loaded_ = std::make_unique<ElfImage>(image);
}

void Emulator::forget_blocks() {
  std::fill(flash_blocks_.begin(), flash_blocks_.end(), nullptr);
  std::fill(sram_blocks_.begin(), sram_blocks_.end(), nullptr);
  owned_blocks_.clear();
  loop_head_ = nullptr;
  map_->forget_code();
  current_ = nullptr;
  uc_ctl_remove_cache(core_.uc(), kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(core_.uc(), kSramBase, kSramBase + kSramSize);
}

void Emulator::reset() {
  chip_.reset();
  reset_core();
}

void Emulator::reset_core() {
  for (size_t i = 0; i + 4 <= sram_.size(); i += 4) {
    std::memcpy(sram_.data() + i, &config_.stack_paint, 4);
  }
  forget_blocks();  // RAM code is gone, flash code may have been reprogrammed
  exceptions_.reset();
  for (int r = 0; r <= static_cast<int>(Reg::r12); ++r) core_.set_reg(static_cast<Reg>(r), 0);
  core_.set_reg(Reg::lr, 0xFFFFFFFFu);
  core_.set_reg(Reg::primask, 0);
  core_.set_reg(Reg::control, 0);
  core_.set_ipsr(0);
  core_.set_flags(0);
  uint32_t sp = 0, pc = 0;
  if (!core_.read32(kFlashBase, sp) || !core_.read32(kFlashBase + 4, pc)) {
    throw EmulatorError("reset: no vector table at address 0");
  }
  core_.set_reg(Reg::sp, sp & ~3u);
  core_.set_reg(Reg::pc, pc | 1u);  // bit 0 selects Thumb state (EPSR.T), as the vector does

  now_ = 0;
  pending_watch_.valid = false;
  break_at_ = resume_at_ = 1;
  horizon_key_.valid = false;
  made_read_.pending = false;
  loop_head_ = nullptr;
  loop_snapshot_.valid = false;
  loop_backoff_ = 1;
  loop_skipped_cycles_ = 0;
  ++disturbed_;
  core_anchor_ = 0;
  bus_anchor_ = chip_.cycles();
  const ClockRates rates = chip_.clocks();
  set_ratio(std::max(1u, static_cast<unsigned>(std::lround(rates.core / rates.bus))));
  anchor_epoch_ = chip_.clock_epoch();
  idle_cycles_ = 0;
  blocks_run_ = 0;
  fault_deadline_ = 0;
  fault_detail_.clear();
  fault_text_.clear();
  current_ = nullptr;
  block_extra_ = block_io_cycles_ = 0;
  block_io_ = 0;
  action_ = Action::none;
  stops_.clear();
  loop_passes_ = 0;
  next_idle_check_ = 1;
  snapshot_valid_ = false;
  pending_seen_ = chip_.pending();
  deferred_ = 0;
  std::fill(std::begin(taken_), std::end(taken_), 0);
  idle_passes_ = 0;
  pass_limit_ = 0;
  logging_ = false;
  log_.clear();
  update_horizon();
}

// ---- Time ---------------------------------------------------------------------------------

// The ratio is the core clock over the bus clock, a power of two for this chip's dividers: then
// the conversions shift instead of dividing.
uint64_t Emulator::bus_at(uint64_t core) const {
  if (core <= core_anchor_) return bus_anchor_;
  const uint64_t d = core - core_anchor_;
  return bus_anchor_ + (ratio_shift_ >= 0 ? d >> ratio_shift_ : d / ratio_);
}

uint64_t Emulator::core_at(uint64_t bus) const {
  if (bus <= bus_anchor_) return core_anchor_;
  uint64_t d = 0;
  if (__builtin_mul_overflow(bus - bus_anchor_, uint64_t{ratio_}, &d) ||
      d > kNever - core_anchor_) {
    return kNever;
  }
  return core_anchor_ + d;
}

void Emulator::set_ratio(unsigned ratio) {
  ratio_ = ratio;
  ratio_shift_ = std::has_single_bit(ratio) ? std::countr_zero(ratio) : -1;
}

// Rounds up, so that a wait is not cut short. The small amount taken off first keeps
// 48000.0000000001 from becoming 48001.
uint64_t Emulator::core_cycles_of(double seconds) const {
  return static_cast<uint64_t>(std::ceil(seconds * chip_.clocks().core - 1e-6));
}

void Emulator::anchor_clocks(uint64_t at) {
  // The ratio follows from the clocks, which are the same while their epoch is.
  const uint64_t epoch = chip_.clock_epoch();
  if (epoch == anchor_epoch_) return;
  anchor_epoch_ = epoch;
  const ClockRates rates = chip_.clocks();
  const unsigned ratio = std::max(1u, static_cast<unsigned>(std::lround(rates.core / rates.bus)));
  if (ratio == ratio_) return;
  core_anchor_ = at;
  bus_anchor_ = chip_.cycles();
  set_ratio(ratio);
}

void Emulator::update_horizon() {
  const ChipPort::TimeState t = chip_.time_state();
  const uint64_t bus = t.cycles;
  const uint64_t to_event = t.to_event;
  const uint64_t epoch = t.epoch;
  HorizonKey& k = horizon_key_;
  if (k.valid && k.bus == bus && k.to_event == to_event && k.epoch == epoch &&
      k.seconds == limit_seconds_ && k.fault_deadline == fault_deadline_ && k.limit != 0) {
    return;  // nothing the horizon follows from has changed
  }
  // The limit's bus cycle is worked out in seconds from the present bus cycle. Worked out from
  // another present (at the same clocks and limit) it differs by a rounding of at most one
  // cycle, so while the present is well short of it the cycle from an earlier present, less a
  // margin, serves as the horizon: the slow path then comes at the latest when it would have,
  // and works the limit out from its own present wherever the limit decides (exact_limit).
  const bool same_limit = k.valid && k.seconds == limit_seconds_ && k.epoch == epoch;
  constexpr uint64_t kFar = uint64_t{1} << 62;
  if (same_limit && !k.limit_exact && k.limit > bus + kLimitMargin &&
      k.fault_deadline == fault_deadline_ && (to_event < kFar) == (k.to_event < kFar) &&
      bus + to_event == k.bus + k.to_event) {
    // Only time passed, towards the same event and the same limit: the same horizon.
    k.bus = bus;
    k.to_event = to_event;
    return;
  }
  if (!same_limit || k.bus == bus || k.limit == 0 || k.limit <= bus + kLimitMargin) {
    k.limit = chip_.cycle_at_seconds(limit_seconds_);
    k.limit_exact = true;
  } else {
    k.limit_exact = false;
  }
  k.valid = true;
  k.bus = bus;
  k.to_event = to_event;
  k.epoch = epoch;
  k.seconds = limit_seconds_;
  k.fault_deadline = fault_deadline_;
  set_horizon();
}

uint64_t Emulator::interrupting_event_at() {
  const uint64_t to_event = chip_.cycles_to_interrupting_event();
  return to_event >= (uint64_t{1} << 62) ? kNever : core_at(chip_.cycles() + to_event);
}

void Emulator::set_horizon() {
  const HorizonKey& k = horizon_key_;
  event_at_ = k.to_event >= (uint64_t{1} << 62) ? kNever : core_at(k.bus + k.to_event);
  if (k.limit == 0) {
    limit_at_ = std::min(now_, core_at(k.bus));
  } else {
    limit_at_ = core_at(k.limit_exact ? k.limit : k.limit - kLimitMargin);
  }
  horizon_ = std::min(event_at_, limit_at_);
  if (fault_deadline_ != 0) horizon_ = std::min(horizon_, fault_deadline_);
}

// The limit worked out from the present the horizon was last set at, as a stop or a skip
// decides by it.
void Emulator::exact_limit() {
  HorizonKey& k = horizon_key_;
  if (!k.valid || k.limit_exact) return;
  k.limit = chip_.cycle_at_seconds(limit_seconds_);
  k.limit_exact = true;
  set_horizon();
}

// Records when an exception became pending, for the observer's latency figures. A bit that stays
// set keeps its first time. With pending_seen_ at 0x8000 and pending now 0x18000, the fresh bit is
// 0x10000 and exception 16 gets the time `at`.
void Emulator::note_requests(uint64_t at) {
  const uint64_t pending = chip_.pending();
  uint64_t fresh = pending & ~pending_seen_;
  if (fresh != 0) attention_ = true;
  while (fresh != 0) {
    const int e = std::countr_zero(fresh);
    requested_at_[e] = at;
    fresh &= fresh - 1;
  }
  pending_seen_ = pending;
}

void Emulator::after_model_change(uint64_t at) {
  note_requests(at);
  anchor_clocks(at);
  if (!chip_.reset_request().empty()) attention_ = true;
}

// Brings the models up to core time `core`, one event at a time: each event's requests get its
// time. (A timer that expires while its flag is still set counts the lost tick itself.)
void Emulator::advance_models_to(uint64_t core) {
  const uint64_t target = bus_at(core);
  for (uint64_t now = chip_.cycles(); now < target; now = chip_.cycles()) {
    const uint64_t to_event = std::max<uint64_t>(chip_.cycles_to_event(), 1);
    if (to_event > target - now) {
      chip_.advance(target - now);
      break;
    }
    chip_.advance(to_event);
    after_model_change(core_at(chip_.cycles()));
  }
  update_horizon();
}

// When the k-th peripheral access of the running block happens: at the k-th of its register-
// based transfers (earlier ones may have gone to RAM: then it comes a little early).
uint64_t Emulator::access_time() const {
  if (current_ == nullptr) return now_ + block_extra_;
  const auto& at = current_->transfer_at;
  // With transfers at 1 and 4 and 2 extra cycles for the first access, the second one in a block
  // begun at 100 happens at 100 + 4 + 2 = 106. Accesses beyond the list are placed at the block's
  // end.
  const uint64_t offset = block_io_ < at.size() ? at[block_io_] : current_->cycles;
  return now_ + offset + block_extra_;
}

// Called after the access, so that an access is timed by the costs of those before it and not by
// its own. io_serial_ tells idle_loop that a peripheral was touched.
void Emulator::count_io(uint32_t address) {
  const uint64_t cost = static_cast<uint64_t>(chip_.access_cost(address)) * ratio_;
  block_extra_ += cost;
  block_io_cycles_ += cost;
  ++block_io_;
  ++io_serial_;
}

// ---- Peripheral accesses ------------------------------------------------------------------

uint32_t Emulator::io_read(uint32_t address, unsigned width) {
  const uint64_t at = access_time();
  if (made_read_.pending) {
    // The read a poll loop's skip made already, at this very cycle (and logged).
    made_read_.pending = false;
    if (address != made_read_.address || width != made_read_.width || at != made_read_.at) {
      throw EmulatorError("a poll loop's pass read " + hex32(address) + " other than its skip did");
    }
    advance_models_to(at);
    count_io(address);
    return made_read_.value;
  }
  advance_models_to(at);
  const uint64_t to_event = chip_.cycles_to_event();
  const uint32_t value = chip_.read(address, width);
  if (logging_) log_.push_back({false, address, width, value, chip_.cycles()});
  LoopSnapshot& s = loop_snapshot_;
  if (s.valid && io_serial_ == s.io) {
    s.read_address = address;
    s.read_width = width;
    s.read_value = value;
    s.read_offset = at - s.now;
  }
  count_io(address);
  // The read started or stopped activity (a byte the I2C module now receives): the block must
  // not run past the event it planned.
  if (chip_.cycles_to_event() != to_event) update_horizon();
  return value;
}

// The order matters: models up to date, then the write, then its cost at the ratio that held
// during it, then the new ratio and horizon. Without the new horizon, on_block could run past an
// event the write brought closer.
void Emulator::io_write(uint32_t address, unsigned width, uint32_t value) {
  const uint64_t at = access_time();
  advance_models_to(at);
  chip_.write(address, width, value);
  if (logging_) log_.push_back({true, address, width, value, chip_.cycles()});
  count_io(address);
  after_model_change(at);
  update_horizon();
  attention_ = true;  // the write may have made an interrupt due, or asked for a reset
}

void Emulator::io_fault(uint32_t address, unsigned width, bool write, const std::string& what) {
  if (action_ == Action::none) {
    action_ = Action::hard_fault;
    action_text_ = std::string(write ? "write" : "read") + " of " + std::to_string(8 * width) +
                   " bits at " + hex32(address) + ": " + what;
  }
  uc_emu_stop(core_.uc());
}

// ---- Blocks -------------------------------------------------------------------------------

inline BlockCost& Emulator::block_at(uint32_t address, uint32_t size) {
  BlockCost* b = in_flash(address)  ? flash_blocks_[(address - kFlashBase) / 2]
                 : in_sram(address) ? sram_blocks_[(address - kSramBase) / 2]
                                    : nullptr;
  if (b != nullptr && b->size == size) [[likely]]
    return *b;
  return cost_block(address, size);
}

// First time here (or the block was translated anew with another extent): costs it.
BlockCost& Emulator::cost_block(uint32_t address, uint32_t size) {
  BlockCost** slot;
  if (in_flash(address)) {
    slot = &flash_blocks_[(address - kFlashBase) / 2];
  } else if (in_sram(address)) {
    slot = &sram_blocks_[(address - kSramBase) / 2];
  } else {
    throw EmulatorError("code runs at " + hex32(address) + ", outside flash and SRAM");
  }
  if (*slot != nullptr && (*slot)->size == size) return **slot;
  const bool flash = in_flash(address);
  const std::span<const uint8_t> memory =
      flash ? std::span<const uint8_t>(chip_.flash()) : std::span<const uint8_t>(sram_);
  const uint32_t offset = address - (flash ? kFlashBase : kSramBase);
  if (size > memory.size() - offset) throw EmulatorError("block beyond its memory");
  auto block = std::make_unique<BlockCost>(analyze_block(
      address, memory.subspan(offset, size), FetchTiming{flash ? config_.flash_wait_states : 0}));
  for (size_t i = 0; i < fault_hook_extents_.size(); ++i) {
    if (address >= fault_hook_extents_[i].first && address < fault_hook_extents_[i].second) {
      block->fault_hook = static_cast<int>(i);
    }
  }
  if (!flash) map_->note_code(address, address + size);
  *slot = block.get();
  owned_blocks_.push_back(std::move(block));
  return **slot;
}

inline void Emulator::charge_current(bool taken, uint32_t next) {
  BlockCost* b = current_;
  if (b == nullptr) return;
  const uint64_t cycles = b->cycles + (taken ? b->taken_extra : 0) + block_extra_;
  now_ += cycles;
  if (b->writes_primask) attention_ = true;
  if (block_observer_ != nullptr) {
    block_observer_->block(b->address, b->end(), b->last_flow, next, cycles + block_entry_,
                           block_io_cycles_, block_io_);
  }
  current_ = nullptr;
  block_extra_ = 0;
  block_io_cycles_ = 0;
  block_io_ = 0;
  block_entry_ = 0;
}

void Emulator::on_block(uint32_t address, uint32_t size) {
  if (mode_ != Mode::normal) return;  // partial runs and single steps charge for themselves
  ++blocks_run_;
  BlockCost* previous = current_;
  const bool sequential =
      (previous != nullptr && address == previous->end()) || address == sequential_resume_;
  sequential_resume_ = 1;
  if (previous != nullptr) charge_current(!sequential, address);
  BlockCost& b = block_at(address, size);
  const uint32_t entry = sequential ? 0 : b.entry_stall;
  if (previous == &b) {
    if (++loop_passes_ >= next_idle_check_) attention_ = true;
  } else {
    loop_passes_ = 0;
    next_idle_check_ = 1;
    snapshot_valid_ = false;
  }
  if (&b == loop_head_) {
    head_gap_ = 0;
    if (++head_passes_ >= head_next_check_) attention_ = true;
  } else if (loop_skips_ && ++head_gap_ > kLoopHeadGap) {
    loop_head_ = &b;
    head_gap_ = 0;
    head_passes_ = 0;
    head_next_check_ = loop_backoff_;
    loop_snapshot_.valid = false;
  }
  if (attention_ || now_ + entry + b.cycles >= horizon_ ||
      (looks_for_stops_ && (breakpoint_within(address, b.end()) || predicate_)) ||
      (b.fault_hook >= 0 && fault_deadline_ == 0)) {
    if (slow_path(b, previous, entry)) {
      current_ = nullptr;
      uc_emu_stop(core_.uc());
      return;
    }
  }
  now_ += entry;
  block_entry_ = entry;
  current_ = &b;
  if (loop_snapshot_.valid) {
    if (pass_length_ < kPassBlocks) pass_blocks_[pass_length_] = &b;
    ++pass_length_;
  }
}

// At a block boundary, before `block` runs: the models' events up to now, the stop rules, due
// interrupts, idle loops, and an event that will fall inside the block. True: stop before it.
bool Emulator::slow_path(BlockCost& block, const BlockCost* previous, uint32_t entry) {
  attention_ = false;
  ++disturbed_;
  // An idle loop with nothing due skips whole passes up to the next event (or stop), which is
  // then looked at again: it may fall on the boundary the skip ends at.
  for (bool skipped = false;; skipped = true) {
    advance_models_to(now_);
    if (check_stops(block)) return true;
    const int exception = deliverable();
    deferred_ |= chip_.pending() & ~(exception >= 0 ? uint64_t{1} << exception : 0);
    if (exception >= 0) {
      action_ = Action::interrupt;
      action_exception_ = exception;
      return true;
    }
    if (!skipped && &block == loop_head_ && head_passes_ >= head_next_check_ &&
        loop_repeats(previous, entry)) {
      if (!skip_loop()) return false;  // the pass runs, with its read made
      continue;
    }
    if (skipped || previous != &block || loop_passes_ < next_idle_check_ || !idle_loop(block)) {
      break;
    }
    // A HardFault handler that only waits never returns: the fault is final.
    if (exceptions_.running() == kHardFault) {
      stops_.push_back({StopKind::fault_hook,
                        "the HardFault handler loops" +
                            (fault_text_.empty() ? std::string() : " (" + fault_text_ + ")"),
                        block.address});
      return true;
    }
    skip_idle(block);
  }

  // A breakpoint inside the block: run up to it.
  if (!breakpoints_.empty()) {
    const auto it = breakpoints_.upper_bound(block.address);
    if (it != breakpoints_.end() && *it < block.end()) {
      const auto k = std::find(block.starts.begin(), block.starts.end(), *it);
      if (k != block.starts.end()) {
        return run_partial(block, static_cast<size_t>(k - block.starts.begin()), entry, true);
      }
    }
  }

  // A model event inside the block: when it makes an interrupt due, the block runs only up to
  // the first instruction boundary at or after the event. A block with data transfers (any of
  // which may reach a peripheral, which must see the models at its own time) cannot have the
  // models brought to the event first: it runs up to that boundary with the models following its
  // accesses, and the interrupt is taken there if it is due by then (run_partial). When no event
  // inside the block may make an interrupt pending (a wheel's step, a byte on a bus polled for),
  // the block runs whole, as on the chip: its accesses still bring the models to their times.
  const uint64_t block_end = now_ + entry + block.cycles;
  if (event_at_ < block_end) {
    size_t k = 0;
    while (k < block.starts.size() && now_ + entry + block.before[k] < event_at_) ++k;
    if (k > 0 && k < block.starts.size() && block.touches_memory) {
      if (interrupting_event_at() < block_end) return run_partial(block, k, entry, false);
    } else if (k < block.starts.size()) {
      const uint64_t event = event_at_;
      advance_models_to(event);
      const int due = deliverable();
      if (due >= 0 && k == 0) {
        // During the fetch of the block's first instruction: taken when it arrives.
        now_ = std::max(now_, event);
        action_ = Action::interrupt;
        action_exception_ = due;
        return true;
      }
      if (due >= 0) {
        return run_partial(block, k, entry, false);
      }
    }
  }
  update_horizon();
  return false;
}

bool Emulator::check_stops(BlockCost& block) {
  const auto stop = [&](StopKind kind, std::string detail) {
    stops_.push_back({kind, std::move(detail), block.address});
    return true;
  };
  if (const std::string why = chip_.reset_request(); !why.empty()) {
    return stop(StopKind::reset_request, why);
  }
  if (fault_deadline_ != 0 && now_ >= fault_deadline_)
    return stop(StopKind::fault_hook, fault_detail_);
  if (now_ >= limit_at_) exact_limit();
  if (now_ >= limit_at_) return stop(StopKind::time_limit, "");
  if (pass_limit_ != 0 && idle_passes_ >= pass_limit_) {
    return stop(StopKind::pass_limit, "the idle loop made its allowed passes");
  }
  if (block.fault_hook >= 0 && fault_deadline_ == 0) {
    fault_detail_ = fault_hook_names_[static_cast<size_t>(block.fault_hook)] + " entered";
    if (exceptions_.in_handler()) {
      fault_detail_ += " in " + exception_name(exceptions_.running());
      if (exceptions_.running() == kHardFault && !fault_text_.empty()) {
        fault_detail_ += " (" + fault_text_ + ")";
      }
    }
    fault_deadline_ =
        std::max<uint64_t>(now_ + core_cycles_of(config_.fault_hook_grace_seconds), 1);
    update_horizon();
  }
  const bool resuming = block.address == resume_at_;
  resume_at_ = 1;
  if (!resuming && breakpoints_.count(block.address) != 0) {
    return stop(StopKind::breakpoint, "breakpoint at " + hex32(block.address));
  }
  if (predicate_ && predicate_()) return stop(StopKind::predicate, "");
  return false;
}

// Runs the first `instructions` of block on their own before going on (their entry stall is
// `entry`): up to a breakpoint, or to the boundary where an interrupt falls due.
bool Emulator::run_partial(BlockCost& block, size_t instructions, uint32_t entry,
                           bool for_breakpoint) {
  // Only notes the request, because this is reached from inside a hook. process_action makes the
  // actual run, through the overload without parameters, once Unicorn has stopped.
  partial_block_ = &block;
  partial_instructions_ = instructions;
  partial_entry_ = entry;
  partial_for_breakpoint_ = for_breakpoint;
  action_ = Action::partial;
  return true;
}

// The same block again with the same registers and no peripheral access since the last look:
// only an interrupt can change what it does next.
bool Emulator::idle_loop(const BlockCost& block) {
  if (block.self_loop) return true;
  uint32_t regs[16];
  core_.general_registers(regs);
  if (snapshot_valid_ && snapshot_serial_ == io_serial_ &&
      std::equal(std::begin(regs), std::end(regs), std::begin(snapshot_))) {
    return true;
  }
  std::copy(std::begin(regs), std::end(regs), std::begin(snapshot_));
  snapshot_serial_ = io_serial_;
  snapshot_valid_ = true;
  // Reading the registers takes a call into Unicorn, so the looks are spaced out to passes 1, 2,
  // 4, 8 and so on. A busy loop of 1000 passes is looked at ten times.
  next_idle_check_ = loop_passes_ * 2;
  return false;
}

// At a visit of the loop's head: whether the state is that of the last look, with nothing in
// between that could make a pass differ. If not, the state is kept for the next look, one visit
// later; a head whose look failed gives way to another block (a loop inside the loop may have
// been picked), which is looked at after more visits the more looks have failed.
bool Emulator::loop_repeats(const BlockCost* previous, uint32_t entry) {
  uint32_t regs[16];
  core_.general_registers(regs);
  const uint32_t primask = core_.reg(Reg::primask);
  LoopSnapshot& s = loop_snapshot_;
  // Quiet: nothing but at most one peripheral read (which the skip makes again for each pass).
  // A block looping on itself without one and with the same registers is the idle loop the case
  // after this one skips; one that counts a register is a counting loop here.
  const bool self = previous == loop_head_;
  const uint64_t reads = io_serial_ - s.io;
  const bool quiet =
      s.valid && s.disturbed + 1 == disturbed_ && s.changes == map_->changes() && reads <= 1;
  // The head entered from the same block (so with the same fetch stall) as at the last look:
  // after a restart or an exception return it was entered from nowhere, and that pass took a
  // cycle more than the rest will.
  const bool same_entry = s.previous == previous && s.entry == entry;
  if (quiet && same_entry && s.primask == primask && now_ > s.now && (reads == 1 || !self) &&
      std::equal(std::begin(regs), std::end(regs), std::begin(s.regs)) &&
      exceptions_.running() != kHardFault) {
    s.read_width = reads == 1 ? s.read_width : 0;
    s.counter = -1;
    return true;
  }
  if (quiet && same_entry && s.primask == primask && now_ > s.now &&
      exceptions_.running() != kHardFault && counting_loop(regs)) {
    s.read_width = reads == 1 ? s.read_width : 0;
    return true;
  }
  if (quiet && same_entry) {
    // The same loop, but its passes change the registers: try another head, later.
    loop_backoff_ = std::min<uint64_t>(loop_backoff_ * 2, kLoopBackoffMax);
    loop_head_ = nullptr;
    head_gap_ = kLoopHeadGap;
    s.valid = false;
    return false;
  }
  // A loop that reaches the peripherals, changes SRAM or has the slow path look at it: looked
  // at again later the more often it was so.
  const bool busy = s.valid && !quiet;
  s.valid = true;
  std::copy(std::begin(regs), std::end(regs), std::begin(s.regs));
  s.primask = primask;
  s.now = now_;
  s.blocks = blocks_run_;
  s.io = io_serial_;
  s.changes = map_->changes();
  s.disturbed = disturbed_;
  s.previous = previous;
  s.entry = entry;
  pass_length_ = 0;
  head_passes_ = 0;
  head_next_check_ = busy ? loop_backoff_ : 1;
  if (busy) loop_backoff_ = std::min<uint64_t>(loop_backoff_ * 2, kLoopBackoffMax);
  return false;
}

// A loop whose passes differ only in one low register that they count (a wait with a time-out):
// no instruction of the pass's blocks touches it but ADDS, SUBS or CMP with an immediate, which
// take it from the last look's value to this one's. Then the passes repeat exactly as long as
// those instructions set the same flags as in the pass seen, which the skip checks pass by pass.
bool Emulator::counting_loop(const uint32_t (&regs)[16]) {
  LoopSnapshot& s = loop_snapshot_;
  int counter = -1;
  for (int r = 0; r < 16; ++r) {
    if (regs[r] == s.regs[r]) continue;
    if (counter >= 0 || r > 7) return false;
    counter = r;
  }
  if (counter < 0 || pass_length_ == 0 || pass_length_ > kPassBlocks) return false;
  s.counts.clear();
  for (size_t i = 0; i < pass_length_; ++i) {
    const BlockCost& b = *pass_blocks_[i];
    const bool flash = in_flash(b.address);
    const std::span<const uint8_t> memory =
        flash ? std::span<const uint8_t>(chip_.flash()) : std::span<const uint8_t>(sram_);
    const uint32_t base = flash ? kFlashBase : kSramBase;
    for (const uint32_t at : b.starts) {
      const uint16_t h = static_cast<uint16_t>(memory[at - base] | memory[at - base + 1] << 8);
      uint32_t reads = 0, writes = 0;
      if (!thumb_registers(h, reads, writes)) return false;
      if (((reads | writes) & (1u << counter)) == 0) continue;
      const unsigned kind = h >> 11;  // 5 CMP, 6 ADDS, 7 SUBS, of Rdn with #imm8
      if ((kind < 5 || kind > 7) || ((h >> 8) & 7u) != static_cast<unsigned>(counter)) {
        return false;
      }
      s.counts.push_back({static_cast<uint8_t>(kind == 5   ? 2
                                               : kind == 6 ? 0
                                                           : 1),
                          static_cast<uint8_t>(h & 0xFFu)});
    }
  }
  uint32_t x = s.regs[counter];
  s.count_flags.clear();
  for (const LoopCountOp& op : s.counts) s.count_flags.push_back(count_step(op, x));
  if (x != regs[counter]) return false;
  s.counter = counter;
  s.count_value = regs[counter];
  return true;
}

// The passes of the loop since the last look took `period` cycles and came back to the same
// state: as many more as end before the next event (or stop) are skipped. Each block of those
// passes would have started and ended short of it, so none of them would have looked at
// anything; the run goes on with the pass in which it falls. A poll loop's pass makes its read
// here, at its cycle, and is skipped when the read returns what the last one did and planned
// no event that falls in the pass; otherwise that pass runs, and its read takes the value read
// here (false).
bool Emulator::skip_loop() {
  const LoopSnapshot& s = loop_snapshot_;
  const uint64_t period = now_ - s.now;
  const uint64_t blocks = blocks_run_ - s.blocks;
  exact_limit();
  bool whole = true;
  uint64_t passes = 0;
  uint32_t count = s.count_value;
  if (s.read_width == 0 && s.counter < 0) {
    if (horizon_ != kNever && horizon_ > now_) passes = (horizon_ - now_ - 1) / period;
    now_ += passes * period;
  } else {
    while (horizon_ != kNever && now_ + period < horizon_) {
      // The counter takes this pass as the last one: the same flags at every count.
      uint32_t next = count;
      bool same = true;
      const size_t counts = s.counter >= 0 ? s.counts.size() : 0;
      for (size_t i = 0; same && i < counts; ++i) {
        same = count_step(s.counts[i], next) == s.count_flags[i];
      }
      if (!same) break;
      if (s.read_width == 0) {
        count = next;
        now_ += period;
        ++passes;
        continue;
      }
      const HorizonKey key = horizon_key_;
      const uint64_t event_at = event_at_, limit_at = limit_at_, horizon = horizon_;
      const uint64_t at = now_ + s.read_offset;
      advance_models_to(at);
      const uint64_t to_event = chip_.cycles_to_event();
      uint32_t value = 0;
      bool read = true;
      try {
        value = chip_.read(s.read_address, s.read_width);
      } catch (const std::exception&) {
        read = false;  // the pass runs and its read faults there
      }
      if (read) {
        if (logging_) {
          log_.push_back({false, s.read_address, s.read_width, value, chip_.cycles()});
        }
        ++io_serial_;
        if (chip_.cycles_to_event() != to_event) update_horizon();
      }
      if (!read || value != s.read_value || now_ + period >= horizon_) {
        // This pass differs from the last, or meets what the read planned: it runs, with the
        // horizon it had before its read.
        horizon_key_ = key;
        event_at_ = event_at;
        limit_at_ = limit_at;
        horizon_ = horizon;
        made_read_ = {read, s.read_address, s.read_width, value, at};
        whole = false;
        break;
      }
      count = next;
      now_ += period;
      ++passes;
    }
  }
  if (s.counter >= 0) core_.set_reg(static_cast<Reg>(s.counter), count);
  blocks_run_ += passes * blocks;
  loop_skipped_cycles_ += passes * period;
  loop_backoff_ = 1;
  loop_snapshot_.valid = false;
  head_passes_ = 0;
  head_next_check_ = 2;
  return whole;
}

// Whole passes of the idle loop up to the next event (or stop), at once.
void Emulator::skip_idle(const BlockCost& block) {
  const bool foreground = !exceptions_.in_handler();
  if (foreground) ++idle_passes_;
  const uint64_t period = block.cycles + block.taken_extra + block.entry_stall;
  exact_limit();
  const uint64_t target = horizon_;
  if (period == 0 || target == kNever || target <= now_) return;
  uint64_t passes = (target - now_) / period;
  if (foreground && pass_limit_ != 0)
    passes = std::min(passes, pass_limit_ - std::min(pass_limit_, idle_passes_));
  if (foreground) idle_passes_ += passes;
  const uint64_t skipped = passes * period;
  now_ += skipped;
  idle_cycles_ += skipped;
  if (block_observer_ != nullptr && skipped != 0) block_observer_->idle(block.address, skipped);
}

// ---- Exceptions ---------------------------------------------------------------------------

int Emulator::running_priority() const {
  // A lower number is more urgent. With handlers at 128 and 64 nested the result is 64; with none
  // active it stays 256.
  int p = 256;
  for (int e : exceptions_.active()) p = std::min(p, chip_.priority(e));
  return p;
}

int Emulator::deliverable() const {
  const bool primask = (core_.reg(Reg::primask) & 1u) != 0;
  return chip_.next_exception(primask, running_priority());
}

void Emulator::take(int exception, uint32_t return_address) {
  const uint64_t bit = uint64_t{1} << exception;
  const bool requested = exception < 48 && (pending_seen_ & bit) != 0;
  const uint64_t requested_at = requested ? requested_at_[exception] : now_;
  const bool masked = (deferred_ & bit) != 0;
  deferred_ &= ~bit;
  const ExceptionResult r = exceptions_.enter(exception, return_address, chip_.vtor());
  if (!r.ok) {
    stops_.push_back({StopKind::lockup, exception_name(exception) + ": " + r.why, return_address});
    return;
  }
  chip_.enter_exception(exception);
  ++taken_[exception];
  ++disturbed_;
  const uint64_t taken = now_;
  now_ += config_.exception_entry_cycles;
  current_ = nullptr;
  attention_ = true;
  note_requests(now_);
  if (observer_ != nullptr) {
    observer_->exception_entered(exception, taken, std::min(requested_at, taken), masked,
                                 config_.exception_entry_cycles);
  }
}

void Emulator::exception_exit(uint32_t exc_return) {
  if (!exceptions_.in_handler()) {
    hard_fault("exception return outside a handler");
    return;
  }
  const int leaving = exceptions_.running();
  ++disturbed_;
  chip_.leave_exception(leaving);
  note_requests(now_);
  // The priority the core returns to; an exception more urgent than it is taken at once, on the
  // same stack frame.
  int after = 256;
  const auto& active = exceptions_.active();
  for (size_t i = 0; i + 1 < active.size(); ++i) after = std::min(after, chip_.priority(active[i]));
  advance_models_to(now_);
  const bool primask = (core_.reg(Reg::primask) & 1u) != 0;
  const int next = chip_.next_exception(primask, after);
  if (next >= 0) {
    const uint64_t bit = uint64_t{1} << next;
    const uint64_t requested_at = (pending_seen_ & bit) != 0 ? requested_at_[next] : now_;
    const bool masked = (deferred_ & bit) != 0;
    deferred_ &= ~bit;
    const ExceptionResult r = exceptions_.chain(next, chip_.vtor());
    if (!r.ok) {
      stops_.push_back({StopKind::lockup, exception_name(next) + ": " + r.why, exc_return});
      return;
    }
    chip_.enter_exception(next);
    ++taken_[next];
    if (observer_ != nullptr) observer_->exception_returned(leaving, now_, 0);
    const uint64_t taken = now_;
    now_ += config_.tail_chain_cycles;
    note_requests(now_);
    if (observer_ != nullptr) {
      observer_->exception_entered(next, taken, std::min(requested_at, taken), masked,
                                   config_.tail_chain_cycles);
    }
  } else {
    int left = 0;
    const ExceptionResult r = exceptions_.leave(exc_return, left);
    if (!r.ok) {
      stops_.push_back({StopKind::lockup, r.why, exc_return});
      return;
    }
    now_ += config_.exception_return_cycles;
    if (observer_ != nullptr) {
      observer_->exception_returned(left, now_, config_.exception_return_cycles);
    }
  }
  current_ = nullptr;
  attention_ = true;
}

// Raises a HardFault, unless one or an NMI (exception 2) is already active, even further down the
// nest: the core then locks up. fault_text_ is kept for the message of a later stop.
void Emulator::hard_fault(const std::string& why) {
  for (int e : exceptions_.active()) {
    if (e == kHardFault || e == 2) {
      stops_.push_back(
          {StopKind::lockup, "fault in " + exception_name(e) + ": " + why, core_.reg(Reg::pc)});
      return;
    }
  }
  fault_text_ = why;
  take(kHardFault, core_.reg(Reg::pc));
}

// Charges the block while current_ is still set and leaves the rest to process_action. An
// exception return counts as a taken branch, since it leaves the straight line.
void Emulator::on_interrupt(uint32_t intno) {
  const uint32_t pc = core_.reg(Reg::pc);
  switch (intno) {
    case kExcExceptionExit:
      charge_current(true, pc);
      action_ = Action::exception_exit;
      action_pc_ = pc;
      break;
    case kExcSwi:
      charge_current(false, pc);
      action_ = Action::svc;
      break;
    case kExcBkpt:
      charge_current(false, pc);
      action_ = Action::stop;
      stops_.push_back({StopKind::breakpoint, "BKPT at " + hex32(pc), pc});
      break;
    default:
      charge_current(false, pc);
      action_ = Action::hard_fault;
      action_text_ = "core exception " + std::to_string(intno) + " at " + hex32(pc) +
                     " (undefined instruction, unaligned access or wrong state)";
  }
  uc_emu_stop(core_.uc());
}

// ---- Running ------------------------------------------------------------------------------

void Emulator::start_and_wait(uint32_t pc, uint64_t until) {
  ++disturbed_;
  last_error_ = uc_emu_start(core_.uc(), pc | 1u, until, 0, 0);
  if (hook_error_) {
    std::exception_ptr e = hook_error_;
    hook_error_ = nullptr;
    mode_ = Mode::normal;
    std::rethrow_exception(e);
  }
}

void Emulator::emulation_error(int uc_error) {
  if (watch_fault(uc_error)) {
    stop_at_watch();
    return;
  }
  const uint32_t pc = core_.reg(Reg::pc);
  charge_current(true, pc);
  if (uc_error == UC_ERR_FETCH_UNMAPPED && pc == kReturnSentinel &&
      return_address_ == kReturnSentinel) {
    stops_.push_back({StopKind::returned, "", pc});
    return;
  }
  if (uc_error == UC_ERR_INSN_INVALID) {
    hard_fault("undefined instruction at " + hex32(pc));
    return;
  }
  std::string why = uc_strerror(static_cast<uc_err>(uc_error));
  if (uc_error == UC_ERR_READ_UNMAPPED || uc_error == UC_ERR_WRITE_UNMAPPED ||
      uc_error == UC_ERR_FETCH_UNMAPPED || uc_error == UC_ERR_WRITE_PROT ||
      uc_error == UC_ERR_FETCH_PROT || uc_error == UC_ERR_READ_PROT) {
    why += " at " + hex32(invalid_address_);
  }
  hard_fault(why + " (block at " + hex32(pc) + ")");
}

void Emulator::process_action() {
  const Action action = action_;
  // Cleared before it is carried out, since that may set the next one: a partial run can end in a
  // fault or an SVC, which run handles in its next round.
  action_ = Action::none;
  switch (action) {
    case Action::none:
    case Action::stop:
      break;
    case Action::interrupt:
      take(action_exception_, core_.reg(Reg::pc));
      break;
    case Action::exception_exit:
      exception_exit(action_pc_);
      break;
    case Action::hard_fault:
      hard_fault(action_text_);
      break;
    case Action::svc:
      take(kSvCall, core_.reg(Reg::pc));
      break;
    case Action::partial:
      run_partial();
      break;
  }
}

// Runs the first instructions of a block only: its translation is dropped so that a new one
// ends where the run must, and dropped again afterwards so that the block is whole next time.
// Only translations that hold the block's first byte are dropped (the block's, and one that
// runs through it): the one of the rest of the block, which the run goes on with, stays.
void Emulator::run_partial() {
  BlockCost& b = *partial_block_;
  const uint32_t until = b.starts[partial_instructions_];
  uc_ctl_remove_cache(core_.uc(), b.address, b.address + 1);
  mode_ = Mode::partial;
  // The block's accesses are timed from its start, as in a whole run.
  now_ += partial_entry_;
  current_ = &b;
  block_extra_ = block_io_cycles_ = 0;
  block_io_ = 0;
  start_and_wait(b.address, until);
  current_ = nullptr;
  mode_ = Mode::normal;
  uc_ctl_remove_cache(core_.uc(), b.address, b.address + 1);
  // The translation blocks, not the TLB (Unicorn 2.0.1's uc_ctl_flush_tlb is this request).
  if (++partial_runs_ % kPartialRunsPerFlush == 0) {
    uc_ctl(core_.uc(), UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0));
  }
  if (last_error_ != UC_ERR_OK || action_ != Action::none) {
    // A fault on the way (a bad stack): as if the whole block had been charged.
    current_ = &b;
    if (last_error_ != UC_ERR_OK) emulation_error(last_error_);
    return;
  }
  const uint64_t cycles = b.before[partial_instructions_] + block_extra_;
  now_ += cycles;
  if (block_observer_ != nullptr) {
    block_observer_->block(b.address, until, Flow::next, until, partial_entry_ + cycles,
                           block_io_cycles_, block_io_);
  }
  block_extra_ = block_io_cycles_ = 0;
  block_io_ = 0;
  if (partial_for_breakpoint_) {
    resume_at_ = until;
    stops_.push_back({StopKind::breakpoint, "breakpoint at " + hex32(until), until});
    return;
  }
  advance_models_to(now_);
  const int exception = deliverable();
  if (exception >= 0) {
    take(exception, until);
  } else {
    sequential_resume_ = until;
  }
}

Stop Emulator::run(double seconds) {
  limit_seconds_ = seconds;
  stops_.clear();
  action_ = Action::none;
  attention_ = true;
  current_ = nullptr;
  sync_watch_hook();
  // A breakpoint the run stopped at is passed when it resumes from there; one that a run merely
  // reached the end of its time at (a slice's end) still stops it.
  const uint32_t pc = core_.reg(Reg::pc);
  resume_at_ = pc == break_at_ ? pc : 1;
  break_at_ = 1;
  if (pending_watch_.valid && pending_watch_.pc == pc) {
    run_watched_instruction();
  } else {
    pending_watch_.valid = false;
  }
  advance_models_to(now_);
  uint64_t stalled = 0;
  for (;;) {
    const uint64_t before = now_;
    process_action();
    if (!stops_.empty()) break;
    start_and_wait(core_.reg(Reg::pc), kUntilNever);
    if (last_error_ != UC_ERR_OK) emulation_error(last_error_);
    if (!stops_.empty() && action_ == Action::none) break;
    if (now_ == before && action_ == Action::none && stops_.empty()) {
      if (++stalled > kNoProgressLimit) {
        throw EmulatorError("the emulation makes no progress at " + hex32(core_.reg(Reg::pc)));
      }
    } else {
      stalled = 0;
    }
  }
  current_ = nullptr;
  advance_models_to(now_);
  Stop s = stops_.front();
  stops_.clear();
  action_ = Action::none;
  if (s.kind == StopKind::breakpoint) break_at_ = s.pc;
  return s;
}

Stop Emulator::run_until(double seconds) { return run(seconds); }

// Calls a firmware function in thread code on the present stack. After its return the registers,
// flags and PC are put back, while memory it changed and the time it took remain. After any other
// stop the registers stay as they are, so that the caller can see where it stood.
Stop Emulator::call(uint32_t function, std::span<const uint32_t> args, double seconds,
                    uint32_t* result) {
  if (exceptions_.in_handler()) throw EmulatorError("call() while a handler runs");
  if (args.size() > 4) throw EmulatorError("call() takes at most four word arguments");
  uint32_t saved[16];
  core_.general_registers(saved);
  const uint32_t saved_pc = core_.reg(Reg::pc);
  for (size_t i = 0; i < args.size(); ++i) core_.set_reg(static_cast<Reg>(i), args[i]);
  core_.set_reg(Reg::lr, kReturnSentinel | 1u);
  core_.set_reg(Reg::pc, function & ~1u);
  return_address_ = kReturnSentinel;
  Stop s = run(seconds);
  return_address_ = 1;
  if (s.kind == StopKind::returned) {
    if (result != nullptr) *result = core_.reg(Reg::r0);
    for (int r = 0; r <= static_cast<int>(Reg::lr); ++r) {
      core_.set_reg(static_cast<Reg>(r), saved[r]);
    }
    // Index 15 holds the flags, as general_registers leaves PC out; PC is therefore saved on its
    // own.
    core_.set_flags(saved[15]);
    core_.set_reg(Reg::pc, saved_pc);
  }
  return s;
}

Stop Emulator::step() {
  stops_.clear();
  action_ = Action::none;
  current_ = nullptr;
  sequential_resume_ = 1;
  break_at_ = 1;
  sync_watch_hook();
  advance_models_to(now_);
  const uint32_t pc = core_.reg(Reg::pc);
  if (pending_watch_.valid && pending_watch_.pc == pc) {
    // The instruction a watchpoint stopped before: it goes first, whatever became due meanwhile.
    run_watched_instruction();
    advance_models_to(now_);
    if (!stops_.empty()) return stops_.front();
    return {StopKind::step, "", core_.reg(Reg::pc)};
  }
  pending_watch_.valid = false;
  if (const int exception = deliverable(); exception >= 0) {
    take(exception, pc);
    if (!stops_.empty()) return stops_.front();
    return {StopKind::step, exception_name(exception) + " taken", core_.reg(Reg::pc)};
  }
  const Instruction ins = instruction_at(pc);
  block_extra_ = 0;
  execute_one(pc);
  if (last_error_ != UC_ERR_OK && watch_fault(last_error_)) {
    stop_at_watch();
    return stops_.front();
  }
  const uint32_t next = core_.reg(Reg::pc);
  const bool taken = next != pc + ins.length;
  now_ += ins.cycles + (taken ? ins.taken_extra : 0) + block_extra_;
  if (taken && in_flash(next)) now_ += config_.flash_wait_states;
  block_extra_ = 0;
  if (last_error_ != UC_ERR_OK) emulation_error(last_error_);
  process_action();
  advance_models_to(now_);
  if (!stops_.empty()) return stops_.front();
  return {StopKind::step, "", core_.reg(Reg::pc)};
}

Instruction Emulator::instruction_at(uint32_t pc) const {
  uint8_t bytes[4] = {};
  core_.read(pc, std::span<uint8_t>(bytes, 2));
  core_.read(pc + 2, std::span<uint8_t>(bytes + 2, 2));
  return decode(static_cast<uint16_t>(bytes[0] | bytes[1] << 8),
                static_cast<uint16_t>(bytes[2] | bytes[3] << 8));
}

// Runs the one instruction at pc: a temporary hook on every instruction stops before the second
// one. The translations are dropped before and after so that the hook is in them only for this.
void Emulator::execute_one(uint32_t pc) {
  struct Counter {
    int seen = 0;
  } counter;
  auto code = +[](uc_engine* uc, uint64_t, uint32_t, void* user) {
    if (++static_cast<Counter*>(user)->seen >= 2) uc_emu_stop(uc);
  };
  uc_hook hook;
  Core::check(
      uc_hook_add(core_.uc(), &hook, UC_HOOK_CODE, reinterpret_cast<void*>(code), &counter, 1, 0),
      "step hook");
  uc_ctl_remove_cache(core_.uc(), kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(core_.uc(), kSramBase, kSramBase + kSramSize);
  mode_ = Mode::step;
  try {
    start_and_wait(pc, kUntilNever);
  } catch (...) {
    uc_hook_del(core_.uc(), hook);
    throw;
  }
  mode_ = Mode::normal;
  uc_hook_del(core_.uc(), hook);
  uc_ctl_remove_cache(core_.uc(), kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(core_.uc(), kSramBase, kSramBase + kSramSize);
}

// ---- Watchpoints --------------------------------------------------------------------------

bool Emulator::add_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  if (length == 0) return false;
  const uint64_t end = uint64_t{address} + length;
  const bool flash = in_flash(address) && end <= uint64_t{kFlashBase} + kFlashSize;
  const bool sram = in_sram(address) && end <= uint64_t{kSramBase} + kSramSize;
  if (!flash && !sram) return false;
  const Watchpoint w{address, static_cast<uint32_t>(end), kind};
  for (const Watchpoint& held : watchpoints_) {
    if (held.begin == w.begin && held.end == w.end && held.kind == w.kind) return true;
  }
  watchpoints_.push_back(w);
  update_watch_protection();
  return true;
}

void Emulator::remove_watchpoint(uint32_t address, uint32_t length, WatchKind kind) {
  const uint64_t end = uint64_t{address} + length;
  std::erase_if(watchpoints_, [&](const Watchpoint& w) {
    return w.begin == address && w.end == end && w.kind == kind;
  });
  update_watch_protection();
}

bool Emulator::read_watched(uint32_t address, unsigned size) const {
  for (const Watchpoint& w : watchpoints_) {
    if ((static_cast<unsigned>(w.kind) & static_cast<unsigned>(WatchKind::read)) != 0 &&
        address < w.end && address + size > w.begin) {
      return true;
    }
  }
  return false;
}

// The pages that hold read-watched bytes lose their read permission (so that every read there
// comes to the hook that picks the watched ones out), the others get it back; the memory map
// refuses the stores into write-watched SRAM bytes (flash takes no stores of the core anyway).
void Emulator::update_watch_protection() {
  std::vector<uint32_t> pages;
  std::vector<std::pair<uint32_t, uint32_t>> stores;
  for (const Watchpoint& w : watchpoints_) {
    const auto kind = static_cast<unsigned>(w.kind);
    if ((kind & static_cast<unsigned>(WatchKind::read)) != 0) {
      for (uint32_t page = w.begin & ~(watch_page_ - 1); page < w.end; page += watch_page_) {
        pages.push_back(page);
      }
    }
    if ((kind & static_cast<unsigned>(WatchKind::write)) != 0 && in_sram(w.begin)) {
      stores.emplace_back(w.begin, w.end);
    }
  }
  std::sort(pages.begin(), pages.end());
  pages.erase(std::unique(pages.begin(), pages.end()), pages.end());
  uc_engine* uc = core_.uc();
  for (uint32_t page : read_watched_pages_) {
    if (!std::binary_search(pages.begin(), pages.end(), page)) {
      Core::check(uc_mem_protect(uc, page, watch_page_, UC_PROT_READ | UC_PROT_EXEC),
                  "give a watched page its read permission back");
    }
  }
  for (uint32_t page : pages) {
    if (!std::binary_search(read_watched_pages_.begin(), read_watched_pages_.end(), page)) {
      Core::check(uc_mem_protect(uc, page, watch_page_, UC_PROT_EXEC), "protect a watched page");
    }
  }
  read_watched_pages_ = std::move(pages);
  map_->watch_stores(std::move(stores));
}

// While any watchpoint is set, a hook on every instruction notes where it is and what its block
// had spent before it: a watched access faults inside a block, and the stop needs both. The
// translations carry the hook's calls or not, so they are made anew when it comes or goes.
void Emulator::sync_watch_hook() {
  const bool want = !watchpoints_.empty();
  if (want == (watch_hook_ != 0)) return;
  uc_engine* uc = core_.uc();
  if (want) {
    auto code = +[](uc_engine*, uint64_t address, uint32_t, void* self) {
      auto* e = static_cast<Emulator*>(self);
      e->watch_pc_ = static_cast<uint32_t>(address);
      e->watch_extra_ = e->block_extra_;
    };
    uc_hook hook;
    Core::check(uc_hook_add(uc, &hook, UC_HOOK_CODE, reinterpret_cast<void*>(code), this, 1, 0),
                "watchpoint hook");
    watch_hook_ = hook;
  } else {
    uc_hook_del(uc, watch_hook_);
    watch_hook_ = 0;
  }
  uc_ctl_remove_cache(uc, kFlashBase, kFlashBase + kFlashSize);
  uc_ctl_remove_cache(uc, kSramBase, kSramBase + kSramSize);
}

// Whether the fault a run or step ended in is a watchpoint's (a refused store into SRAM, a read
// that the read hook refused); watch_hit_ then says which.
bool Emulator::watch_fault(int uc_error) {
  const bool write = uc_error == UC_ERR_WRITE_PROT;
  if ((!write && uc_error != UC_ERR_READ_PROT) || !watch_armed_) return false;
  if (write && !in_sram(invalid_address_)) return false;
  const unsigned want = static_cast<unsigned>(write ? WatchKind::write : WatchKind::read);
  for (const Watchpoint& w : watchpoints_) {
    if ((static_cast<unsigned>(w.kind) & want) != 0 && invalid_address_ < w.end &&
        invalid_address_ + invalid_size_ > w.begin) {
      watch_hit_ = {w.begin, w.end - w.begin, w.kind, std::max(invalid_address_, w.begin), write};
      return true;
    }
  }
  return false;
}

// The run stops before the instruction that the hook last saw (Unicorn leaves the pc at its
// block's start): what ran of the block before it is charged as the whole block would have
// charged it, and the instruction itself is charged what the block charges for it when it runs.
void Emulator::stop_at_watch() {
  const uint32_t pc = watch_pc_;
  core_.set_reg(Reg::pc, pc | 1u);
  PendingWatch pending{true, pc, 0, true};
  BlockCost* b = current_;
  const auto k = b == nullptr
                     ? 0
                     : static_cast<size_t>(std::find(b->starts.begin(), b->starts.end(), pc) -
                                           b->starts.begin());
  if (b != nullptr && k < b->starts.size()) {
    const uint64_t cycles = b->before[k] + watch_extra_;
    now_ += cycles;
    pending.cycles = b->before[k + 1] - b->before[k];
    pending.decoded = false;
    if (block_observer_ != nullptr && k > 0) {
      const uint64_t entry = mode_ == Mode::partial ? partial_entry_ : block_entry_;
      block_observer_->block(b->address, pc, Flow::next, pc, entry + cycles, block_io_cycles_,
                             block_io_);
    }
  } else {
    pending.cycles = instruction_at(pc).cycles;
  }
  current_ = nullptr;
  block_extra_ = block_io_cycles_ = 0;
  block_io_ = 0;
  block_entry_ = 0;
  pending_watch_ = pending;
  ++disturbed_;
  char detail[96];
  std::snprintf(detail, sizeof detail, "%s of 0x%08X (watched: 0x%08X, %u bytes)",
                watch_hit_.write ? "write" : "read", watch_hit_.access, watch_hit_.address,
                watch_hit_.length);
  stops_.push_back({StopKind::watchpoint, detail, pc});
}

// The instruction a watchpoint stopped before, on its own with the watchpoints disarmed.
void Emulator::run_watched_instruction() {
  const PendingWatch w = pending_watch_;
  pending_watch_.valid = false;
  const Instruction ins = instruction_at(w.pc);
  block_extra_ = 0;
  watch_armed_ = false;
  map_->watch_stores({});
  try {
    execute_one(w.pc);
  } catch (...) {
    watch_armed_ = true;
    update_watch_protection();
    throw;
  }
  watch_armed_ = true;
  update_watch_protection();
  const uint32_t next = core_.reg(Reg::pc);
  const bool taken = next != w.pc + ins.length;
  now_ += w.cycles + block_extra_;
  if (w.decoded && taken) {
    now_ += ins.taken_extra + (in_flash(next) ? config_.flash_wait_states : 0);
  }
  block_extra_ = 0;
  if (last_error_ != UC_ERR_OK) emulation_error(last_error_);
  process_action();
}

uint32_t Emulator::flash_sector_size() const { return chip_.flash_sector_size(); }

bool Emulator::erase_flash(uint32_t address, uint32_t length) {
  const uint32_t sector = chip_.flash_sector_size();
  if (address % sector != 0 || length % sector != 0 || !in_flash(address) ||
      length > kFlashSize - (address - kFlashBase)) {
    return false;
  }
  for (uint32_t a = address; a < address + length; a += sector) {
    chip_.erase_flash_sector((a - kFlashBase) / sector);
  }
  forget_blocks_over(address, address + length);
  ++disturbed_;
  return true;
}

// ---- Debugger view ------------------------------------------------------------------------

bool Emulator::read_memory(uint32_t address, std::span<uint8_t> out) {
  for (size_t i = 0; i < out.size(); ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (in_flash(a)) {
      out[i] = chip_.flash()[a - kFlashBase];
    } else if (in_sram(a)) {
      out[i] = sram_[a - kSramBase];
    } else {
      // A register by the width it has: a word, or the byte itself.
      try {
        // For address 0x40000002 the word at 0x40000000 is read and shifted right by 16. Where
        // that throws, the byte is tried alone.
        out[i] = static_cast<uint8_t>(chip_.peek(a & ~3u, 4) >> (8 * (a & 3u)));
      } catch (const std::exception&) {
        try {
          out[i] = static_cast<uint8_t>(chip_.peek(a, 1));
        } catch (const std::exception&) {
          return false;
        }
      }
    }
  }
  return true;
}

bool Emulator::write_memory(uint32_t address, std::span<const uint8_t> in) {
  bool code_memory = false;
  for (size_t i = 0; i < in.size(); ++i) {
    const uint32_t a = address + static_cast<uint32_t>(i);
    if (in_flash(a)) {
      chip_.flash()[a - kFlashBase] = in[i];
      code_memory = true;
    } else if (in_sram(a)) {
      sram_[a - kSramBase] = in[i];
      code_memory = true;
    } else {
      try {
        chip_.poke(a, 1, in[i]);
      } catch (const std::exception&) {
        return false;
      }
    }
  }
  if (code_memory) forget_blocks_over(address, address + static_cast<uint32_t>(in.size()));
  map_->changed();
  ++disturbed_;
  return true;
}

// Translations and costs of the blocks that hold a changed byte: Unicorn's, and ours (a block
// starts at most kMaxBlockBytes before the change).
void Emulator::forget_blocks_over(uint32_t begin, uint32_t end) {
  constexpr uint32_t kMaxBlockBytes = 4096;
  uc_ctl_remove_cache(core_.uc(), begin & ~1u, end + 1);
  // Slots are found by a block's start, so the scan begins 4096 bytes ahead. For a changed byte at
  // 0x1003 it covers starts from 0x0002 to 0x1002 and drops blocks whose end lies beyond 0x1003.
  for (uint32_t a = (begin > kMaxBlockBytes ? begin - kMaxBlockBytes : 0) & ~1u; a < end; a += 2) {
    BlockCost** slot = in_flash(a)  ? &flash_blocks_[(a - kFlashBase) / 2]
                       : in_sram(a) ? &sram_blocks_[(a - kSramBase) / 2]
                                    : nullptr;
    if (slot != nullptr && *slot != nullptr && (*slot)->end() > begin) {
      if (current_ == *slot) current_ = nullptr;
      *slot = nullptr;
    }
  }
}

// A store of the image changed code in SRAM: its translations and costs are dropped; the block
// running now (which the store may be part of) is still charged as it was costed.
void Emulator::code_written(uint32_t begin, uint32_t end) {
  ++disturbed_;
  BlockCost* running = current_;
  forget_blocks_over(begin, end);
  current_ = running;
}

// Whether a breakpoint lies in [begin, end): only such a block needs the stop rules' look.
bool Emulator::breakpoint_within(uint32_t begin, uint32_t end) const {
  if (breakpoints_.empty()) return false;
  const auto it = breakpoints_.lower_bound(begin);
  return it != breakpoints_.end() && *it < end;
}

void Emulator::add_breakpoint(uint32_t address) {
  breakpoints_.insert(address & ~1u);
  looks_for_stops_ = true;
}
void Emulator::remove_breakpoint(uint32_t address) {
  breakpoints_.erase(address & ~1u);
  looks_for_stops_ = !breakpoints_.empty() || predicate_;
}
void Emulator::set_stop_predicate(std::function<bool()> predicate) {
  predicate_ = std::move(predicate);
  looks_for_stops_ = !breakpoints_.empty() || predicate_;
}

// Finds how deep a stack growing down from `high` has reached: the lowest word that no longer
// holds the pattern of reset_core. With the first 0x40 bytes above an aligned `low` untouched, the
// result is low + 0x40; `high` means no change was found. A word written with the pattern's own
// value counts as untouched.
uint32_t Emulator::lowest_touched(uint32_t low, uint32_t high) const {
  for (uint32_t a = low & ~3u; a + 4 <= high; a += 4) {
    if (!in_sram(a) || !in_sram(a + 3)) continue;
    uint32_t word;
    std::memcpy(&word, sram_.data() + (a - kSramBase), 4);
    if (word != config_.stack_paint) return a;
  }
  return high;
}

}  // namespace emu
