// SPI master, polled. The bit rate is bus clock / ((SPPR + 1) x 2^(SPR + 1)), SPR 0..8. The flag
// rules are the Kinetis SPI family's (unconfirmed for the KEA128, and followed alike by the chip
// model, Sim/chip/spi_model.cpp): SPTEF is cleared by reading S while it is set and then writing
// D; SPRF by reading S while it is set and then reading D. The driver exchanges one byte at a
// time: it waits for room (SPTEF), writes the byte, waits for the byte received (SPRF), reads it.
#include "KEA_spi.h"

#include "startup.h"

namespace {

constexpr uint8 kSprMax = 8;   // /512; codes above are reserved
constexpr uint8 kSpprMax = 7;  // /8
constexpr uint8 kSlowestCode = static_cast<uint8>((kSpprMax << SPI_BR_SPPR_SHIFT) | kSprMax);
constexpr uint8 kFill = 0xFF;  // sent when the caller has nothing to send

// The facts of each module.
struct SpiInstance {
  uint32 base;
  uint32 clock_gate;              // SIM_SCGC bit
  Reg<uint32> SIM_Type::*pinsel;  // the SIM register with its routing bit
  uint32 pinsel_bit;
  PTXn_e sck[2];  // clock pin with the routing bit clear, set
};

constexpr SpiInstance kInstances[SPIn_MAX] = {
    {SPI0_BASE, SIM_SCGC_SPI0, &SIM_Type::PINSEL0, SIM_PINSEL0_SPI0PS, {PTB2, PTE0}},
    {SPI1_BASE, SIM_SCGC_SPI1, &SIM_Type::PINSEL1, SIM_PINSEL1_SPI1PS, {PTD0, PTG4}},
};

uint32 divider_of(uint8 br) { return ((br >> SPI_BR_SPPR_SHIFT) + 1u) * (2u << (br & 0x0Fu)); }

SPI_Type& regs_of(SPIn_e spin) {
  ASSERT(spin < SPIn_MAX);
  return *reg_block<SPI_Type>(kInstances[spin].base);
}

uint8 exchange(SPI_Type& regs, uint8 out) {
  while ((regs.S.read() & SPI_S_SPTEF) == 0) {
  }
  regs.D.write(out);
  while ((regs.S.read() & SPI_S_SPRF) == 0) {
  }
  return regs.D.read();
}

}  // namespace

uint8 spi_baud_code(uint32 max_rate_hz) {
  if (max_rate_hz == 0) return kSlowestCode;
  const uint32 hz = static_cast<uint32>(bus_clk_khz) * 1000u;
  const uint32 least_divider = hz / max_rate_hz + (hz % max_rate_hz != 0 ? 1u : 0u);
  uint8 best = kSlowestCode;
  uint32 best_divider = divider_of(kSlowestCode);
  if (best_divider < least_divider) return kSlowestCode;
  for (uint8 spr = 0; spr <= kSprMax; ++spr) {
    for (uint8 sppr = 0; sppr <= kSpprMax; ++sppr) {
      const uint8 code = static_cast<uint8>((sppr << SPI_BR_SPPR_SHIFT) | spr);
      const uint32 divider = divider_of(code);
      if (divider >= least_divider && divider < best_divider) {
        best = code;
        best_divider = divider;
      }
    }
  }
  return best;
}

uint32 spi_rate_hz(uint8 br) {
  if ((br & 0x0Fu) > kSprMax) return 0;
  return static_cast<uint32>(bus_clk_khz) * 1000u / divider_of(br);
}

uint32 spi_init(SPIn_e spin, PTXn_e sck, uint32 max_rate_hz) {
  ASSERT(spin < SPIn_MAX);
  const SpiInstance& instance = kInstances[spin];
  ASSERT(sck == instance.sck[0] || sck == instance.sck[1]);
  SIM->SCGC.set_bits(instance.clock_gate);
  Reg<uint32>& pinsel = SIM->*instance.pinsel;
  if (sck == instance.sck[1]) {
    pinsel.set_bits(instance.pinsel_bit);
  } else {
    pinsel.clear_bits(instance.pinsel_bit);
  }
  SPI_Type& regs = *reg_block<SPI_Type>(instance.base);
  regs.C1.write(0);  // off while it is set up: drops a transfer in progress and the flags
  regs.C2.write(0);  // SS pin not the module's (MODFEN 0), two-wire mode
  const uint8 br = spi_baud_code(max_rate_hz);
  regs.BR.write(br);
  regs.C1.write(SPI_C1_SPE | SPI_C1_MSTR);  // mode 0 (CPOL 0, CPHA 0), MSB first, no interrupts
  return spi_rate_hz(br);
}

void spi_mosi(SPIn_e spin, const uint8* out, uint8* in, uint32 n) {
  SPI_Type& regs = regs_of(spin);
  for (uint32 i = 0; i < n; ++i) {
    const uint8 byte = exchange(regs, out != nullptr ? out[i] : kFill);
    if (in != nullptr) in[i] = byte;
  }
}
