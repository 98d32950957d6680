// Single-precision soft-float helpers of the ARM run-time ABI for the Cortex-M0+ (ARMv6-M,
// Thumb-1, no FPU): __aeabi_fadd, __aeabi_fsub, __aeabi_frsub, __aeabi_fmul, __aeabi_fdiv, the
// compares __aeabi_fcmpeq/lt/le/ge/gt and the conversions __aeabi_i2f, __aeabi_d2f, __aeabi_f2d.
// Defined in the image's own objects, they take the place of the toolchain library's members.
//
// Every result is the IEEE 754 binary32 result rounded to nearest, ties to even: normal and
// subnormal operands and results, overflow to infinity, underflow to subnormals and to zero,
// signed zeros and infinities. A NaN operand gives a NaN operand made quiet; an invalid
// operation (inf - inf, 0 * inf, 0 / 0, inf / inf) gives the default NaN 0xFFC00000.
//
// Each routine takes its operand bits in r0 and r1 (a double: r1 high, r0 low) and returns its
// result in r0 (r1:r0 for a double); it uses r0-r3 and r12 and saves the r4 and r5 it borrows on
// the stack: reentrant and interrupt safe.
//
// Every finished magnitude goes to the pack macro as a 32-bit significand M with its leading one
// in bit 31, its biased exponent less one (a signed word: out of range on either side is handled
// there) and the sign. M[31:8] are the result's 24 significand bits, M[7] the round bit, M[6:0]
// and the lost bits (nonzero when bits below M were lost) the sticky bits.

        .syntax unified
        .cpu cortex-m0plus
        .thumb

// A section per group of routines that share code, so that an image links only those it calls.
        .section .text.soft_float.muldiv, "ax", %progbits

// ---------------------------------------------------------------------------------------------
// pack m, e, s, x: rounds and packs, returning the float in r0 to the caller. m = M (bit 31
// set), e = the biased exponent less 1 (what the exponent field gets before M's leading one
// adds 1), s = the sign (bit 31 only), x = the lost bits (nonzero: some were). Uses m, e, s and
// r12; the routine has restored r4 and r5 before.
        .macro  pack m, e, s, x
        cmp     \e, #254
        bhs     8f                      // e <= 0 or e >= 255
7:      lsls    \e, \e, #23
        orrs    \e, \s                  // sign | (e - 1) << 23
        lsrs    \s, \m, #8              // the significand; its leading one adds 1 to e - 1
        adds    \e, \e, \s
        lsls    \m, \m, #25             // C: the round bit; m: the bits below it
        bcc     6f
        adds    \e, \e, #1              // up: a carry runs on into the exponent, to infinity
        orrs    \m, \x
        bne     6f
        movs    \s, #1                  // exactly halfway: back to the even neighbour
        bics    \e, \s
6:      movs    r0, \e
        bx      lr
8:      bge     9f                      // e - 1 >= 254 as a signed word: overflow
        // e <= 0: the result is subnormal or zero. M goes right by 1 - e, its lost bits to x,
        // and rounds with the exponent field 0.
        negs    \e, \e                  // 1 - e
        cmp     \e, #25
        bhi     5f                      // the leading one lies below the round bit: zero
        mov     r12, \s
        movs    \s, \m
        lsrs    \m, \m, \e
        subs    \e, \e, #32
        negs    \e, \e                  // 32 - (1 - e)
        lsls    \s, \s, \e              // the bits shifted out
        orrs    \x, \s
        mov     \s, r12
        movs    \e, #0
        b       7b
5:      movs    r0, \s
        bx      lr
9:      ldr     \e, =0x7F800000
        orrs    \e, \s
        movs    r0, \e
        bx      lr
        .endm

