// Peripheral register blocks of the KEA128 (S9KEAZ128), with the chip's offsets and handles.
// Names follow the chip's reference manual. Only the modules the firmware uses are declared.
#pragma once

#include <cstddef>
#include <cstdint>

#include "reg_access.h"

// ---- SIM: system integration module -------------------------------------------------------
struct SIM_Type {
  Reg<uint32_t> SRSID;    // +0x00 reset status and device id (read-only)
  Reg<uint32_t> SOPT0;    // +0x04
  Reg<uint32_t> SOPT1;    // +0x08
  Reg<uint32_t> PINSEL0;  // +0x0C pin routing
  Reg<uint32_t> PINSEL1;  // +0x10
  Reg<uint32_t> SCGC;     // +0x14 clock gates
  Reg<uint32_t> UUIDL;    // +0x18
  Reg<uint32_t> UUIDML;   // +0x1C
  Reg<uint32_t> UUIDMH;   // +0x20
  Reg<uint32_t> CLKDIV;   // +0x24
};
static_assert(offsetof(SIM_Type, PINSEL0) == 0x0C && offsetof(SIM_Type, SCGC) == 0x14);
static_assert(offsetof(SIM_Type, CLKDIV) == 0x24);

constexpr uint32_t SIM_BASE = 0x40048000u;
#define SIM (reinterpret_cast<SIM_Type*>(SIM_BASE))

// SIM_SCGC clock gates
constexpr uint32_t SIM_SCGC_PIT = 1u << 1;
constexpr uint32_t SIM_SCGC_FTM0 = 1u << 5;
constexpr uint32_t SIM_SCGC_FTM1 = 1u << 6;
constexpr uint32_t SIM_SCGC_FTM2 = 1u << 7;
constexpr uint32_t SIM_SCGC_UART0 = 1u << 20;
constexpr uint32_t SIM_SCGC_UART1 = 1u << 21;
constexpr uint32_t SIM_SCGC_UART2 = 1u << 22;
constexpr uint32_t SIM_SCGC_ADC = 1u << 29;
// SIM_SOPT0: pins that serve another function out of reset
constexpr uint32_t SIM_SOPT0_NMIE = 1u << 1;   // PTB4 is the NMI input
constexpr uint32_t SIM_SOPT0_RSTPE = 1u << 2;  // PTA5 is the RESET pin
// SIM_PINSEL0 / SIM_PINSEL1 routing bits
constexpr uint32_t SIM_PINSEL0_UART0PS = 1u << 7;
constexpr uint32_t SIM_PINSEL1_UART1PS = 1u << 12;
constexpr uint32_t SIM_PINSEL1_UART2PS = 1u << 13;

// ---- FTMRE: flash controller --------------------------------------------------------------
// 8-bit registers. A command is loaded one 16-bit FCCOB word at a time: FCCOBIX selects the word,
// FCCOBHI and FCCOBLO take its bytes (LO at the lower address). Writing CCIF launches it.
struct FTMRE_Type {
  uint8_t reserved0;     // +0x0
  Reg<uint8_t> FCCOBIX;  // +0x1 CCOBIX 2:0, the FCCOB word FCCOBHI/FCCOBLO reach
  Reg<uint8_t> FSEC;     // +0x2 KEYEN 7:6, SEC 1:0 (read-only)
  Reg<uint8_t> FCLKDIV;  // +0x3 FDIVLD 7 (read-only), FDIVLCK 6, FDIV 5:0
  uint8_t reserved1;     // +0x4
  Reg<uint8_t> FSTAT;    // +0x5 CCIF 7, ACCERR 5, FPVIOL 4, MGBUSY 3, MGSTAT 1:0
  uint8_t reserved2;     // +0x6
  Reg<uint8_t> FCNFG;    // +0x7 CCIE 7, ERSAREQ 5 (read-only)
  Reg<uint8_t> FCCOBLO;  // +0x8 low byte of the selected FCCOB word
  Reg<uint8_t> FCCOBHI;  // +0x9 high byte of the selected FCCOB word
  uint8_t reserved3;     // +0xA
  Reg<uint8_t> FPROT;    // +0xB
  uint8_t reserved4[3];  // +0xC .. +0xE
  Reg<uint8_t> FOPT;     // +0xF (read-only)
};
static_assert(offsetof(FTMRE_Type, FCCOBIX) == 0x1 && offsetof(FTMRE_Type, FSEC) == 0x2);
static_assert(offsetof(FTMRE_Type, FCLKDIV) == 0x3 && offsetof(FTMRE_Type, FSTAT) == 0x5);
static_assert(offsetof(FTMRE_Type, FCNFG) == 0x7 && offsetof(FTMRE_Type, FCCOBLO) == 0x8);
static_assert(offsetof(FTMRE_Type, FCCOBHI) == 0x9 && offsetof(FTMRE_Type, FPROT) == 0xB);
static_assert(offsetof(FTMRE_Type, FOPT) == 0xF && sizeof(FTMRE_Type) == 0x10);

