// Driver of the OLED panel: a write-only 4-wire serial link bit-banged on five pins of GPIO
// block 1, and drawing that writes straight into the panel's memory.
#include "PanelDriver.h"

#include "KEA_gpio.h"
#include "ToSting.h"

namespace {

// The panel's lines. All five lie in GPIO block 1 (ports E to H), whose output latch PDOR the
// driver changes one pin at a time by read-modify-write; the block has no other user while the
// driver runs (the heartbeat LED on the data line toggles only between driver calls).
constexpr PTXn_e kClock = PTE1;        // D0, the controller samples data on its rising edge
constexpr PTXn_e kData = PTG0;         // D1, most significant bit first
constexpr PTXn_e kReset = PTG1;        // active low
constexpr PTXn_e kDataCommand = PTG2;  // 1 = data, 0 = command
constexpr PTXn_e kChipSelect = PTG3;   // active low, held low from OLED_Init on
static_assert(PTn_block(kClock) == 1 && PTn_block(kData) == 1 && PTn_block(kReset) == 1 &&
              PTn_block(kDataCommand) == 1 && PTn_block(kChipSelect) == 1);

constexpr uint32 kClockMask = BIT(PTn_bit(kClock));
constexpr uint32 kDataMask = BIT(PTn_bit(kData));
constexpr uint32 kResetMask = BIT(PTn_bit(kReset));
constexpr uint32 kDataCommandMask = BIT(PTn_bit(kDataCommand));
constexpr uint32 kChipSelectMask = BIT(PTn_bit(kChipSelect));

// Through the single-cycle I/O port: a full-screen copy is 8192 bits of three read-modify-writes
// each, and through the peripheral bridge it would outlast the 5 ms control period.
Reg<uint32>& latch() { return FGPIOB->PDOR; }

constexpr u8 kColumns = 128;
constexpr u8 kPages = 8;

// Start-up commands of the controller, in the order it receives them.
constexpr u8 kInitCommands[] = {
    0xAE,        // display off
    0x00, 0x10,  // column start 0, lower and upper nibble
    0x40,        // display start line 0
    0x81, 0xCF,  // contrast
    0xA1,        // segment re-map: column 127 drives SEG0, column 0 is the left edge
    0xC8,        // COM scan re-mapped: page 0 is the top
    0xA6,        // normal display
    0xA8, 0x3F,  // multiplex ratio 64
    0xD3, 0x00,  // display offset 0
    0xD5, 0x80,  // clock divide ratio and oscillator frequency
    0xD9, 0xF1,  // pre-charge period
    0xDA, 0x12,  // COM pins configuration
    0xDB, 0x40,  // VCOMH deselect level
    0x20, 0x02,  // page addressing mode
    0x8D, 0x14,  // charge pump on
    0xA4,        // display follows RAM content
    0xA6,        // normal display
    0xAF,        // display on
};

// The shift's code time, charged bit by bit so that on the host (where the accesses of PDOR take
// no time of their own) every edge falls at its own time, as on the chip: each bit an equal share
// of kPanelShiftCycles, the clock high for 6 core cycles of it (as the flash image shows) and low
// for the rest before, and the set bits' extra at the byte's end. The shares are even: a charge
// becomes bus cycles rounded up, and the bus runs at the core's clock or at half of it, so they
// add up to one charge of the whole shift, and a byte takes what it did.
constexpr u32 kBitCycles = kPanelShiftCycles / 8;
constexpr u32 kClockHighCycles = 6;
constexpr u32 kClockLowCycles = kBitCycles - kClockHighCycles;
static_assert(kBitCycles * 8 == kPanelShiftCycles && kClockHighCycles < kBitCycles);
static_assert(kClockHighCycles % 2 == 0 && kClockLowCycles % 2 == 0);

// Shifts one byte out, most significant bit first: each bit is on the data line before the
// rising clock edge that the controller samples it on. Data/command is already set.
void shift_out(u8 byte) {
  Reg<uint32>& pdor = latch();
  pdor.clear_bits(kClockMask);
  uint32 set_bits = 0;
  for (unsigned bit = 0x80; bit != 0; bit >>= 1) {
    if ((byte & bit) != 0) {
      pdor.set_bits(kDataMask);
      ++set_bits;
    } else {
      pdor.clear_bits(kDataMask);
    }
    code_cost(kClockLowCycles);
    pdor.set_bits(kClockMask);
    asm volatile("nop");  // clock high time
    code_cost(kClockHighCycles);
    pdor.clear_bits(kClockMask);
  }
  code_cost(set_bits * kPanelSetBitEighths / 8);
}

// One byte with the data/command line set for it first (1: data, 0: command).
void write_byte(u8 byte, bool data) {
  if (data) {
    latch().set_bits(kDataCommandMask);
  } else {
    latch().clear_bits(kDataCommandMask);
  }
  shift_out(byte);
}

// A data byte of a drawing loop, where the unit's speed optimisation inlines the byte: the loop's
// share instead of a call's.
void loop_data_byte(u8 byte) {
  write_byte(byte, true);
  code_cost(kPanelFrameByteCycles);
}

// The busy loops count a volatile counter down; on the host each pass costs its steps in
// virtual time, at the cost a step has on the chip.
void count_down(uint32 steps) {
  volatile uint32 count = steps;
  while (count != 0) count = count - 1;
  busy_loop_cost(steps * kPanelDelayCyclesPerStep);
}

// A character cell's column byte: the glyph's, or blank for codes the font has no glyph for.
u8 glyph6x8(u8 glyph, unsigned column) {
  constexpr unsigned kGlyphs = sizeof F6x8 / sizeof F6x8[0];
  return glyph < kGlyphs ? F6x8[glyph][column] : 0;
}

u8 glyph8x16(u8 glyph, unsigned byte) {
  constexpr unsigned kGlyphs = sizeof F8X16 / 16;
  return glyph < kGlyphs ? F8X16[glyph * 16u + byte] : 0;
}

// One horizontal edge of OLED_Rectangle: columns x1 to x2 of pixel row y, pausing after each
// byte. The column count is wider than 8 bits, so x2 = 255 ends too.
void rectangle_edge(u8 x1, u8 x2, u8 y, u16 pause_ms) {
  OLED_Set_Pos(x1, static_cast<u8>(y >> 3));
  const u8 byte = static_cast<u8>(1u << (y & 7u));
  for (unsigned x = x1; x <= x2; ++x) {
    OLED_WrDat(byte);
    if (pause_ms != 0) OLED_DLY_ms(pause_ms);
  }
}

const u8* text(const char* s) { return reinterpret_cast<const u8*>(s); }

}  // namespace