// Unpacks the bits of a finite nonzero operand in register m into its significand with the
// leading one in bit 23 (m) and its exponent (e, below 1 for a subnormal). Uses r4.
        .macro  unpack m, e
        lsls    \e, \m, #1
        lsrs    \e, \e, #24
        lsls    \m, \m, #9
        lsrs    \m, \m, #9
        cmp     \e, #0
        bne     1f
        movs    \e, #1
2:      lsls    \m, \m, #1              // a subnormal: normalise
        subs    \e, \e, #1
        lsrs    r4, \m, #23
        beq     2b
        b       3f
1:      movs    r4, #1
        lsls    r4, r4, #23
        orrs    \m, r4
3:
        .endm

// r12 = the sign of the product or quotient of r0 and r1.
        .macro  sign_of_xor
        movs    r4, r0
        eors    r4, r1
        lsrs    r4, r4, #31
        lsls    r4, r4, #31
        mov     r12, r4
        .endm

// ---------------------------------------------------------------------------------------------
// __aeabi_fmul: r0 = r0 * r1.
        .balign 4
        .global __aeabi_fmul
        .thumb_func
        .type __aeabi_fmul, %function
__aeabi_fmul:
        push    {r4, r5}
        sign_of_xor
        lsls    r2, r0, #1
        lsrs    r2, r2, #24
        subs    r2, r2, #1              // ea - 1: 0..253 for a normal number
        cmp     r2, #254
        bhs     .Lmul_special
        lsls    r3, r1, #1
        lsrs    r3, r3, #24
        subs    r3, r3, #1
        cmp     r3, #254
        bhs     .Lmul_special
        adds    r2, r2, r3
        subs    r2, r2, #125            // e - 1 = ea + eb - 127 for a product in [2, 4)
        // The significands A and B (24 bits with the leading one) as Ah:Al and Bh:Bl, 16 + 8
        // bits: Ah is the operand's bits 23..8 with bit 23 (the exponent's last) made the one.
        movs    r4, #128
        lsls    r4, r4, #8
        lsls    r3, r0, #8
        lsrs    r3, r3, #16
        orrs    r3, r4                  // Ah
        uxtb    r0, r0                  // Al
        lsls    r5, r1, #8
        lsrs    r5, r5, #16
        orrs    r4, r5                  // Bh
        uxtb    r1, r1                  // Bl
.Lmul_product:
        // P = A * B (48 bits) = AhBh << 16 + (AhBl + AlBh) << 8 + AlBl.
        movs    r5, r3
        muls    r5, r4, r5              // AhBh
        muls    r3, r1, r3              // AhBl
        muls    r4, r0, r4              // AlBh
        muls    r0, r1, r0              // AlBl
        adds    r3, r3, r4              // X = AhBl + AlBh < 2^25
        lsls    r4, r3, #24
        lsrs    r3, r3, #8
        adds    r5, r5, r3              // AhBh + X >> 8
        lsrs    r4, r4, #16             // (X & 0xFF) << 8
        adds    r4, r4, r0              // + AlBl < 2^17
        lsrs    r3, r4, #16
        adds    r5, r5, r3              // P >> 16, its leading one in bit 31 or 30
        lsls    r3, r4, #16             // P's low 16 bits: sticky
        movs    r0, r5
        bmi     1f
        lsls    r0, r0, #1
        subs    r2, r2, #1
1:      mov     r1, r12
        pop     {r4, r5}
        pack    r0, r2, r1, r3

.Lmul_special:
        // Some operand is zero, subnormal, infinite or NaN.
        lsls    r2, r0, #1
        lsls    r3, r1, #1
        ldr     r4, =0xFF000000
        cmp     r2, r4
        bhi     .Lnan_a
        cmp     r3, r4
        bhi     .Lnan_b
        beq     .Lmul_inf_b
        cmp     r2, r4
        beq     .Lmul_inf_a
        cmp     r2, #0
        beq     .Lret_zero
        cmp     r3, #0
        beq     .Lret_zero
        unpack  r0, r2
        unpack  r1, r3
        adds    r2, r2, r3
        subs    r2, r2, #127
        lsrs    r3, r0, #8              // Ah
        lsrs    r4, r1, #8              // Bh
        uxtb    r0, r0                  // Al
        uxtb    r1, r1                  // Bl
        b       .Lmul_product