constexpr uint32_t FTMRE_BASE = 0x40020000u;
#define FTMRE (reinterpret_cast<FTMRE_Type*>(FTMRE_BASE))
constexpr uint8_t FTMRE_FSTAT_CCIF = 1u << 7;
constexpr uint8_t FTMRE_FSTAT_ACCERR = 1u << 5;
constexpr uint8_t FTMRE_FSTAT_FPVIOL = 1u << 4;
constexpr uint8_t FTMRE_FSTAT_MGBUSY = 1u << 3;
constexpr uint8_t FTMRE_FSTAT_MGSTAT_MASK = 3u << 0;
constexpr uint8_t FTMRE_FCLKDIV_FDIV_MASK = 0x3Fu;
constexpr uint8_t FTMRE_FCLKDIV_FDIVLCK = 1u << 6;
constexpr uint8_t FTMRE_FCLKDIV_FDIVLD = 1u << 7;
constexpr uint8_t FTMRE_FCNFG_CCIE = 1u << 7;
// FCCOB command codes
constexpr uint8_t FTMRE_CMD_PROGRAM = 0x06;       // one or two longwords
constexpr uint8_t FTMRE_CMD_ERASE_SECTOR = 0x0A;  // one 512-byte sector
constexpr uint32_t FTMRE_SECTOR_SIZE = 512;

// ---- ICS (clock generator) and OSC --------------------------------------------------------
struct ICS_Type {
  Reg<uint8_t> C1;  // +0 CLKS 7:6, RDIV 5:3, IREFS 2, IRCLKEN 1, IREFSTEN 0
  Reg<uint8_t> C2;  // +1 BDIV 7:5, LP 4
  Reg<uint8_t> C3;  // +2 slow IRC trim
  Reg<uint8_t> C4;  // +3 LOLIE 7, CME 5, SCFTRIM 0
  Reg<uint8_t> S;   // +4 LOLS 7, LOCK 6, IREFST 4, CLKST 3:2 (read-only)
};
static_assert(offsetof(ICS_Type, S) == 4);
constexpr uint32_t ICS_BASE = 0x40064000u;
#define ICS (reinterpret_cast<ICS_Type*>(ICS_BASE))
constexpr uint8_t ICS_S_IREFST = 1u << 4;
constexpr uint8_t ICS_S_CLKST_MASK = 3u << 2;
constexpr uint8_t ICS_S_LOCK = 1u << 6;

struct OSC_Type {
  Reg<uint8_t> CR;  // +0 OSCEN 7, OSCSTEN 5, OSCOS 4, RANGE 2, HGO 1, OSCINIT 0 (read-only)
};
constexpr uint32_t OSC_BASE = 0x40065000u;
#define OSC (reinterpret_cast<OSC_Type*>(OSC_BASE))

// ---- PORT: pull-ups, filters, high drive --------------------------------------------------
struct PORT_Type {
  Reg<uint32_t> IOFLT0;  // +0x00
  Reg<uint32_t> IOFLT1;  // +0x04
  Reg<uint32_t> PUE0;    // +0x08 pull-up enables, ports A-D
  Reg<uint32_t> PUE1;    // +0x0C ports E-H
  Reg<uint32_t> PUE2;    // +0x10 port I
  Reg<uint32_t> HDRVE;   // +0x14 high-drive enables
};
static_assert(offsetof(PORT_Type, PUE0) == 0x08 && offsetof(PORT_Type, HDRVE) == 0x14);
constexpr uint32_t PORT_BASE = 0x40049000u;
#define PORT (reinterpret_cast<PORT_Type*>(PORT_BASE))

