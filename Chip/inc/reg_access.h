// The register-access layer: the one place where the firmware touches the chip.
//
// Every peripheral register is a Reg<T> inside a register block struct laid out like the chip.
// On the KEA128 a read or write is one volatile load or store. In the host build the same call
// reaches the chip model with the register's target address and width, so the drivers run
// unchanged against simulated registers. No driver knows which of the two it runs on; this
// header is the only place that does.
#pragma once

#include <cstdint>

#if defined(__arm__) && !defined(__linux__)
#define KEA_ON_CHIP 1
#else
#define KEA_ON_CHIP 0
#endif

#if !KEA_ON_CHIP
// Entry points of the chip model (Sim/). Each access costs virtual bus cycles, after which a due
// interrupt is delivered, as on the chip after the instruction that made it due.
extern "C" {
uint32_t kea_host_read(uint32_t address, unsigned width);
void kea_host_write(uint32_t address, unsigned width, uint32_t value);
uint32_t kea_host_primask_get();
void kea_host_primask_set(uint32_t primask);
void kea_host_poll(unsigned kind);
uint32_t kea_host_address_of(uintptr_t host_pointer);
uintptr_t kea_host_pointer_of(uint32_t target_address);
// A read of a poll loop (Reg::poll_read): *left, when not null, is the loop's count of reads to go.
uint32_t kea_host_poll_read(uint32_t address, unsigned width, uint32_t* left);
}
#endif

// One memory-mapped register of sizeof(T) bytes.
template <typename T>
class Reg {
 public:
#if KEA_ON_CHIP
  T read() const { return value_; }
  void write(T value) { value_ = value; }
#else
  T read() const { return static_cast<T>(kea_host_read(address(), sizeof(T))); }
  void write(T value) { kea_host_write(address(), sizeof(T), value); }
#endif
  // The read of a loop that does nothing but read this register until its value says to stop
  // (a wait on a status flag that only the hardware changes, whose reads have no side effects),
  // counting `left` down by one a read; the overload without a count is for a wait with no
  // limit. On the chip it is read(). On the host, where every read is an access of the chip
  // model, a read that returns what the loop's previous read did may go on to make the loop's
  // next reads itself, up to the next moment the register could change (a model's event, a stop,
  // a pause), taking them from `left` (leaving at least the caller's own step): the same reads at
  // the same bus cycles, done in one step. A read counts as the loop's next one when nothing
  // happened since its previous read (no access, no exception, no time), so two such loops on one
  // register need an access between them.
#if KEA_ON_CHIP
  T poll_read(uint32_t& left) const {
    (void)left;
    return value_;
  }
  T poll_read() const { return value_; }
#else
  T poll_read(uint32_t& left) const {
    return static_cast<T>(kea_host_poll_read(address(), sizeof(T), &left));
  }
  T poll_read() const { return static_cast<T>(kea_host_poll_read(address(), sizeof(T), nullptr)); }
#endif

  // Read-modify-write: one read and one write, as the drivers' register updates are specified.
  void set_bits(T mask) { write(static_cast<T>(read() | mask)); }
  void clear_bits(T mask) { write(static_cast<T>(read() & static_cast<T>(~mask))); }
  void modify(T clear_mask, T set_mask) {
    write(static_cast<T>((read() & static_cast<T>(~clear_mask)) | set_mask));
  }

 private:
#if !KEA_ON_CHIP
  // The host never dereferences a block: the object's address is the register's target address.
  uint32_t address() const { return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(this)); }
#endif
  volatile T
      value_;  // the register itself on the chip; a placeholder keeping the layout on the host
};

// A register block of type Block at a fixed target address.
template <typename Block>
inline Block* reg_block(uint32_t address) {
  return reinterpret_cast<Block*>(static_cast<uintptr_t>(address));
}

// A 32-bit word of flash or RAM at a fixed target address (the resident service table).
inline uint32_t mem_read32(uint32_t address) { return reg_block<Reg<uint32_t>>(address)->read(); }