.Lmul_inf_a:                            // inf * finite
        cmp     r3, #0
        beq     .Linvalid
        b       .Lret_inf
.Lmul_inf_b:                            // anything but NaN * inf
        cmp     r2, #0
        beq     .Linvalid
        b       .Lret_inf
        .size __aeabi_fmul, . - __aeabi_fmul

// ---------------------------------------------------------------------------------------------
// Exits shared by fmul and fdiv (r4, r5 pushed, the result's sign in r12).
.Lret_inf:
        ldr     r0, =0x7F800000
        mov     r1, r12
        orrs    r0, r1
        pop     {r4, r5}
        bx      lr
.Lret_zero:
        mov     r0, r12
        pop     {r4, r5}
        bx      lr
.Lnan_b:
        movs    r0, r1
.Lnan_a:
        ldr     r1, =0x00400000
        orrs    r0, r1
        pop     {r4, r5}
        bx      lr
.Linvalid:
        ldr     r0, =0xFFC00000
        pop     {r4, r5}
        bx      lr
        .ltorg

// The special operands of fdiv (r4, r5 pushed, the sign in r12): zeros, subnormals,
// infinities, NaNs.
.Ldiv_special:
        lsls    r2, r0, #1
        lsls    r3, r1, #1
        ldr     r4, =0xFF000000
        cmp     r2, r4
        bhi     .Lnan_a
        cmp     r3, r4
        bhi     .Lnan_b
        beq     .Ldiv_by_inf
        cmp     r2, r4
        beq     .Lret_inf               // inf / finite
        cmp     r3, #0
        beq     .Ldiv_by_zero
        cmp     r2, #0
        beq     .Lret_zero
        unpack  r0, r2
        unpack  r1, r3
        subs    r2, r2, r3
        adds    r2, r2, #126
        b       .Ldiv_core
.Ldiv_by_inf:                           // x / inf: zero, inf / inf invalid
        cmp     r2, r4
        beq     .Linvalid
        b       .Lret_zero
.Ldiv_by_zero:                          // x / 0: inf, 0 / 0 invalid
        cmp     r2, #0
        beq     .Linvalid
        b       .Lret_inf

// ---------------------------------------------------------------------------------------------
// __aeabi_fdiv: r0 = r0 / r1. The 25 quotient bits (24 and the round bit) come from a
// reciprocal estimate in two digits, each set right by its exact remainder; the last
// remainder's being nonzero is the sticky bit.
        .balign 4
        .global __aeabi_fdiv
        .thumb_func
        .type __aeabi_fdiv, %function
__aeabi_fdiv:
        push    {r4, r5}
        sign_of_xor
        lsls    r2, r0, #1
        lsrs    r2, r2, #24
        subs    r2, r2, #1
        cmp     r2, #254
        bhs     .Ldiv_special
        lsls    r3, r1, #1
        lsrs    r3, r3, #24
        subs    r3, r3, #1
        cmp     r3, #254
        bhs     .Ldiv_special
        subs    r2, r2, r3
        adds    r2, r2, #126            // e - 1 = ea - eb + 126 for a quotient in [1, 2)
        movs    r4, #1
        lsls    r4, r4, #23
        lsls    r0, r0, #9
        lsrs    r0, r0, #9
        orrs    r0, r4
        lsls    r1, r1, #9
        lsrs    r1, r1, #9
        orrs    r1, r4
.Ldiv_core:
        cmp     r0, r1
        bhs     1f
        lsls    r0, r0, #1              // A < B: the quotient is 2A / B, one binade down
        subs    r2, r2, #1