// ---- GPIO ---------------------------------------------------------------------------------
struct GPIO_Type {
  Reg<uint32_t> PDOR;  // +0x00 data output
  Reg<uint32_t> PSOR;  // +0x04 set output (write 1)
  Reg<uint32_t> PCOR;  // +0x08 clear output (write 1)
  Reg<uint32_t> PTOR;  // +0x0C toggle output (write 1)
  Reg<uint32_t> PDIR;  // +0x10 data input (read-only)
  Reg<uint32_t> PDDR;  // +0x14 direction, 1 = output
  Reg<uint32_t> PIDR;  // +0x18 input disable, 1 = input buffer off
};
static_assert(offsetof(GPIO_Type, PDIR) == 0x10 && offsetof(GPIO_Type, PIDR) == 0x18);
using GPIO_MemMapPtr = GPIO_Type*;
constexpr uint32_t GPIOA_BASE = 0x400FF000u;  // ports A-D
constexpr uint32_t GPIOB_BASE = 0x400FF040u;  // ports E-H
constexpr uint32_t GPIOC_BASE = 0x400FF080u;  // port I
#define GPIOA (reinterpret_cast<GPIO_Type*>(GPIOA_BASE))
#define GPIOB (reinterpret_cast<GPIO_Type*>(GPIOB_BASE))
#define GPIOC (reinterpret_cast<GPIO_Type*>(GPIOC_BASE))
// The same three blocks through the core's single-cycle I/O port: a load or store there takes
// one core cycle instead of the trip through the peripheral bridge.
constexpr uint32_t FGPIOA_BASE = 0xF8000000u;
constexpr uint32_t FGPIOB_BASE = 0xF8000040u;
constexpr uint32_t FGPIOC_BASE = 0xF8000080u;
#define FGPIOB (reinterpret_cast<GPIO_Type*>(FGPIOB_BASE))

// ---- PIT: periodic interrupt timer --------------------------------------------------------
struct PIT_Channel {
  Reg<uint32_t> LDVAL;  // +0x0 load value
  Reg<uint32_t> CVAL;   // +0x4 current value (read-only)
  Reg<uint32_t> TCTRL;  // +0x8 TEN 0, TIE 1, CHN 2
  Reg<uint32_t> TFLG;   // +0xC TIF 0, write 1 to clear
};
struct PIT_Type {
  Reg<uint32_t> MCR;  // +0x000 FRZ 0, MDIS 1
  uint8_t reserved[0x100 - 4];
  PIT_Channel CHANNEL[2];  // +0x100 + 16 n
};
static_assert(offsetof(PIT_Type, CHANNEL) == 0x100 && sizeof(PIT_Channel) == 16);
constexpr uint32_t PIT_BASE = 0x40037000u;
#define PIT (reinterpret_cast<PIT_Type*>(PIT_BASE))
constexpr uint32_t PIT_MCR_FRZ = 1u << 0;
constexpr uint32_t PIT_MCR_MDIS = 1u << 1;
constexpr uint32_t PIT_TCTRL_TEN = 1u << 0;
constexpr uint32_t PIT_TCTRL_TIE = 1u << 1;
constexpr uint32_t PIT_TFLG_TIF = 1u << 0;

// ---- UART ---------------------------------------------------------------------------------
struct UART_Type {
  Reg<uint8_t> BDH;  // +0 LBKDIE 7, RXEDGIE 6, SBNS 5, SBR[12:8] 4:0
  Reg<uint8_t> BDL;  // +1 SBR[7:0]
  Reg<uint8_t> C1;   // +2 frame format
  Reg<uint8_t> C2;   // +3 TIE 7, TCIE 6, RIE 5, ILIE 4, TE 3, RE 2, RWU 1, SBK 0
  Reg<uint8_t> S1;   // +4 TDRE 7, TC 6, RDRF 5, IDLE 4, OR 3, NF 2, FE 1, PF 0 (read-only)
  Reg<uint8_t> S2;   // +5
  Reg<uint8_t> C3;   // +6
  Reg<uint8_t> D;    // +7 data
};
static_assert(offsetof(UART_Type, S1) == 4 && offsetof(UART_Type, D) == 7);
using UART_MemMapPtr = UART_Type*;
constexpr uint32_t UART0_BASE = 0x4006A000u;
constexpr uint32_t UART1_BASE = 0x4006B000u;
constexpr uint32_t UART2_BASE = 0x4006C000u;
#define UART0 (reinterpret_cast<UART_Type*>(UART0_BASE))
#define UART1 (reinterpret_cast<UART_Type*>(UART1_BASE))
#define UART2 (reinterpret_cast<UART_Type*>(UART2_BASE))
constexpr uint8_t UART_C2_TIE = 1u << 7;
constexpr uint8_t UART_C2_TCIE = 1u << 6;
constexpr uint8_t UART_C2_RIE = 1u << 5;
constexpr uint8_t UART_C2_TE = 1u << 3;
constexpr uint8_t UART_C2_RE = 1u << 2;
constexpr uint8_t UART_S1_TDRE = 1u << 7;
constexpr uint8_t UART_S1_TC = 1u << 6;
constexpr uint8_t UART_S1_RDRF = 1u << 5;