// Addresses of code and tables as the chip sees them (32 bits). On the host they are tokens that
// stand for host pointers, so that a table of entry points can hold them in 32-bit words.
#if KEA_ON_CHIP
inline uint32_t target_address(const volatile void* p) {
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(p));
}
template <typename Fn>
inline Fn function_at(uint32_t address) {
  return reinterpret_cast<Fn>(static_cast<uintptr_t>(address));
}
#else
inline uint32_t target_address(const volatile void* p) {
  return kea_host_address_of(reinterpret_cast<uintptr_t>(p));
}
template <typename Fn>
inline Fn function_at(uint32_t address) {
  return reinterpret_cast<Fn>(kea_host_pointer_of(address));
}
#endif

// Interrupt mask (PRIMASK), with the CMSIS names.
#if KEA_ON_CHIP
inline void __disable_irq() { asm volatile("cpsid i" ::: "memory"); }
inline void __enable_irq() { asm volatile("cpsie i" ::: "memory"); }
inline uint32_t __get_PRIMASK() {
  uint32_t primask;
  asm volatile("mrs %0, primask" : "=r"(primask)::"memory");
  return primask;
}
inline void __set_PRIMASK(uint32_t primask) {
  asm volatile("msr primask, %0" ::"r"(primask) : "memory");
}
#else
inline void __disable_irq() { kea_host_primask_set(1); }
inline void __enable_irq() { kea_host_primask_set(0); }
inline uint32_t __get_PRIMASK() { return kea_host_primask_get(); }
inline void __set_PRIMASK(uint32_t primask) { kea_host_primask_set(primask & 1u); }
#endif

// Poll points. A loop that only waits on memory changed by interrupts calls one per pass: on the
// chip they are nothing; on the host they let virtual time pass, deliver due interrupts and let
// the host stop a program that never returns.
enum class PollKind : unsigned {
  foreground = 0,  // the program's idle or foreground loop
  fault_loop = 1,  // one pass of a fault hook that never returns
};
#if KEA_ON_CHIP
inline void poll_point() {}
inline void fault_loop_point() {}
#else
inline void poll_point() { kea_host_poll(static_cast<unsigned>(PollKind::foreground)); }
inline void fault_loop_point() { kea_host_poll(static_cast<unsigned>(PollKind::fault_loop)); }
#endif

// Busy-waits about core_cycles core clock cycles without touching interrupts. On the chip it
// runs from RAM, where its loop timing does not depend on flash wait states; on the host it lets
// that much virtual time pass.
void cpu_delay_cycles(uint32_t core_cycles);

// Cost of one pass of a driver's own uncalibrated busy loop (a volatile counter). On the chip the
// loop takes its time by itself and this is nothing; on the host, where the loop runs natively in
// no virtual time, it lets the core cycles that pass takes on the chip go by.
// Cost of a stretch of a driver's own code between register accesses, where its timing matters
// (a bit-banged bus, a sensor's read-out): the host charges register accesses by themselves, not
// the instructions around them. A driver states what that code takes on the chip, measured on
// the flash image (an emulator test holds the figure); on the chip this is nothing.
#if KEA_ON_CHIP
inline void busy_loop_cost(uint32_t) {}
inline void code_cost(uint32_t) {}
#else
inline void busy_loop_cost(uint32_t core_cycles) { cpu_delay_cycles(core_cycles); }
inline void code_cost(uint32_t core_cycles) { cpu_delay_cycles(core_cycles); }
#endif

// Code that must run from RAM (copied there by start-up): the flash must not be read while it
// is being programmed, and delay loops keep exact timing there.
#if KEA_ON_CHIP
#define KEA_RAMFUNC __attribute__((section(".ramfunc"), long_call, noinline))
#else
#define KEA_RAMFUNC
#endif

// Data placed at a fixed place of the image by the linker script (vector table, resident
// service table, flash configuration field); on the host only kept.
#if KEA_ON_CHIP
#define KEA_SECTION(name) __attribute__((section(name), used))
#else
#define KEA_SECTION(name) __attribute__((used))
#endif
