#include "PC_Assistant.h"

#include "KEA_uart.h"

namespace {

// Blocks until the last byte is in the transmitter.
void send_frame(uint8 cmd, const void* addr, uint32 size) {
  // For command 0x01 the head is 01 FE and the tail FE 01.
  const uint8 inverse = static_cast<uint8>(0xFF - cmd);
  const uint8 cmdf[2] = {cmd, inverse};
  const uint8 cmdr[2] = {inverse, cmd};
  uart_putbuff(UART0, cmdf, sizeof cmdf);
  uart_putbuff(UART0, static_cast<const uint8*>(addr), size);
  uart_putbuff(UART0, cmdr, sizeof cmdr);
}

}  // namespace

void zelt_sendimg(void* imgaddr, uint32_t imgsize) { send_frame(kPcFrameImage, imgaddr, imgsize); }

void zelt_sendccd(void* ccdaddr, uint32_t ccdsize) { send_frame(kPcFrameCcd, ccdaddr, ccdsize); }

void zelt_sendware(void* wareaddr, uint32_t waresize) {
  send_frame(kPcFrameVariables, wareaddr, waresize);
}