// ---- WDOG ---------------------------------------------------------------------------------
// The 16-bit registers keep their high byte at the lower address: a little-endian 16-bit store of
// v puts v[7:0] into the high byte.
struct WDOG_HighLow {
  Reg<uint8_t> H;  // high byte, lower address
  Reg<uint8_t> L;  // low byte
};
struct WDOG_Type {
  Reg<uint8_t> CS1;  // +0 EN 7, INT 6, UPDATE 5, TST 4:3, DBG 2, WAIT 1, STOP 0
  Reg<uint8_t> CS2;  // +1 WIN 7, FLG 6, PRES 4, CLK 1:0
  union {
    Reg<uint16_t> CNT;  // +2 counter; target of the unlock and refresh words
    WDOG_HighLow CNT8;
  };
  union {
    Reg<uint16_t> TOVAL;  // +4 timeout value
    WDOG_HighLow TOVAL8;
  };
  union {
    Reg<uint16_t> WIN;  // +6 window value
    WDOG_HighLow WIN8;
  };
};
static_assert(offsetof(WDOG_Type, CNT) == 2 && offsetof(WDOG_Type, TOVAL) == 4);
static_assert(offsetof(WDOG_Type, WIN) == 6 && sizeof(WDOG_Type) == 8);
constexpr uint32_t WDOG_BASE = 0x40052000u;
#define WDOG (reinterpret_cast<WDOG_Type*>(WDOG_BASE))

// ---- FTM: FlexTimer -----------------------------------------------------------------------
struct FTM_Channel {
  Reg<uint32_t> CnSC;  // CHF 7, CHIE 6, MSB 5, MSA 4, ELSB 3, ELSA 2
  Reg<uint32_t> CnV;
};
struct FTM_Type {
  Reg<uint32_t> SC;         // +0x00 TOF 7, TOIE 6, CPWMS 5, CLKS 4:3, PS 2:0
  Reg<uint32_t> CNT;        // +0x04
  Reg<uint32_t> MOD;        // +0x08
  FTM_Channel CONTROLS[6];  // +0x0C + 8 n
  uint8_t reserved0[16];
  Reg<uint32_t> CNTIN;     // +0x4C
  Reg<uint32_t> STATUS;    // +0x50
  Reg<uint32_t> MODE;      // +0x54
  Reg<uint32_t> SYNC;      // +0x58
  Reg<uint32_t> OUTINIT;   // +0x5C
  Reg<uint32_t> OUTMASK;   // +0x60
  Reg<uint32_t> COMBINE;   // +0x64
  Reg<uint32_t> DEADTIME;  // +0x68
  Reg<uint32_t> EXTTRIG;   // +0x6C
  Reg<uint32_t> POL;       // +0x70
  Reg<uint32_t> FMS;       // +0x74
  Reg<uint32_t> FILTER;    // +0x78
  Reg<uint32_t> FLTCTRL;   // +0x7C
  uint8_t reserved1[4];
  Reg<uint32_t> CONF;     // +0x84
  Reg<uint32_t> FLTPOL;   // +0x88
  Reg<uint32_t> SYNCONF;  // +0x8C
  Reg<uint32_t> INVCTRL;  // +0x90
  Reg<uint32_t> SWOCTRL;  // +0x94
  Reg<uint32_t> PWMLOAD;  // +0x98
};
static_assert(offsetof(FTM_Type, CONTROLS) == 0x0C && offsetof(FTM_Type, CNTIN) == 0x4C);
static_assert(offsetof(FTM_Type, FLTCTRL) == 0x7C && offsetof(FTM_Type, CONF) == 0x84);
static_assert(offsetof(FTM_Type, PWMLOAD) == 0x98);
constexpr uint32_t FTM0_BASE = 0x40038000u;
constexpr uint32_t FTM1_BASE = 0x40039000u;
constexpr uint32_t FTM2_BASE = 0x4003A000u;
#define FTM0 (reinterpret_cast<FTM_Type*>(FTM0_BASE))
#define FTM1 (reinterpret_cast<FTM_Type*>(FTM1_BASE))
#define FTM2 (reinterpret_cast<FTM_Type*>(FTM2_BASE))