1:      // y = 2^39 / B to about 16 bits: the table's estimate and a Newton-Raphson step,
        // y1 = y0 + y0 (2^31 - P) / 2^31 with P = (B >> 8) y0.
        lsrs    r3, r1, #16
        subs    r3, #128
        lsls    r3, r3, #1
        adr     r4, .Ldiv_recip
        ldrh    r4, [r4, r3]            // y0
        lsrs    r3, r1, #8
        muls    r3, r4, r3              // P, about 2^31
        lsls    r3, r3, #1              // 2P - 2^32: the error, signed, within 2^24
        asrs    r3, r3, #9
        muls    r3, r4, r3
        asrs    r3, r3, #23
        subs    r4, r4, r3              // y
        // Q = A 2^24 / B in two digits of 13 and 12 bits. Each digit's estimate is within a
        // few units of the true one; the exact remainder (its low 32 bits, and it is small)
        // moves the digit until 0 <= remainder < B.
        lsrs    r3, r0, #9
        muls    r3, r4, r3
        lsrs    r3, r3, #18             // q1 ~ A 2^12 / B
        lsls    r0, r0, #12
        movs    r5, r3
        muls    r5, r1, r5
        subs    r0, r0, r5              // R1 = A 2^12 - q1 B
        bmi     .Ldiv_q1_down
        cmp     r0, r1
        bhs     .Ldiv_q1_up
.Ldiv_q2:
        lsrs    r5, r0, #8
        muls    r5, r4, r5
        lsrs    r5, r5, #19             // q2 ~ R1 2^12 / B
        lsls    r0, r0, #12
        movs    r4, r5
        muls    r4, r1, r4
        subs    r0, r0, r4              // R2 = R1 2^12 - q2 B
        bmi     .Ldiv_q2_down
        cmp     r0, r1
        bhs     .Ldiv_q2_up
.Ldiv_pack:
        lsls    r3, r3, #19
        lsls    r5, r5, #7
        adds    r3, r3, r5              // M: the 25 quotient bits up to bit 31
        mov     r1, r12
        pop     {r4, r5}
        pack    r3, r2, r1, r0          // the remainder: sticky
.Ldiv_q1_down:
        subs    r3, r3, #1
        adds    r0, r0, r1
        bmi     .Ldiv_q1_down
        b       .Ldiv_q2
.Ldiv_q1_up:
        adds    r3, r3, #1
        subs    r0, r0, r1
        cmp     r0, r1
        bhs     .Ldiv_q1_up
        b       .Ldiv_q2
.Ldiv_q2_down:
        subs    r5, r5, #1
        adds    r0, r0, r1
        bmi     .Ldiv_q2_down
        b       .Ldiv_pack
.Ldiv_q2_up:
        adds    r5, r5, #1
        subs    r0, r0, r1
        cmp     r0, r1
        bhs     .Ldiv_q2_up
        b       .Ldiv_pack
        .ltorg
        .balign 4
// 2^23 / (128 + j + 1/2): 2^16 over the middle of the j-th of 128 slices of [1, 2).
.Ldiv_recip:
        .hword  65281, 64777, 64281, 63792, 63310, 62836, 62369, 61909
        .hword  61455, 61008, 60568, 60133, 59705, 59283, 58867, 58457
        .hword  58053, 57654, 57260, 56872, 56489, 56111, 55738, 55370
        .hword  55007, 54649, 54295, 53946, 53601, 53261, 52925, 52593
        .hword  52265, 51942, 51622, 51306, 50995, 50686, 50382, 50081
        .hword  49784, 49490, 49200, 48913, 48630, 48349, 48072, 47798
        .hword  47528, 47260, 46995, 46733, 46474, 46218, 45965, 45714
        .hword  45467, 45222, 44979, 44739, 44502, 44267, 44035, 43805
        .hword  43577, 43352, 43129, 42908, 42690, 42474, 42260, 42048
        .hword  41838, 41631, 41425, 41222, 41020, 40820, 40623, 40427
        .hword  40233, 40041, 39851, 39662, 39476, 39291, 39108, 38926
        .hword  38746, 38568, 38392, 38217, 38044, 37872, 37702, 37533
        .hword  37366, 37200, 37036, 36873, 36712, 36552, 36393, 36236
        .hword  36080, 35926, 35772, 35620, 35470, 35320, 35172, 35026
        .hword  34880, 34735, 34592, 34450, 34309, 34169, 34031, 33893
        .hword  33757, 33622, 33487, 33354, 33222, 33091, 32961, 32832
        .size __aeabi_fdiv, . - __aeabi_fdiv

