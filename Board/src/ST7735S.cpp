#include "ST7735S.h"

#include "KEA_gpio.h"
#include "soft_delay.h"

namespace {

// Orientations: the memory access control byte (row/column exchange MV = 0x20, column mirror
// MX = 0x40, row mirror MY = 0x80) and whether width and height swap.
struct Orientation {
  uint8 madctl;
  bool landscape;
};
constexpr Orientation kOrientations[] = {
    {0x00, false},  // portrait
    {0x60, true},   // landscape, turned clockwise
    {0xC0, false},  // portrait, upside down
    {0xA0, true},   // landscape, turned anticlockwise
};
constexpr uint8 kOrientationCount = sizeof kOrientations / sizeof kOrientations[0];

uint8 orientation = 0;

// 16-bit colour, 5-6-5.
constexpr uint8 kColmod16Bit = 0x05;
// Sleep out needs this long before the next command; software reset as long before sleep out.
constexpr uint32 kResetWaitMs = 120;

// Core cycles the drawing code takes on the chip beyond the register accesses the host charges
// by themselves: a bus write's instructions around its thirteen accesses and its call, and each
// pixel's share of a bitmap (its bit picked out of the row, the colour chosen, the call) and of
// a fill (the loop and the call). Measured on the flash image; the host lets them pass, so that
// drawing takes there what it takes on the chip.
constexpr uint32 kBusWriteCycles = 72;
constexpr uint32 kBitmapPixelCycles = 26;
constexpr uint32 kFillPixelCycles = 6;

GPIO_Type* block_of(PTXn_e pin) { return GPIOX[PTn_block(pin)]; }

// One line change: a read-modify-write of its port's data output register.
void line(PTXn_e pin, bool high) {
  const uint32 mask = BIT(PTn_bit(pin));
  if (high) {
    block_of(pin)->PDOR.set_bits(mask);
  } else {
    block_of(pin)->PDOR.clear_bits(mask);
  }
}

// The byte of the data output register that drives the data lines.
Reg<uint8>* data_port() {
  const uint32 pdor =
      static_cast<uint32>(reinterpret_cast<uintptr_t>(&block_of(LCD_BUS.data0)->PDOR));
  return reg_block<Reg<uint8>>(pdor + PTn_bit(LCD_BUS.data0) / 8);
}

void bus_write(bool data, uint8 value) {
  line(LCD_BUS.rd, true);
  line(LCD_BUS.rs, data);
  line(LCD_BUS.cs, false);
  data_port()->write(value);
  line(LCD_BUS.wr, false);
  line(LCD_BUS.wr, true);
  line(LCD_BUS.cs, true);
  code_cost(kBusWriteCycles);
}

// Pixels of one colour, high byte first.
void pixels(uint32 count, uint16 color) {
  for (uint32 n = 0; n < count; ++n) {
    lcd_write_data16(color);
    code_cost(kFillPixelCycles);
  }
}

}  // namespace

void lcd_write_cmd(uint8 cmd) { bus_write(false, cmd); }

void lcd_write_data(uint8 data) { bus_write(true, data); }

void lcd_write_data16(uint16 data) {
  bus_write(true, static_cast<uint8>(data >> 8));
  bus_write(true, static_cast<uint8>(data));
}

void LCD_ST7735S_init() {
  for (uint8 bit = 0; bit < 8; ++bit) {
    gpio_init(static_cast<PTXn_e>(LCD_BUS.data0 + bit), GPO, 0);
  }
  // Chip select high first: the panel ignores the other lines while they settle.
  gpio_init(LCD_BUS.cs, GPO, 1);
  gpio_init(LCD_BUS.rd, GPO, 1);
  gpio_init(LCD_BUS.wr, GPO, 1);
  gpio_init(LCD_BUS.rs, GPO, 0);

  lcd_write_cmd(ST7735S_SWRESET);
  soft_delay_ms(kResetWaitMs);
  lcd_write_cmd(ST7735S_SLPOUT);
  soft_delay_ms(kResetWaitMs);
  lcd_write_cmd(ST7735S_COLMOD);
  lcd_write_data(kColmod16Bit);
  LCD_ST7735S_dir(0);
  lcd_write_cmd(ST7735S_DISPON);
}