// ---- Serial link ----------------------------------------------------------------------------

void OLED_WrCmd(u8 cmd) {
  write_byte(cmd, false);
  code_cost(kPanelCallCycles);
}

void OLED_WrDat(u8 data) {
  write_byte(data, true);
  code_cost(kPanelCallCycles);
}

void OLED_Set_Pos(u8 x, u8 y) {
  OLED_WrCmd(static_cast<u8>(0xB0 + y));
  OLED_WrCmd(static_cast<u8>(0x10 | (x >> 4)));
  OLED_WrCmd(static_cast<u8>(x & 0x0F));
}

// ---- Set-up and whole-panel operations ------------------------------------------------------

void OLED_Init() {
  gpio_init(kClock, GPO, 1);
  gpio_init(kData, GPO, 1);
  gpio_init(kReset, GPO, 1);
  gpio_init(kDataCommand, GPO, 1);
  gpio_init(kChipSelect, GPO, 1);

  Reg<uint32>& pdor = latch();
  pdor.set_bits(kClockMask);
  pdor.clear_bits(kChipSelectMask);
  pdor.clear_bits(kResetMask);
  OLED_DLY_ms(50);
  pdor.set_bits(kResetMask);

  for (u8 cmd : kInitCommands) OLED_WrCmd(cmd);
  OLED_Fill(0);
  OLED_Set_Pos(0, 0);
}

// Starts each page at column 1: the column pointer wraps from 127 to 0 within the page, so the
// 128th byte lands in column 0 and every column is written.
void OLED_Fill(u8 bmp_data) {
  for (u8 page = 0; page < kPages; ++page) {
    OLED_WrCmd(static_cast<u8>(0xB0 + page));
    OLED_WrCmd(0x01);
    OLED_WrCmd(0x10);
    for (u8 x = 0; x < kColumns; ++x) write_byte(bmp_data, true);
    code_cost(kColumns * kPanelFrameByteCycles);
  }
}

void OLED_CLS() { OLED_Fill(0); }

