// Frames for the PC assistant program on UART0: a start marker naming the kind of data, the raw
// bytes in memory order, and the start marker mirrored. No length, escaping or checksum: a
// payload may hold marker bytes itself.
#pragma once

#include <cstdint>

// Image data: 0x01 0xFE, payload, 0xFE 0x01.
void zelt_sendimg(void* imgaddr, uint32_t imgsize);
// Line-sensor (CCD) data: 0x02 0xFD, payload, 0xFD 0x02.
void zelt_sendccd(void* ccdaddr, uint32_t ccdsize);
// Variable data: 0x03 0xFC, payload, 0xFC 0x03.
void zelt_sendware(void* wareaddr, uint32_t waresize);