// ---------------------------------------------------------------------------------------------
        .section .text.soft_float.add, "ax", %progbits
// __aeabi_frsub: r0 = r1 - r0; __aeabi_fsub: r0 = r0 - r1; __aeabi_fadd: r0 = r0 + r1.
        .balign 4
        .global __aeabi_frsub
        .thumb_func
        .type __aeabi_frsub, %function
__aeabi_frsub:
        movs    r2, #1
        lsls    r2, r2, #31
        eors    r0, r2
        b       __aeabi_fadd
        .size __aeabi_frsub, . - __aeabi_frsub

        .global __aeabi_fsub
        .thumb_func
        .type __aeabi_fsub, %function
__aeabi_fsub:
        movs    r2, #1
        lsls    r2, r2, #31
        eors    r1, r2
        .size __aeabi_fsub, . - __aeabi_fsub
        // falls through

        .global __aeabi_fadd
        .thumb_func
        .type __aeabi_fadd, %function
__aeabi_fadd:
        push    {r4, r5}
        lsls    r2, r0, #1
        lsls    r3, r1, #1
        cmp     r2, r3
        bhs     1f
        movs    r4, r0                  // the larger magnitude goes first
        movs    r0, r1
        movs    r1, r4
        movs    r4, r2
        movs    r2, r3
        movs    r3, r4
1:      lsrs    r2, r2, #24             // ea
        lsrs    r3, r3, #24             // eb <= ea
        cmp     r2, #255
        beq     .Ladd_special
        cmp     r3, #0
        beq     .Ladd_small_b
        // Both normal. Significands with the leading one in bit 30 for a sum (bit 31 takes
        // its carry), in bit 31 for a difference; b's goes right by d = ea - eb, and when that
        // loses bits it gets bit 0 set: ma has 7 or 8 zero bits below its last and the round
        // bit stays above bit 1, so the result rounds as the exact one does. The bits a
        // rotation brings round to the top are those that the shift loses (any d: a rotation
        // by 32 or more is never the shifted value, which is then 0).
        subs    r3, r2, r3              // d
        movs    r4, #1
        lsls    r4, r4, #31
        lsls    r5, r1, #8
        orrs    r5, r4                  // mb, its leading one in bit 31 for a difference
        eors    r1, r0
        bmi     .Ladd_subtract          // the signs differ
        lsrs    r5, r5, #1              // and in bit 30 for a sum
        lsls    r1, r0, #8
        orrs    r1, r4
        lsrs    r1, r1, #1              // ma
        ands    r0, r4                  // the result's sign is a's
        movs    r4, r5
        rors    r4, r4, r3
        lsrs    r5, r5, r3
        cmp     r4, r5
        beq     2f
        movs    r4, #1
        orrs    r5, r4
2:      adds    r1, r1, r5              // M: the leading one in bit 31 (e - 1 = ea) or 30
        bmi     .Ladd_pack
        lsls    r1, r1, #1
        subs    r2, r2, #1
.Ladd_pack:                             // r1 = M, r2 = e - 1, r0 = sign; r4, r5 pushed
        movs    r3, #0                  // the lost bits are in M's bit 0
        pop     {r4, r5}
        pack    r1, r2, r0, r3