void pixelC_HW_OLED_FillScreen(u8 (*bmp)[8]) {
  for (u8 page = 0; page < kPages; ++page) {
    OLED_Set_Pos(0, page);
    for (u8 x = 0; x < kColumns; ++x) write_byte(bmp[x][page], true);
    code_cost(kColumns * kPanelFrameByteCycles);
  }
}

// ---- Direct drawing -------------------------------------------------------------------------

void OLED_PutPixel(u8 x, u8 y) {
  OLED_Set_Pos(x, static_cast<u8>(y >> 3));
  OLED_WrDat(static_cast<u8>(1u << (y & 7u)));
}

void OLED_Rectangle(u8 x1, u8 y1, u8 x2, u8 y2, u8 gif) {
  const bool animated = gif == 1;
  rectangle_edge(x1, x2, y1, animated ? 50 : 0);
  rectangle_edge(x1, x2, y2, animated ? 5 : 0);
}

// Codes without a glyph (below 32, above 123) draw a blank cell and advance like any other.
void OLED_P6x8Str(u8 x, u8 y, const u8* ch) {
  for (; *ch != 0; ++ch) {
    const u8 glyph = static_cast<u8>(*ch - 32);
    if (x > 122) {
      x = 0;
      ++y;
    }
    OLED_Set_Pos(x, y);
    for (unsigned column = 0; column < 6; ++column) loop_data_byte(glyph6x8(glyph, column));
    x = static_cast<u8>(x + 6);
  }
}

// Codes without a glyph (below 32, above 126) draw a blank cell (lit when inverted).
void OLED_P8x16Str(u8 x, u8 y, u8 t, const u8* ch) {
  const u8 invert = t != 0 ? 0xFF : 0x00;
  for (; *ch != 0; ++ch) {
    const u8 glyph = static_cast<u8>(*ch - 32);
    if (x > 120) {
      x = 0;
      y = static_cast<u8>(y + 2);
    }
    OLED_Set_Pos(x, y);
    for (unsigned i = 0; i < 8; ++i) loop_data_byte(glyph8x16(glyph, i) ^ invert);
    OLED_Set_Pos(x, static_cast<u8>(y + 1));
    for (unsigned i = 8; i < 16; ++i) loop_data_byte(glyph8x16(glyph, i) ^ invert);
    x = static_cast<u8>(x + 8);
  }
}

// Always the first 7 pages of a full-width picture from the top-left corner; the position and
// size arguments are not used, and page 7 keeps what it shows.
void Draw_BMP(u8, u8, u8, u8, const u8* bmp) {
  for (u8 page = 0; page < 7; ++page) {
    OLED_Set_Pos(0, page);
    for (u8 x = 0; x < kColumns; ++x) loop_data_byte(*bmp++);
  }
}

// The 60-column logo centred: columns 34 to 93 of every page.
void Draw_LibLogo() {
  constexpr u8 kWidth = 60;
  constexpr u8 kLeft = 34;
  const u8* logo = LIBLOGO60x58;
  for (u8 page = 0; page < kPages; ++page) {
    OLED_Set_Pos(kLeft, page);
    for (u8 x = 0; x < kWidth; ++x) loop_data_byte(*logo++);
  }
}

void Display_Value(u8 x, u8 y, u8 t, float Value) {
  char buffer[10];
  ToSting(static_cast<double>(Value), buffer);
  OLED_P8x16Str(x, y, t, reinterpret_cast<const u8*>(buffer));
}

void draw_tesk_logo() {
  Draw_BMP(0, 0, 128, 64, tesk_logo);
  OLED_P6x8Str(52, 6, text("TESK"));
  OLED_P6x8Str(4, 7, text("Zirodedirer Ozi Zovo"));
}

// ---- Busy loops -----------------------------------------------------------------------------

void OLED_DLY_ms(u16 ms) {
  for (u16 pass = 0; pass < ms; ++pass) count_down(kPanelDelayStepsPerMs);
}

// 12 passes of 5341 steps per millisecond asked, at least one millisecond. The pass count is
// 32 bits wide: with a 16-bit count, waits above 5461 ms would wrap to a fraction of their length.
void Dly_ms(u16 ms) {
  const uint32 passes = (ms == 0 ? 1u : ms) * 12u;
  for (uint32 pass = 0; pass < passes; ++pass) count_down(5341);
}
