// Frames for the PC assistant program on UART0: a start marker naming the kind of data, the raw
// bytes in memory order, and the start marker mirrored. No length, escaping or checksum: a
// payload may hold marker bytes itself.
#pragma once

#include <cstdint>

// The frames' command bytes: the start marker is the command and 0xFF minus it.
inline constexpr uint8_t kPcFrameImage = 0x01;
inline constexpr uint8_t kPcFrameCcd = 0x02;
inline constexpr uint8_t kPcFrameVariables = 0x03;

// Image data: 0x01 0xFE, payload, 0xFE 0x01.
void zelt_sendimg(void* imgaddr, uint32_t imgsize);
// Line-sensor (CCD) data: 0x02 0xFD, payload, 0xFD 0x02.
void zelt_sendccd(void* ccdaddr, uint32_t ccdsize);
// Variable data: 0x03 0xFC, payload, 0xFC 0x03.
void zelt_sendware(void* wareaddr, uint32_t waresize);
