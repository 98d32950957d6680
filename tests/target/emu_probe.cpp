// Linked into a copy of the image that the emulator's tests and the function bench run on the
// emulated core, calling its functions by name: the control units, the float math and the
// parameter record (kept by the table emu_probe_entries, a root of the link), a periodic
// interrupt with a handler of its own, a foreground that keeps the core busy, ways into the
// fault hooks, the single- and double-precision soft-float helpers over batches of operands,
// one user-interface cycle of a menu page like the car's and its pieces (a line, the widgets'
// formatted prints), the line cameras' read-outs into buffers of the probe's own, the colour
// LCD's start-up and text, the keys scanned from a periodic interrupt with a foreground that
// takes their messages, and the radio's messages.
#include "KEA_pit.h"
#include "KEY.h"
#include "KEY_event.h"
#include "NRF24L01.h"
#include "NRF24L01_MSG.h"
#include "PanelDriver.h"
#include "ST7735S.h"
#include "TAVI_Include.h"
#include "TSL1401.h"
#include "VAR.h"
#include "ZELT_LCD_CH.h"
#include "balance.h"
#include "control_setup.h"
#include "cortex_m0plus.h"
#include "enter.h"
#include "fault_hooks.h"
#include "float_math.h"
#include "parameters.h"
#include "probe_menu.h"
#include "startup.h"
#include "steering.h"

