#include "KEA_uart.h"

#include "KEA_port.h"
#include "cortex_m0plus.h"
#include "startup.h"

UART_MemMapPtr const UARTN[3] = {UART0, UART1, UART2};

namespace {

constexpr uint16 kSbrMax = 0x1FFF;  // the divisor field has 13 bits

// The facts of each module, with the pins the drivers route it to.
struct UartInstance {
  uint32 base;
  uint32 clock_gate;  // SIM_SCGC bit
  IRQn_Type irq;
  Reg<uint32> SIM_Type::*pinsel;  // the SIM register with its routing bit
  uint32 pinsel_bit;
  bool pinsel_set;  // the routing bit's value for the pins below
  PTXn_e tx;
  PTXn_e rx;
  bool pull_ups;  // the internal pull-ups hold both lines (UART0, the report line)
};

constexpr UartInstance kInstances[] = {
    {UART0_BASE, SIM_SCGC_UART0, UART0_IRQn, &SIM_Type::PINSEL0, SIM_PINSEL0_UART0PS, true, PTA3,
     PTA2, true},
    {UART1_BASE, SIM_SCGC_UART1, UART1_IRQn, &SIM_Type::PINSEL1, SIM_PINSEL1_UART1PS, false, PTC7,
     PTC6, false},
    {UART2_BASE, SIM_SCGC_UART2, UART2_IRQn, &SIM_Type::PINSEL1, SIM_PINSEL1_UART2PS, false, PTD7,
     PTD6, false},
};

// The module's facts, or nullptr for a handle that is none of the three.
const UartInstance* find(UARTn_e uratn) {
  for (const UartInstance& instance : kInstances) {
    if (reg_block<UART_Type>(instance.base) == uratn) return &instance;
  }
  return nullptr;
}

void irq_line(UARTn_e uratn, bool enable) {
  const UartInstance* instance = find(uratn);
  if (instance == nullptr) return;
  if (enable) {
    NVIC_EnableIRQ(instance->irq);
  } else {
    NVIC_DisableIRQ(instance->irq);
  }
}

// Routing and clock gate; false for a handle that is none of the three.
bool route(UARTn_e uratn) {
  const UartInstance* instance = find(uratn);
  if (instance == nullptr) return false;
  if (instance->pull_ups) {
    port_pull(instance->tx, PULLUP_ENBLE);
    port_pull(instance->rx, PULLUP_ENBLE);
  }
  (SIM->*instance->pinsel)
      .modify(instance->pinsel_bit, instance->pinsel_set ? instance->pinsel_bit : 0);
  SIM->SCGC.set_bits(instance->clock_gate);
  return true;
}

bool rx_ready(UARTn_e uratn) { return (uratn->S1.read() & UART_S1_RDRF) != 0; }

}  // namespace

uint16 uart_sbr(uint32 baud) {
  // A rate too low for the 13-bit divisor gets the slowest one. The clamp comes before the
  // narrowing to 16 bits, so that rates below 39 baud do not wrap to a fast divisor; baud 0
  // would divide by zero.
  if (baud == 0) return kSbrMax;
  const uint32 clk = static_cast<uint32>(bus_clk_khz) * 1000u;
  const uint32 sbr = ((clk >> 4) + (baud >> 1)) / baud;  // clk / 16 / baud, rounded
  return sbr > kSbrMax ? kSbrMax : static_cast<uint16>(sbr);
}

void uart_init(UARTn_e uratn, uint32 baud) {
  if (!route(uratn)) return;
  uratn->C2.clear_bits(UART_C2_TE | UART_C2_RE);  // off while the divisor changes
  uratn->C1.write(0);                             // 8 data bits, no parity
  const uint16 sbr = uart_sbr(baud);
  uratn->BDH.modify(0x1F, static_cast<uint8>((sbr >> 8) & 0x1F));
  uratn->BDL.write(static_cast<uint8>(sbr & 0xFF));
  uratn->C2.set_bits(UART_C2_TE | UART_C2_RE);
}

void uart_putchar(UARTn_e uratn, char ch) {
  while ((uratn->S1.poll_read() & UART_S1_TDRE) == 0) {
  }
  uratn->D.write(static_cast<uint8>(ch));
}

void uart_putbuff(UARTn_e uratn, const uint8* buff, uint32 len) {
  for (uint32 i = 0; i < len; ++i) uart_putchar(uratn, static_cast<char>(buff[i]));
}

void uart_putstr(UARTn_e uratn, const uint8* str) {
  while (*str != 0) uart_putchar(uratn, static_cast<char>(*str++));
}

void uart_getchar(UARTn_e uratn, char* ch) {
  while (!rx_ready(uratn)) {
  }
  *ch = static_cast<char>(uratn->D.read());
}

char uart_querychar(UARTn_e uratn, char* ch) {
  if (rx_ready(uratn)) {
    *ch = static_cast<char>(uratn->D.read());
    return 1;
  }
  *ch = 0;
  return 0;
}

char uart_query(UARTn_e uratn) { return rx_ready(uratn) ? 1 : 0; }

uint32 uart_querystr(UARTn_e uratn, char* str, uint32 max_len) {
  // With no room for a character only the terminator fits: a received byte would be stored
  // past it.
  if (max_len == 0) {
    str[0] = 0;
    return 0;
  }
  uint32 stored = 0;
  uint32 empty_polls = 0;
  while (empty_polls < UART_RX_TIMEOUT_POLLS) {
    if (uart_querychar(uratn, &str[stored]) == 0) {
      ++empty_polls;
      continue;
    }
    empty_polls = 0;
    if (str[stored] == 0) return stored;  // the zero stays as terminator
    ++stored;
    if (stored == max_len) {
      str[stored] = 0;
      return stored;
    }
  }
  str[stored] = 0;
  return stored;
}

uint32 uart_querybuff(UARTn_e uratn, char* buff, uint32 max_len) {
  uint32 stored = 0;
  uint32 empty_polls = 0;  // counts over the whole call: a received byte does not reset it
  while (empty_polls < UART_RX_TIMEOUT_POLLS && stored < max_len) {
    if (uart_querychar(uratn, &buff[stored]) != 0) {
      ++stored;
    } else {
      ++empty_polls;
    }
  }
  return stored;
}

void uart_rx_irq_en(UARTn_e uratn) {
  uratn->C2.set_bits(UART_C2_RIE);
  irq_line(uratn, true);
}

void uart_tx_irq_en(UARTn_e uratn) {
  uratn->C2.set_bits(UART_C2_TIE);
  irq_line(uratn, true);
}

void uart_txc_irq_en(UARTn_e uratn) {
  uratn->C2.set_bits(UART_C2_TCIE);
  irq_line(uratn, true);
}

void uart_rx_irq_dis(UARTn_e uratn) {
  uratn->C2.clear_bits(UART_C2_RIE);
  if ((uratn->C2.read() & (UART_C2_TIE | UART_C2_TCIE)) == 0) irq_line(uratn, false);
}

void uart_tx_irq_dis(UARTn_e uratn) {
  uratn->C2.clear_bits(UART_C2_TIE);
  if ((uratn->C2.read() & UART_C2_RIE) == 0) irq_line(uratn, false);
}

void uart_txc_irq_dis(UARTn_e uratn) {
  uratn->C2.clear_bits(UART_C2_TCIE);
  if ((uratn->C2.read() & UART_C2_RIE) == 0) irq_line(uratn, false);
}

void uart0_test_handler() {
  (void)UART0->S1.read();
  (void)UART0->S1.read();
}
