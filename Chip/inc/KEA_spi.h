// SPI0 / SPI1 as bus master: full-duplex byte transfers, polled, in clock mode 0 (CPOL 0, CPHA 0)
// with the most significant bit first. No interrupts, slave mode or single-wire mode.
//
// Chip select is not the module's: its SS output (SSOE with MODFEN) would rise between the
// bytes of a transfer, while devices such as the nRF24L01 take a command as everything between
// one fall of their chip select and the next rise. The device's driver drives its chip select as
// a GPIO pin around spi_mosi.
#pragma once

#include "KEA_gpio_cfg.h"
#include "common.h"
#include "kea128_regs.h"

// ---- Register block -------------------------------------------------------------------------
struct SPI_Type {
  Reg<uint8_t> C1;  // +0x0 SPIE 7, SPE 6, SPTIE 5, MSTR 4, CPOL 3, CPHA 2, SSOE 1, LSBFE 0
  Reg<uint8_t> C2;  // +0x1 SPMIE 7, MODFEN 4, BIDIROE 3, SPISWAI 1, SPC0 0
  Reg<uint8_t> BR;  // +0x2 SPPR 6:4, SPR 3:0
  Reg<uint8_t> S;   // +0x3 SPRF 7, SPMF 6, SPTEF 5, MODF 4 (read-only)
  Reg<uint8_t> reserved4;
  Reg<uint8_t> D;  // +0x5 data: written to send, read for the byte received
  Reg<uint8_t> reserved6;
  Reg<uint8_t> M;  // +0x7 match value
};
static_assert(offsetof(SPI_Type, S) == 0x3 && offsetof(SPI_Type, D) == 0x5);
static_assert(offsetof(SPI_Type, M) == 0x7);
constexpr uint32_t SPI0_BASE = 0x40076000u;
constexpr uint32_t SPI1_BASE = 0x40077000u;
constexpr uint8_t SPI_C1_SPIE = 1u << 7;
constexpr uint8_t SPI_C1_SPE = 1u << 6;
constexpr uint8_t SPI_C1_SPTIE = 1u << 5;
constexpr uint8_t SPI_C1_MSTR = 1u << 4;
constexpr uint8_t SPI_C1_CPOL = 1u << 3;
constexpr uint8_t SPI_C1_CPHA = 1u << 2;
constexpr uint8_t SPI_C1_SSOE = 1u << 1;
constexpr uint8_t SPI_C1_LSBFE = 1u << 0;
constexpr uint8_t SPI_C2_MODFEN = 1u << 4;
constexpr uint8_t SPI_S_SPRF = 1u << 7;
constexpr uint8_t SPI_S_SPMF = 1u << 6;
constexpr uint8_t SPI_S_SPTEF = 1u << 5;
constexpr uint8_t SPI_S_MODF = 1u << 4;
constexpr unsigned SPI_BR_SPPR_SHIFT = 4;
// SIM clock gates and pin routing of the two modules.
constexpr uint32_t SIM_SCGC_SPI0 = 1u << 18;
constexpr uint32_t SIM_SCGC_SPI1 = 1u << 19;
constexpr uint32_t SIM_PINSEL0_SPI0PS = 1u << 6;   // 0: SCK PTB2 .. PCS PTB5, 1: PTE0 .. PTE3
constexpr uint32_t SIM_PINSEL1_SPI1PS = 1u << 11;  // 0: SCK PTD0 .. PCS PTD3, 1: PTG4 .. PTG7

// ---- Driver ---------------------------------------------------------------------------------

// The two modules.
enum SPIn_e : uint8 {
  SPI_0,  // SPI0: SCK/MOSI/MISO on PTB2/3/4, or PTE0/1/2
  SPI_1,  // SPI1: SCK/MOSI/MISO on PTD0/1/2, or PTG4/5/6
  SPIn_MAX,
};

// Routes the module to the pins whose clock pin is sck (one of its two routes), gates its clock
// and enables it as master in mode 0, MSB first, at the fastest bit rate not above max_rate_hz
// that BR reaches from the bus clock. Returns that rate in Hz.
uint32 spi_init(SPIn_e spin, PTXn_e sck, uint32 max_rate_hz);

// The BR value (SPPR, SPR) for the fastest bit rate not above max_rate_hz at the current bus
// clock; the slowest setting when even that is too fast.
uint8 spi_baud_code(uint32 max_rate_hz);
// The bit rate in Hz that a BR value gives at the current bus clock (0 for a reserved SPR).
uint32 spi_rate_hz(uint8 br);

// Exchanges n bytes: out[i] goes out while in[i] comes in. out may be null (0xFF is sent),
// in may be null (what comes in is dropped). Waits on the module's flags without a time-out.
void spi_mosi(SPIn_e spin, const uint8* out, uint8* in, uint32 n);