// ---- ADC ----------------------------------------------------------------------------------
struct ADC_Type {
  Reg<uint32_t> SC1;     // +0x00 COCO 7, AIEN 6, ADCO 5, ADCH 4:0
  Reg<uint32_t> SC2;     // +0x04
  Reg<uint32_t> SC3;     // +0x08 ADLPC 7, ADIV 6:5, ADLSMP 4, MODE 3:2, ADICLK 1:0
  Reg<uint32_t> SC4;     // +0x0C
  Reg<uint32_t> R;       // +0x10 result (read-only)
  Reg<uint32_t> CV;      // +0x14
  Reg<uint32_t> APCTL1;  // +0x18 pin control: 1 = digital I/O off
  Reg<uint32_t> SC5;     // +0x1C
};
static_assert(offsetof(ADC_Type, APCTL1) == 0x18 && offsetof(ADC_Type, SC5) == 0x1C);
constexpr uint32_t ADC_BASE = 0x4003B000u;
#define ADC (reinterpret_cast<ADC_Type*>(ADC_BASE))

// ---- I2C ----------------------------------------------------------------------------------
struct I2C_Type {
  Reg<uint8_t> A1;    // +0x0 AD 7:1, own slave address
  Reg<uint8_t> F;     // +0x1 MULT 7:6, ICR 5:0: SCL divider
  Reg<uint8_t> C1;    // +0x2 IICEN 7, IICIE 6, MST 5, TX 4, TXAK 3, RSTA 2 (write-only), WUEN 1
  Reg<uint8_t> S;     // +0x3 TCF 7, IAAS 6, BUSY 5, ARBL 4, RAM 3, SRW 2, IICIF 1, RXAK 0
  Reg<uint8_t> D;     // +0x4 data
  Reg<uint8_t> C2;    // +0x5 GCAEN 7, ADEXT 6, SBRC 4, RMEN 3, AD 2:0
  Reg<uint8_t> FLT;   // +0x6 SHEN 7, STOPF 6, SSIE 5, STARTF 4, FLT 3:0
  Reg<uint8_t> RA;    // +0x7 RAD 7:1, range address
  Reg<uint8_t> SMB;   // +0x8 FACK 7, ALERTEN 6, SIICAEN 5, TCKSEL 4, SLTF 3, SHTF1 2, SHTF2 1
  Reg<uint8_t> A2;    // +0x9 SAD 7:1, SMBus address
  Reg<uint8_t> SLTH;  // +0xA SCL-low timeout, high byte
  Reg<uint8_t> SLTL;  // +0xB SCL-low timeout, low byte
};
static_assert(offsetof(I2C_Type, S) == 0x3 && offsetof(I2C_Type, D) == 0x4);
static_assert(offsetof(I2C_Type, SMB) == 0x8 && offsetof(I2C_Type, SLTL) == 0xB);
static_assert(sizeof(I2C_Type) == 12);
constexpr uint32_t I2C0_BASE = 0x40066000u;
constexpr uint32_t I2C1_BASE = 0x40067000u;
#define I2C0 (reinterpret_cast<I2C_Type*>(I2C0_BASE))
#define I2C1 (reinterpret_cast<I2C_Type*>(I2C1_BASE))
constexpr uint8_t I2C_C1_IICEN = 1u << 7;
constexpr uint8_t I2C_C1_IICIE = 1u << 6;
constexpr uint8_t I2C_C1_MST = 1u << 5;
constexpr uint8_t I2C_C1_TX = 1u << 4;
constexpr uint8_t I2C_C1_TXAK = 1u << 3;
constexpr uint8_t I2C_C1_RSTA = 1u << 2;
constexpr uint8_t I2C_S_TCF = 1u << 7;
constexpr uint8_t I2C_S_BUSY = 1u << 5;
constexpr uint8_t I2C_S_ARBL = 1u << 4;
constexpr uint8_t I2C_S_IICIF = 1u << 1;
constexpr uint8_t I2C_S_RXAK = 1u << 0;
// SIM clock gates and pin routing of the two modules.
constexpr uint32_t SIM_SCGC_I2C0 = 1u << 16;
constexpr uint32_t SIM_SCGC_I2C1 = 1u << 17;
constexpr uint32_t SIM_PINSEL0_I2C0PS = 1u << 5;   // 0: SCL PTA3 / SDA PTA2, 1: PTB7 / PTB6
constexpr uint32_t SIM_PINSEL1_I2C1PS = 1u << 10;  // 0: SCL PTE1 / SDA PTE0, 1: PTH4 / PTH3
