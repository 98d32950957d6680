// The register-access layer's host entry points (Chip/inc/reg_access.h) and the delay loop's
// stand-in: each forwards to the host engine of the current simulator.
#include "host_engine.h"
#include "reg_access.h"

using sim::HostEngine;

uint32_t kea_host_read(uint32_t address, unsigned width) {
  return HostEngine::current().read(address, width);
}

void kea_host_write(uint32_t address, unsigned width, uint32_t value) {
  HostEngine::current().write(address, width, value);
}

uint32_t kea_host_primask_get() { return HostEngine::current().primask() ? 1u : 0u; }

void kea_host_primask_set(uint32_t primask) {
  HostEngine::current().set_primask((primask & 1u) != 0);
}

uint32_t kea_host_poll_read(uint32_t address, unsigned width, uint32_t* left) {
  return HostEngine::current().poll_read(address, width, left);
}

void kea_host_poll(unsigned kind) { HostEngine::current().poll(static_cast<PollKind>(kind)); }

uint32_t kea_host_address_of(uintptr_t host_pointer) {
  return HostEngine::current().tokens().token_of(host_pointer);
}

uintptr_t kea_host_pointer_of(uint32_t target_address) {
  return HostEngine::current().tokens().pointer_of(target_address);
}

void cpu_delay_cycles(uint32_t core_cycles) {
  HostEngine::current().delay_core_cycles(core_cycles);
}