.Ladd_special:
        // a is infinite or NaN (b no larger).
        lsls    r4, r0, #9
        bne     1f                      // NaN
        cmp     r3, #255
        bne     .Ladd_ret_a             // inf + finite
        cmp     r0, r1
        beq     .Ladd_ret_a             // inf + inf of the same sign
        ldr     r0, =0xFFC00000         // inf - inf
        pop     {r4, r5}
        bx      lr
1:      ldr     r1, =0x00400000
        orrs    r0, r1
        pop     {r4, r5}
        bx      lr
.Ladd_small_b:
        // b is zero or subnormal (and a anything finite of at least its magnitude).
        lsls    r4, r1, #1
        beq     1f
        b       .Ladd_sub_b
1:      lsls    r4, r0, #1
        bne     .Ladd_ret_a             // a + 0 = a
        ands    r0, r1                  // 0 + 0: -0 only when both are
.Ladd_ret_a:
        pop     {r4, r5}
        bx      lr

.Ladd_subtract:
        subs    r2, r2, #1              // e - 1 for M with its leading one in bit 31
        lsls    r1, r0, #8
        orrs    r1, r4                  // ma, from bit 31: a difference has no carry
        ands    r0, r4
        movs    r4, r5
        rors    r4, r4, r3
        lsrs    r5, r5, r3
        cmp     r4, r5
        beq     2f
        movs    r4, #1
        orrs    r5, r4
2:      subs    r1, r1, r5
        beq     .Ladd_zero              // x - x = +0
        bmi     .Ladd_pack              // no cancellation
.Ladd_normalize:
        // M = r1, nonzero, bit 31 clear: its leading one up to bit 31, e down as it goes.
        lsrs    r4, r1, #16
        bne     1f
        lsls    r1, r1, #16
        subs    r2, r2, #16
1:      lsrs    r4, r1, #24
        bne     1f
        lsls    r1, r1, #8
        subs    r2, r2, #8
1:      lsrs    r4, r1, #28
        bne     1f
        lsls    r1, r1, #4
        subs    r2, r2, #4
1:      lsrs    r4, r1, #30
        bne     1f
        lsls    r1, r1, #2
        subs    r2, r2, #2
1:      lsrs    r4, r1, #31
        bne     .Ladd_pack
        lsls    r1, r1, #1
        subs    r2, r2, #1
        b       .Ladd_pack

.Ladd_zero:
        movs    r0, #0
        pop     {r4, r5}
        bx      lr

.Ladd_sub_b:
        // b subnormal: its significand has no leading one and the exponent 1; a's too when a
        // is subnormal. Significands from bit 30 (or lower) down to bit 7, as above.
        movs    r4, #1
        lsls    r4, r4, #31
        lsls    r5, r1, #9
        lsrs    r5, r5, #2              // mb: bits 29..7
        eors    r1, r0
        mov     r12, r1                 // bit 31: the signs differ
        movs    r3, #1
        cmp     r2, #0
        bne     1f
        lsls    r1, r0, #9
        lsrs    r1, r1, #2
        movs    r2, #1
        b       2f
1:      lsls    r1, r0, #8
        orrs    r1, r4
        lsrs    r1, r1, #1
2:      ands    r0, r4
        subs    r3, r2, r3              // d; e - 1 = ea for M with its leading one in bit 31
        movs    r4, r5
        rors    r4, r4, r3
        lsrs    r5, r5, r3
        cmp     r4, r5
        beq     1f
        movs    r4, #1
        orrs    r5, r4
1:      mov     r4, r12
        cmp     r4, #0
        bmi     2f
        adds    r1, r1, r5              // a sum: bit 31 at most
        bpl     3f
        b       .Ladd_pack
2:      subs    r1, r1, r5
        beq     .Ladd_zero
3:      subs    r2, r2, #1
        lsls    r1, r1, #1
        bpl     4f
        b       .Ladd_pack
