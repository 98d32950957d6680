// UART: polling transmit and receive with 8 data bits, no parity, one stop bit, and the
// switches of the UART interrupts.
#pragma once

#include "common.h"
#include "kea128_regs.h"

using UARTn_e = UART_Type*;

// The three modules, kept for applications that index them.
extern UART_MemMapPtr const UARTN[3];

// Empty polls after which the receive functions give up.
constexpr uint32 UART_RX_TIMEOUT_POLLS = 10000;

// Routes the pins, gates the clock and opens the module at baud (8N1). Unknown handles are
// ignored.
void uart_init(UARTn_e uratn, uint32 baud);
// The divisor uart_init programs for baud at the current bus clock (13 bits, clamped).
uint16 uart_sbr(uint32 baud);

void uart_putchar(UARTn_e uratn, char ch);
void uart_putbuff(UARTn_e uratn, const uint8* buff, uint32 len);
void uart_putstr(UARTn_e uratn, const uint8* str);

// Waits for one byte.
void uart_getchar(UARTn_e uratn, char* ch);
// 1 and the byte if one has arrived, else 0 and a 0 byte.
char uart_querychar(UARTn_e uratn, char* ch);
// 1 if a byte has arrived; reads nothing.
char uart_query(UARTn_e uratn);
// Receives a zero-terminated string of at most max_len characters (str holds max_len + 1).
uint32 uart_querystr(UARTn_e uratn, char* str, uint32 max_len);
// Receives up to max_len raw bytes; stops after UART_RX_TIMEOUT_POLLS empty polls in all.
uint32 uart_querybuff(UARTn_e uratn, char* buff, uint32 max_len);

void uart_rx_irq_en(UARTn_e uratn);
void uart_tx_irq_en(UARTn_e uratn);
void uart_txc_irq_en(UARTn_e uratn);
void uart_rx_irq_dis(UARTn_e uratn);
void uart_tx_irq_dis(UARTn_e uratn);
void uart_txc_irq_dis(UARTn_e uratn);

// Handler template for UART0: reads the status twice and does nothing more.
void uart0_test_handler();