extern "C" {

// Start-up's call of main lands here (the link wraps main): the probe idles with interrupts
// masked, as the program did before the car's start-up, and the tests call its entries.
[[noreturn]] void __wrap_main() {  // NOLINT: the linker's name for the wrapped main
  for (;;) {
  }
}

// Periodic interrupt handlers count here.
volatile uint32 emu_probe_ticks;

// PIT channel 0's handler: clears its flag and counts.
void emu_probe_pit_clearing() {
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
  emu_probe_ticks = emu_probe_ticks + 1;
}

// A handler that forgets to clear its flag: the request stays up, the handler runs again at
// once, and the timer's later expiries are lost.
void emu_probe_pit_keeping() { emu_probe_ticks = emu_probe_ticks + 1; }

// Sends PIT channel 0's interrupt to `handler` through a vector table in RAM (the image's own
// table sends every interrupt to the fault hook).
void emu_probe_pit_handler(void (*handler)()) {
  alignas(256) static VectorEntry table[VECTOR_COUNT];
  for (unsigned i = 0; i < VECTOR_COUNT; ++i) table[i] = __VECTOR_TABLE[i];
  table[16 + PIT_CH0_IRQn].handler = handler;
  write_vtor(table);
}

// PIT channel 0 every `bus_cycles`, its handler taken from a vector table in RAM, interrupts
// unmasked.
void emu_probe_pit_start(uint32 bus_cycles, uint32 clear_flag) {
  emu_probe_pit_handler(clear_flag != 0 ? emu_probe_pit_clearing : emu_probe_pit_keeping);
  emu_probe_ticks = 0;
  pit_init(PIT0, bus_cycles);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  __enable_irq();
}

// Keeps the core busy without touching memory: passes of 32 single-cycle instructions.
void emu_probe_spin(uint32 passes) {
  for (uint32 i = 0; i < passes; ++i) {
    asm volatile(
        ".rept 32\n"
        "nop\n"
        ".endr\n");
  }
}

// An undefined instruction: a HardFault.
void emu_probe_undefined() { asm volatile("udf #0"); }

// A read of an address where no module answers: a bus fault, a HardFault on this core.
uint32 emu_probe_bus_fault() { return mem_read32(0x40000000u); }

// Formatted output on UART0 through the resident service table.
void emu_probe_hello() { enter_printf(enter_fputc, "emu_probe: %s %d\n", "hello", 42); }

// The single-precision helpers by number, as the operand bits go in and out: add, sub, rsub,
// mul, div, the compares eq, lt, le, ge, gt, and the conversions int to float (the first
// operand), double to float (the pair its low and high word) and float to double (the first
// operand; its low word, its high word).
uint32 emu_probe_fadd(uint32, uint32) __asm__("__aeabi_fadd");
uint32 emu_probe_fsub(uint32, uint32) __asm__("__aeabi_fsub");
uint32 emu_probe_frsub(uint32, uint32) __asm__("__aeabi_frsub");
uint32 emu_probe_fmul(uint32, uint32) __asm__("__aeabi_fmul");
uint32 emu_probe_fdiv(uint32, uint32) __asm__("__aeabi_fdiv");
uint32 emu_probe_fcmpeq(uint32, uint32) __asm__("__aeabi_fcmpeq");
uint32 emu_probe_fcmplt(uint32, uint32) __asm__("__aeabi_fcmplt");
uint32 emu_probe_fcmple(uint32, uint32) __asm__("__aeabi_fcmple");
uint32 emu_probe_fcmpge(uint32, uint32) __asm__("__aeabi_fcmpge");
uint32 emu_probe_fcmpgt(uint32, uint32) __asm__("__aeabi_fcmpgt");
uint32 emu_probe_i2f(uint32) __asm__("__aeabi_i2f");
uint32 emu_probe_d2f(uint32, uint32) __asm__("__aeabi_d2f");  // low word, high word
uint32 emu_probe_i2f_first(uint32 a, uint32) { return emu_probe_i2f(a); }
uint64 emu_probe_f2d(uint32) __asm__("__aeabi_f2d");
uint32 emu_probe_f2d_low(uint32 a, uint32) { return static_cast<uint32>(emu_probe_f2d(a)); }
uint32 emu_probe_f2d_high(uint32 a, uint32) { return static_cast<uint32>(emu_probe_f2d(a) >> 32); }

// Operand pairs in, results out, for emu_probe_float_batch.
constexpr uint32 kFloatBatch = 256;
uint32 emu_probe_float_in[2 * kFloatBatch];
uint32 emu_probe_float_out[kFloatBatch];

// Runs helper `op` on the first `count` operand pairs of emu_probe_float_in.
void emu_probe_float_batch(uint32 op, uint32 count) {
  using Op = uint32 (*)(uint32, uint32);
  static constexpr Op ops[] = {
      emu_probe_fadd,      emu_probe_fsub,   emu_probe_frsub,   emu_probe_fmul,    emu_probe_fdiv,
      emu_probe_fcmpeq,    emu_probe_fcmplt, emu_probe_fcmple,  emu_probe_fcmpge,  emu_probe_fcmpgt,
      emu_probe_i2f_first, emu_probe_d2f,    emu_probe_f2d_low, emu_probe_f2d_high};
  ASSERT(op < sizeof ops / sizeof ops[0] && count <= kFloatBatch);
  for (uint32 i = 0; i < count; ++i) {
    emu_probe_float_out[i] = ops[op](emu_probe_float_in[2 * i], emu_probe_float_in[2 * i + 1]);
  }
}

// The double-precision helpers by number over pairs of doubles (as their bits): mul, div, add,
// sub, rsub.
uint64 emu_probe_dmul(uint64, uint64) __asm__("__aeabi_dmul");
uint64 emu_probe_ddiv(uint64, uint64) __asm__("__aeabi_ddiv");
uint64 emu_probe_dadd(uint64, uint64) __asm__("__aeabi_dadd");
uint64 emu_probe_dsub(uint64, uint64) __asm__("__aeabi_dsub");
uint64 emu_probe_drsub(uint64, uint64) __asm__("__aeabi_drsub");

// Operand pairs in, results out, for emu_probe_double_batch.
constexpr uint32 kDoubleBatch = 128;
uint64 emu_probe_double_in[2 * kDoubleBatch];
uint64 emu_probe_double_out[kDoubleBatch];

// Runs helper `op` on the first `count` operand pairs of emu_probe_double_in.
void emu_probe_double_batch(uint32 op, uint32 count) {
  using Op = uint64 (*)(uint64, uint64);
  static constexpr Op ops[] = {emu_probe_dmul, emu_probe_ddiv, emu_probe_dadd, emu_probe_dsub,
                               emu_probe_drsub};
  ASSERT(op < sizeof ops / sizeof ops[0] && count <= kDoubleBatch);
  for (uint32 i = 0; i < count; ++i) {
    emu_probe_double_out[i] = ops[op](emu_probe_double_in[2 * i], emu_probe_double_in[2 * i + 1]);
  }
}

// One control step's computation, in the order of the control cycle.
void emu_probe_control_step() {
  Dir_Control();
  GetAngle();
  BalanceControl();
}

// A page like the car's gain page (probe_menu.h).
float emu_probe_gains[4] = {kProbeMenuGains[0], kProbeMenuGains[1], kProbeMenuGains[2],
                            kProbeMenuGains[3]};
s32 emu_probe_counts[3] = {kProbeMenuCounts[0], kProbeMenuCounts[1], kProbeMenuCounts[2]};
void emu_probe_menu_page() { probe_menu_rows(emu_probe_gains, emu_probe_counts); }
MENU_PAGE emu_probe_menu = {reinterpret_cast<const u8*>("Gains"), nullptr, emu_probe_menu_page};

// The display library and the panel started with the page above as home.
void emu_probe_menu_init() { TAVI_Init(&emu_probe_menu); }

// One user-interface cycle: the key, the page stage, the frame buffer out to the panel.
void emu_probe_menu_cycle(uint32 key) {
  TAVI_InputKey(static_cast<u8>(key));
  TAVI_Menu_PageStage();
  TAVI_Refresh();
}

// One page stage alone: the key and the page drawn into the frame buffer, without sending it.
void emu_probe_menu_stage(uint32 key) {
  TAVI_InputKey(static_cast<u8>(key));
  TAVI_Menu_PageStage();
}

// A horizontal line across row 30 of the frame buffer from column 0 to `x_end`, in line mode
// `mode`: the shape primitive's cost per pixel.
void emu_probe_menu_line(uint32 x_end, uint32 mode) {
  TAVI_GBasic_Line(0, 30, x_end, 30, static_cast<u8>(mode));
}

// One formatted print on row 16 as the menu's widgets make them: 0 a name ("%s"), 1 an integer
// `arg` ("%d"), 2 the float whose bits are `arg` ("%f"), 3 one glyph ("%c"), 4 a title.
void emu_probe_menu_print(uint32 which, uint32 arg) {
  float f;
  static_assert(sizeof f == sizeof arg);
  __builtin_memcpy(&f, &arg, sizeof f);
  switch (which) {
    case 0:
      TAVI_printf(6, 16, TAVI_FONT_6X8, "%s", "Bal_Kp");
      break;
    case 1:
      TAVI_printf(68, 16, TAVI_FONT_6X8, "%d", static_cast<int>(arg));
      break;
    case 2:
      TAVI_printf(68, 16, TAVI_FONT_6X8, "%f", static_cast<double>(f));
      break;
    case 3:
      TAVI_printf(0, 16, TAVI_FONT_6X8, "%c", 'x');
      break;
    default:
      TAVI_printf(40, 16, TAVI_FONT_6X8, "[ %s ]", "Gains");
      break;
  }
}

// The line cameras' image buffers, left and right.
uint8 emu_probe_ccd_left[TSL1401_PIXELS];
uint8 emu_probe_ccd_right[TSL1401_PIXELS];

// The cameras started with the probe's buffers and an exposure period of `ms` milliseconds (the
// PIT0 interrupt stays disabled: callers run the read-outs themselves).
void emu_probe_ccd_setup(uint32 ms) {
  tsl1401_set_addrs(TSL1401_MAX, emu_probe_ccd_left, emu_probe_ccd_right);
  tsl1401_init(ms);
}

// The cameras' timing handler on PIT0 as an application installs it: the handler, then the
// timer's flag cleared; counted in emu_probe_ticks.
void emu_probe_ccd_tick() {
  tsl1401_time_isr();
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
  emu_probe_ticks = emu_probe_ticks + 1;
}

// The cameras with the probe's buffers and an exposure period of `ms` milliseconds, their timing
// handler running from PIT0's interrupt.
void emu_probe_ccd_start(uint32 ms) {
  emu_probe_pit_handler(emu_probe_ccd_tick);
  emu_probe_ticks = 0;
  emu_probe_ccd_setup(ms);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  __enable_irq();
}

// One exposure run by hand: a clearing read-out starts the integration, `core_cycles` pass, and
// a read-out fills the buffers with the light of that time.
void emu_probe_ccd_frame(uint32 core_cycles) {
  tsl1401_restet();
  cpu_delay_cycles(core_cycles);
  tsl1401_gather();
}

// Mixed text for the colour LCD: ASCII, characters the font holds, one it does not (0xB0A1), a
// control character drawn as a box, and enough of it to wrap at the right edge.
extern const uint8 emu_probe_lcd_text[];
const uint8 emu_probe_lcd_text[] =
    "Speed 1.25\xCB\xD9\xB6\xC8 \xD7\xF3\xD3\xD2 \xBB\xB7\xB5\xBA\xB0\xA1\t"
    "{|}~ KEA128 \xD6\xD0\xD0\xA1\xB3\xB5 ok";

// The text above at `site` in the colours given.
void emu_probe_lcd_show(Site_t site, uint16 color, uint16 bk_color) {
  LCD_Str_ENCH(site, emu_probe_lcd_text, color, bk_color);
}

// ---- The keys ---------------------------------------------------------------------------------

// A message the foreground took, and the scans that had run when it was taken.
struct KeyTake {
  KEY_MSG_t msg;
  uint16 reserved;
  uint32 scans;
};
static_assert(sizeof(KeyTake) == 8);

// The takes, a ring the test empties between runs: emu_probe_key_taken counts every take, the
// take n is at n % kKeyLog.
constexpr uint32 kKeyLog = 128;
KeyTake emu_probe_key_log[kKeyLog];
volatile uint32 emu_probe_key_taken;
// Times the queue was found claiming to be empty while its indices held messages (each such
// stretch counted once).
volatile uint32 emu_probe_key_hidden;

// PIT channel 0's handler for the keys: one scan, the flag cleared, counted in emu_probe_ticks.
void emu_probe_key_tick() {
  key_IRQHandler();
  PIT->CHANNEL[0].TFLG.write(PIT_TFLG_TIF);
  emu_probe_ticks = emu_probe_ticks + 1;
}

// Every key's pin an input with its pull-up, and a scan every `bus_cycles` from PIT0's
// interrupt.
void emu_probe_key_start(uint32 bus_cycles) {
  key_init(KEY_MAX);
  emu_probe_pit_handler(emu_probe_key_tick);
  emu_probe_ticks = 0;
  emu_probe_key_taken = 0;
  emu_probe_key_hidden = 0;
  pit_init(PIT0, bus_cycles);
  NVIC_EnableIRQ(PIT_CH0_IRQn);
  __enable_irq();
}

// The UNSAFE form of the consumer: get_key_msg's steps without masking the scan's interrupt, kept
// only to show what the masking prevents. A scan that lands after the comparison that found the
// queue emptied and before the flag is stored has its message hidden under an EMPTY flag.
uint8 emu_probe_get_key_msg_unmasked(KEY_MSG_t* keymsg) {
  asm volatile("" ::: "memory");
  if (key_msg_flag == KEY_MSG_EMPTY) return 0;
  const uint8 front = key_msg_front;
  *keymsg = key_msg[front];
  key_msg_front = static_cast<uint8>(front + 1 == KEY_MSG_FIFO_SIZE ? 0 : front + 1);
  key_msg_flag = key_msg_front == key_msg_rear ? KEY_MSG_EMPTY : KEY_MSG_NORMAL;
  asm volatile("" ::: "memory");
  return 1;
}

// The foreground consumer, for ever. Before each try, by a pseudo-random choice, either a stretch
// of 0..max_passes passes of other work, or a wait until PIT0's counter is within 0..127 bus
// cycles of its expiry (bounded: at most two scans), so that many tries, and the takes that
// empty the queue, meet the scan's interrupt at every instruction. Then a take (with get_key_msg,
// or with the unsafe form above when `unmasked` is set) into the log, or, when the queue says it is
// empty, a look (interrupts masked) whether it hides a message.
void emu_probe_key_consume(uint32 unmasked, uint32 max_passes) {
  uint32 seed = 0x12345678u;
  bool hiding = false;
  for (;;) {
    seed = seed * 1664525u + 1013904223u;
    const uint32 r = seed >> 16;
    if ((r & 1u) != 0) {
      emu_probe_spin((r >> 1) % (max_passes + 1));
    } else {
      const uint32 jitter = (r >> 1) % 128;
      const uint32 scans = emu_probe_ticks;
      while (PIT->CHANNEL[0].CVAL.read() > jitter && emu_probe_ticks - scans < 2) {
      }
    }
    KEY_MSG_t m;
    const uint8 got = unmasked != 0 ? emu_probe_get_key_msg_unmasked(&m) : get_key_msg(&m);
    if (got != 0) {
      const uint32 n = emu_probe_key_taken;
      emu_probe_key_log[n % kKeyLog] = KeyTake{m, 0, emu_probe_ticks};
      emu_probe_key_taken = n + 1;
      continue;
    }
    const uint32 primask = __get_PRIMASK();
    __disable_irq();
    const bool now_hiding = key_msg_flag == KEY_MSG_EMPTY && key_msg_front != key_msg_rear;
    __set_PRIMASK(primask);
    if (now_hiding && !hiding) emu_probe_key_hidden = emu_probe_key_hidden + 1;
    hiding = now_hiding;
  }
}

// The panel, the radio and the key events started as an application starts them: every key's
// pin, the variables at their start values, sent to the peer and shown.
void emu_probe_key_events_setup() {
  OLED_Init();
  nrf_init();
  nrf_msg_init();
  key_event_init();
}

// ---- The radio --------------------------------------------------------------------------------

// The receive buffer, and the command of the last valid message.
uint8 emu_probe_nrf_buf[NRF_MSG_RX_MAX];
uint32 emu_probe_nrf_com;

// The panel (a received variable is shown on it), the radio, the message sizes and the
// variables at their start values.
void emu_probe_nrf_setup() {
  OLED_Init();
  nrf_init();
  nrf_msg_init();
  var_init();
}

// Calls nrf_msg_rx until something other than "nothing received" comes back, at most `tries`
// times; returns its result (the buffer and emu_probe_nrf_com hold what it wrote).
uint32 emu_probe_nrf_receive(uint32 tries) {
  com_e com = COM_MAX;
  nrf_result_e r = NRF_RESULT_RX_NO;
  for (uint32 i = 0; i < tries && r == NRF_RESULT_RX_NO; ++i)
    r = nrf_msg_rx(&com, emu_probe_nrf_buf);
  emu_probe_nrf_com = com;
  return r;
}

// A COM_VAR message of variable `index` with `value` as its payload, framed and sent.
uint8 emu_probe_nrf_var_buf[VAR_MSG_BYTES];
void emu_probe_nrf_send_var(uint32 index, uint32 value) {
  for (uint32 i = 0; i < 4; ++i) {
    emu_probe_nrf_var_buf[2 + i] = static_cast<uint8>(index >> (8 * i));
    emu_probe_nrf_var_buf[6 + i] = static_cast<uint8>(value >> (8 * i));
  }
  nrf_msg_tx(COM_VAR, emu_probe_nrf_var_buf);
}

using Entry = void (*)();
extern const Entry emu_probe_entries[];
const Entry emu_probe_entries[] = {
    control_setup,
    Dir_Control,
    GetAngle,
    BalanceControl,
    emu_probe_control_step,
    reinterpret_cast<Entry>(&fmath::sqrtf),
    reinterpret_cast<Entry>(&fmath::sinf),
    reinterpret_cast<Entry>(&fmath::cosf),
    reinterpret_cast<Entry>(&fmath::atan2f),
    reinterpret_cast<Entry>(&fmath::asinf),
    reinterpret_cast<Entry>(&fmath::acosf),
    reinterpret_cast<Entry>(&OLED_DLY_ms),
    reinterpret_cast<Entry>(&emu_probe_pit_start),
    reinterpret_cast<Entry>(&emu_probe_spin),
    emu_probe_undefined,
    reinterpret_cast<Entry>(&emu_probe_bus_fault),
    emu_probe_hello,
    reinterpret_cast<Entry>(&pit_init),
    flash_saveinit,
    flash_savedata,
    flash_loaddata,
    reinterpret_cast<Entry>(&emu_probe_float_batch),
    reinterpret_cast<Entry>(&emu_probe_double_batch),
    reinterpret_cast<Entry>(&emu_probe_fadd),
    reinterpret_cast<Entry>(&emu_probe_fsub),
    reinterpret_cast<Entry>(&emu_probe_frsub),
    reinterpret_cast<Entry>(&emu_probe_fmul),
    reinterpret_cast<Entry>(&emu_probe_fdiv),
    reinterpret_cast<Entry>(&emu_probe_dmul),
    reinterpret_cast<Entry>(&emu_probe_ddiv),
    reinterpret_cast<Entry>(&emu_probe_dadd),
    reinterpret_cast<Entry>(&emu_probe_dsub),
    reinterpret_cast<Entry>(&emu_probe_drsub),
    emu_probe_menu_init,
    reinterpret_cast<Entry>(&emu_probe_menu_cycle),
    reinterpret_cast<Entry>(&emu_probe_menu_stage),
    reinterpret_cast<Entry>(&emu_probe_menu_line),
    reinterpret_cast<Entry>(&emu_probe_menu_print),
    TAVI_Refresh,
    TAVI_Clean,
    reinterpret_cast<Entry>(&TAVI_PutChar),
    reinterpret_cast<Entry>(&OLED_WrDat),
    reinterpret_cast<Entry>(&emu_probe_ccd_setup),
    reinterpret_cast<Entry>(&emu_probe_ccd_frame),
    reinterpret_cast<Entry>(&emu_probe_ccd_start),
    tsl1401_get_img,
    tsl1401_gather,
    tsl1401_restet,
    reinterpret_cast<Entry>(&tsl1401_delay),
    reinterpret_cast<Entry>(&tsl1401_clk_out),
    LCD_ST7735S_init,
    reinterpret_cast<Entry>(&lcd_clear),
    reinterpret_cast<Entry>(&lcd_write_cmd),
    reinterpret_cast<Entry>(&lcd_write_data),
    reinterpret_cast<Entry>(&LCD_FChar_CH),
    reinterpret_cast<Entry>(&LCD_Str_ENCH),
    reinterpret_cast<Entry>(&emu_probe_lcd_show),
    reinterpret_cast<Entry>(&emu_probe_key_start),
    reinterpret_cast<Entry>(&emu_probe_key_consume),
    emu_probe_key_events_setup,
    reinterpret_cast<Entry>(&key_init),
    key_IRQHandler,
    reinterpret_cast<Entry>(&get_key_msg),
    reinterpret_cast<Entry>(&send_key_msg),
    deal_key_event,
    reinterpret_cast<Entry>(&var_get),
    reinterpret_cast<Entry>(&var_syn),
    emu_probe_nrf_setup,
    reinterpret_cast<Entry>(&emu_probe_nrf_receive),
    reinterpret_cast<Entry>(&emu_probe_nrf_send_var),
    nrf_init,
    nrf_msg_init,
    reinterpret_cast<Entry>(&nrf_msg_rx),
    reinterpret_cast<Entry>(&nrf_msg_tx),
};

}  // extern "C"