void LCD_ST7735S_dir(uint8 option) {
  ASSERT(option < kOrientationCount);
  orientation = option;
  lcd_write_cmd(ST7735S_MADCTL);
  lcd_write_data(kOrientations[option].madctl);
}

uint16 ST7735S_get_w() {
  return kOrientations[orientation].landscape ? ST7735S_HEIGHT : ST7735S_WIDTH;
}

uint16 ST7735S_get_h() {
  return kOrientations[orientation].landscape ? ST7735S_WIDTH : ST7735S_HEIGHT;
}

void LCD_ST7735S_ptlon(Site_t site, Size_t size) {
  ASSERT(size.W > 0 && size.H > 0);
  ASSERT(site.x + size.W <= ST7735S_get_w() && site.y + size.H <= ST7735S_get_h());
  lcd_write_cmd(ST7735S_CASET);
  lcd_write_data16(site.x);
  lcd_write_data16(static_cast<uint16>(site.x + size.W - 1));
  lcd_write_cmd(ST7735S_RASET);
  lcd_write_data16(site.y);
  lcd_write_data16(static_cast<uint16>(site.y + size.H - 1));
}

void LCD_rectangle(Site_t site, Size_t size, uint16 color) {
  LCD_ST7735S_ptlon(site, size);
  lcd_write_cmd(ST7735S_RAMWR);
  pixels(static_cast<uint32>(size.W) * size.H, color);
}

void lcd_clear(uint16 color) { LCD_rectangle({0, 0}, {ST7735S_get_w(), ST7735S_get_h()}, color); }

void lcd_bitmap(Site_t site, Size_t size, const uint8* bits, uint16 Color, uint16 bkColor) {
  LCD_ST7735S_ptlon(site, size);
  lcd_write_cmd(ST7735S_RAMWR);
  const uint16 row_bytes = static_cast<uint16>((size.W + 7) / 8);
  for (uint16 y = 0; y < size.H; ++y) {
    const uint8* row = bits + static_cast<uint32>(y) * row_bytes;
    for (uint16 x = 0; x < size.W; ++x) {
      const bool set = (row[x / 8] >> (7 - x % 8)) & 1u;
      lcd_write_data16(set ? Color : bkColor);
      code_cost(kBitmapPixelCycles);
    }
  }
}

namespace {

// Boxes drawn for characters the fonts do not hold: the outline of the cell.
constexpr uint8 kAsciiBox[16] = {0xFF, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81,
                                 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0xFF};
constexpr uint8 kHanziBox[32] = {0xFF, 0xFF, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80,
                                 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01,
                                 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0x80, 0x01, 0xFF, 0xFF};

// The glyph of a GB2312 code, or nullptr (binary search of the ascending code table).
const uint8* hanzi_glyph(uint16 code) {
  int low = 0, high = LCD_HANZI_GLYPHS - 1;
  while (low <= high) {
    const int mid = (low + high) / 2;
    if (lcd_hanzi_codes[mid] == code) return &lcd_hanzi16x16[mid * 32];
    if (lcd_hanzi_codes[mid] < code) {
      low = mid + 1;
    } else {
      high = mid - 1;
    }
  }
  return nullptr;
}

}  // namespace

void lcd_char(Site_t site, uint8 ascii, uint16 Color, uint16 bkColor) {
  const bool known = ascii >= LCD_ASCII_FIRST && ascii <= LCD_ASCII_LAST;
  const uint8* glyph = known ? &lcd_font8x16[(ascii - LCD_ASCII_FIRST) * 16] : kAsciiBox;
  lcd_bitmap(site, {8, 16}, glyph, Color, bkColor);
}

void LCD_Char_CH(Site_t site, const uint8* str, uint16 Color, uint16 bkColor) {
  const uint8* glyph = hanzi_glyph(static_cast<uint16>(str[0] << 8 | str[1]));
  lcd_bitmap(site, {16, 16}, glyph != nullptr ? glyph : kHanziBox, Color, bkColor);
}