4:      b       .Ladd_normalize

        .size __aeabi_fadd, . - __aeabi_fadd

        .ltorg

// ---------------------------------------------------------------------------------------------
        .section .text.soft_float.cmp, "ax", %progbits
// __aeabi_fcmpeq, _fcmplt, _fcmple, _fcmpge, _fcmpgt: r0 = 1 when r0 == / < / <= / >= / > r1,
// else 0 (a NaN operand: 0 for all of them). The operands become signed keys in their order,
// sign and magnitude turned two's complement (both zeros key 0), and compare as words.
        .macro  fcmp_keys
        movs    r3, #0xFF
        lsls    r3, r3, #24             // 0xFF000000: magnitudes above it, shifted, are NaNs
        lsls    r2, r0, #1
        cmp     r2, r3
        bhi     9f
        asrs    r0, r0, #31
        lsrs    r2, r2, #1
        eors    r2, r0
        subs    r2, r2, r0              // a's key
        lsls    r0, r1, #1
        cmp     r0, r3
        bhi     9f
        asrs    r1, r1, #31
        lsrs    r0, r0, #1
        eors    r0, r1
        subs    r0, r0, r1              // b's key
        cmp     r2, r0
        .endm

        .macro  fcmp_entry name, cond
        .balign 4
        .global \name
        .thumb_func
        .type \name, %function
\name:
        fcmp_keys
        b\cond  8f
9:      movs    r0, #0
        bx      lr
8:      movs    r0, #1
        bx      lr
        .size \name, . - \name
        .endm

        fcmp_entry __aeabi_fcmpeq, eq
        fcmp_entry __aeabi_fcmplt, lt
        fcmp_entry __aeabi_fcmple, le
        fcmp_entry __aeabi_fcmpge, ge
        fcmp_entry __aeabi_fcmpgt, gt

// ---------------------------------------------------------------------------------------------
        .section .text.soft_float.i2f, "ax", %progbits
// __aeabi_i2f: r0 = the int in r0 as a float, rounded to nearest even beyond 2^24.
        .balign 4
        .global __aeabi_i2f
        .thumb_func
        .type __aeabi_i2f, %function
__aeabi_i2f:
        asrs    r1, r0, #31
        eors    r0, r1
        subs    r0, r0, r1              // the magnitude (INT_MIN: 2^31)
        bne     1f
        bx      lr                      // 0: +0
1:      lsls    r1, r1, #31             // the sign
        movs    r2, #157                // e - 1 for the leading one in bit 31
        lsrs    r3, r0, #16
        bne     1f
        lsls    r0, r0, #16
        subs    r2, r2, #16
1:      lsrs    r3, r0, #24
        bne     1f
        lsls    r0, r0, #8
        subs    r2, r2, #8
1:      lsrs    r3, r0, #28
        bne     1f
        lsls    r0, r0, #4
        subs    r2, r2, #4
1:      lsrs    r3, r0, #30
        bne     1f
        lsls    r0, r0, #2
        subs    r2, r2, #2
1:      lsrs    r3, r0, #31
        bne     1f
        lsls    r0, r0, #1
        subs    r2, r2, #1
1:      movs    r3, #0
        pack    r0, r2, r1, r3
        .size __aeabi_i2f, . - __aeabi_i2f
        .ltorg

// ---------------------------------------------------------------------------------------------
        .section .text.soft_float.d2f, "ax", %progbits
// __aeabi_d2f: r0 = the double in r1:r0 (high word r1) rounded to a float. Doubles below
// float's range (the subnormal doubles among them) round to zero or the smallest subnormals,
// those above it to infinity; a NaN gives a quiet NaN of its sign.
        .balign 4
        .global __aeabi_d2f
        .thumb_func
        .type __aeabi_d2f, %function
__aeabi_d2f:
        lsls    r2, r1, #1
        lsrs    r2, r2, #21             // the double's exponent
        beq     .Ld2f_zero
        adds    r3, r2, #1
        lsrs    r3, r3, #11
        bne     .Ld2f_special           // 0x7FF: infinite or NaN
        lsls    r3, r1, #11             // the high word's 20 fraction bits to bits 30..11
        lsrs    r1, r1, #31
        lsls    r1, r1, #31             // the sign
        mov     r12, r1
        lsrs    r1, r0, #21
        orrs    r3, r1                  // the low word's top 11 bits below them
        movs    r1, #1
        lsls    r1, r1, #31
        orrs    r3, r1                  // M: the leading one in bit 31
        lsls    r0, r0, #11             // the low word's other 21 bits: sticky
        movs    r1, #224
        lsls    r1, r1, #2
        subs    r2, r2, r1
        subs    r2, r2, #1              // e - 1 = exponent - 1023 + 127 - 1
        mov     r1, r12
        pack    r3, r2, r1, r0
.Ld2f_zero:                             // zero or subnormal: a signed zero
        lsrs    r0, r1, #31
        lsls    r0, r0, #31
        bx      lr
.Ld2f_special:
        lsls    r2, r1, #12
        orrs    r2, r0                  // the fraction: nonzero for a NaN
        lsrs    r1, r1, #31
        lsls    r1, r1, #31
        ldr     r0, =0x7F800000
        orrs    r0, r1
        cmp     r2, #0
        beq     1f
        ldr     r2, =0x00400000
        orrs    r0, r2
1:      bx      lr
        .size __aeabi_d2f, . - __aeabi_d2f
        .ltorg

// ---------------------------------------------------------------------------------------------
        .section .text.soft_float.f2d, "ax", %progbits
// __aeabi_f2d: r1:r0 (high word r1) = the float in r0 as a double, exactly; a NaN stays a NaN
// of its sign and payload, made quiet.
        .balign 4
        .global __aeabi_f2d
        .thumb_func
        .type __aeabi_f2d, %function
__aeabi_f2d:
        lsls    r2, r0, #1
        lsrs    r3, r2, #24             // the float's exponent
        beq     .Lf2d_small
        cmp     r3, #255
        beq     .Lf2d_special
        lsrs    r1, r2, #4              // exponent and fraction where the double has them
        movs    r3, #0x38
        lsls    r3, r3, #24
        adds    r1, r1, r3              // the exponent's bias: + (1023 - 127) << 20
.Lf2d_sign:
        lsrs    r2, r0, #31
        lsls    r2, r2, #31
        orrs    r1, r2
        lsls    r0, r0, #29             // the fraction's last 3 bits
        bx      lr
.Lf2d_small:                            // zero or subnormal
        lsrs    r1, r0, #31
        lsls    r1, r1, #31
        lsls    r2, r0, #9
        bne     1f
        movs    r0, #0                  // a signed zero
        bx      lr
1:      lsrs    r2, r2, #9              // the fraction f: the value is f 2^-149
        movs    r3, #0xE0
        lsls    r3, r3, #2
        adds    r3, r3, #1              // 897: the double's exponent for bit 23 less the shift
2:      lsls    r2, r2, #1
        subs    r3, r3, #1
        lsrs    r0, r2, #23
        beq     2b
        lsls    r0, r2, #29
        lsls    r2, r2, #9
        lsrs    r2, r2, #12
        lsls    r3, r3, #20
        orrs    r1, r3
        orrs    r1, r2
        bx      lr
.Lf2d_special:                          // infinite or NaN: exponent 0x7FF
        lsrs    r1, r2, #4
        movs    r3, #0x7F
        lsls    r3, r3, #24
        orrs    r1, r3
        lsls    r3, r0, #9
        beq     .Lf2d_sign
        movs    r3, #1
        lsls    r3, r3, #19
        orrs    r1, r3                  // quiet
        b       .Lf2d_sign
        .size __aeabi_f2d, . - __aeabi_f2d
