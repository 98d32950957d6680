// Double-precision soft-float helpers of the ARM run-time ABI for the Cortex-M0+ (ARMv6-M,
// Thumb-1, no FPU): __aeabi_dmul, __aeabi_ddiv, __aeabi_dadd, __aeabi_dsub and __aeabi_drsub.
// Defined in the image's own objects, they take the place of the toolchain library's members;
// one section, as they share the rounding and packing.
//
// Every result is the IEEE 754 binary64 result rounded to nearest, ties to even: normal and
// subnormal operands and results, overflow to infinity, underflow to subnormals and to zero,
// signed zeros and infinities. A NaN operand gives that NaN made quiet; an invalid operation
// (0 * inf, 0 / 0, inf / inf, inf - inf) gives the default NaN 0xFFF80000 00000000.
//
// The operands come in r1:r0 and r3:r2 (high words r1 and r3), the result goes out in r1:r0.
// Each routine uses r0-r3, r12 and lr and saves the r4-r7 it borrows on the stack, along with
// lr, whose return address it pops into pc: reentrant and interrupt safe.
//
// A finished magnitude goes to the packing as a 64-bit significand M = mh:ml with its leading
// one in bit 63, its biased exponent less one (a signed word: out of range on either side is
// handled there), the sign and the lost bits (nonzero when bits below M were lost), in the same
// way as the single-precision helpers: M[63:11] are the result's 53 significand bits, M[10] the
// round bit, M[9:0] and the lost bits the sticky bits.

        .syntax unified
        .cpu cortex-m0plus
        .thumb

        .section .text.soft_double, "ax", %progbits

// hi:x = x * y, unsigned 32 x 32 -> 64 bits, from four 16 x 16 bit products. y, t1 and t2 are
// clobbered.
        .macro  umul32 x, y, hi, t1, t2
        lsrs    \t1, \x, #16
        uxth    \x, \x
        lsrs    \t2, \y, #16
        uxth    \y, \y
        movs    \hi, \t1
        muls    \hi, \t2, \hi           // xh yh
        muls    \t1, \y, \t1            // xh yl
        muls    \t2, \x, \t2            // xl yh
        muls    \x, \y, \x              // xl yl
        adds    \t1, \t1, \t2           // the middle sum; C: its bit 32
        bcc     1f
        movs    \t2, #1
        lsls    \t2, \t2, #16
        adds    \hi, \hi, \t2
1:      lsls    \t2, \t1, #16
        lsrs    \t1, \t1, #16
        adds    \x, \x, \t2
        adcs    \hi, \t1
        .endm

// The finite nonzero operand hi:lo as its significand, the leading one in bit 20 of hi, and its
// exponent e (below 1 for a subnormal, which is normalised). Uses t.
        .macro  dunpack hi, lo, e, t
        lsls    \e, \hi, #1
        lsrs    \e, \e, #21
        lsls    \hi, \hi, #12
        lsrs    \hi, \hi, #12
        cmp     \e, #0
        beq     2f
        movs    \t, #1
        lsls    \t, \t, #20
        orrs    \hi, \t
        b       3f
2:      movs    \e, #1                  // a subnormal: the fraction goes up to bit 52
        cmp     \hi, #0
        bne     4f
        lsrs    \hi, \lo, #12           // nothing in the high word: 20 places at once
        lsls    \lo, \lo, #20
        subs    \e, \e, #20
4:      lsrs    \t, \hi, #20
        bne     3f
        lsls    \hi, \hi, #1
        lsrs    \t, \lo, #31
        orrs    \hi, \t
        lsls    \lo, \lo, #1
        subs    \e, \e, #1
        b       4b
3:
        .endm

// ---------------------------------------------------------------------------------------------
// __aeabi_dmul: r1:r0 = r1:r0 * r3:r2. The significands' product takes one of three paths by
// their size: both with 24 bits at most (a float's: the low 29 fraction bits zero), four 16 x 8
// bit products; one of them, two 32 x 32 bit products; neither, four.
        .balign 4
        .global __aeabi_dmul
        .thumb_func
        .type __aeabi_dmul, %function
__aeabi_dmul:
        push    {r4, r5, r6, r7, lr}
        movs    r4, r1
        eors    r4, r3
        lsrs    r4, r4, #31
        lsls    r4, r4, #31
        mov     r12, r4                 // the sign
        lsls    r4, r1, #1
        lsrs    r4, r4, #21             // ea
        beq     .Ldmul_to_special
        adds    r6, r4, #1
        lsrs    r6, r6, #11
        bne     .Ldmul_to_special       // 0x7FF: infinite or NaN
        lsls    r5, r3, #1
        lsrs    r5, r5, #21             // eb
        beq     .Ldmul_to_special
        adds    r6, r5, #1
        lsrs    r6, r6, #11
        bne     .Ldmul_to_special
        adds    r4, r4, r5
        ldr     r6, =1023
        subs    r4, r4, r6              // e - 1 = ea + eb - 1023 for a product in [2, 4)
        movs    r6, #1
        lsls    r6, r6, #20
        lsls    r1, r1, #12
        lsrs    r1, r1, #12
        orrs    r1, r6                  // Ah: 21 bits with the leading one
        lsls    r3, r3, #12
        lsrs    r3, r3, #12
        orrs    r3, r6                  // Bh
.Ldmul_product:
        // Significands Ah:Al and Bh:Bl (leading ones in bit 20 of Ah and Bh), r4 = e - 1 for a
        // product in [2, 4), r12 = the sign.
        movs    r5, r0
        orrs    r5, r2
        lsls    r5, r5, #3
        bne     .Ldmul_full
        // Both significands have 24 bits at most (a float's): A and B with the leading one in
        // bit 23, as 16 + 8 bit halves; P = A * B (48 bits) = AhBh << 16 + (AhBl + AlBh) << 8
        // + AlBl is exact in M, nothing to round unless the result is subnormal.
        lsls    r1, r1, #3
        lsrs    r0, r0, #29
        orrs    r1, r0                  // A
        lsls    r3, r3, #3
        lsrs    r2, r2, #29
        orrs    r3, r2                  // B
        lsrs    r5, r1, #8              // A's high 16 bits
        uxtb    r1, r1                  // A's low 8
        lsrs    r6, r3, #8              // B's high 16 bits
        uxtb    r3, r3                  // B's low 8
        movs    r7, r5
        muls    r7, r6, r7              // AhBh
        muls    r5, r3, r5              // AhBl
        muls    r6, r1, r6              // AlBh
        muls    r1, r3, r1              // AlBl
        adds    r5, r5, r6              // X = AhBl + AlBh < 2^25
        lsls    r6, r5, #24
        lsrs    r5, r5, #8
        adds    r7, r7, r5              // AhBh + X >> 8
        lsrs    r6, r6, #16             // (X & 0xFF) << 8
        adds    r6, r6, r1              // + AlBl < 2^17
        lsrs    r5, r6, #16
        lsls    r0, r6, #16             // P's low 16 bits: ml
        adds    r1, r7, r5              // P >> 16, its leading one in bit 31 or 30: mh
        bmi     1f
        lsls    r1, r1, #1
        lsrs    r5, r0, #31
        orrs    r1, r5
        lsls    r0, r0, #1
        subs    r4, r4, #1
1:      ldr     r5, =0x7FE
        cmp     r4, r5
        bhs     2f                      // subnormal or overflow: the packing rounds
        lsls    r4, r4, #20             // a normal result is P exactly
        mov     r3, r12
        orrs    r4, r3
        lsrs    r5, r1, #11
        adds    r4, r4, r5              // sign | (e - 1) << 20 + the significand's high 21 bits
        lsls    r1, r1, #21
        lsrs    r0, r0, #11
        orrs    r0, r1
        movs    r1, r4
        pop     {r4, r5, r6, r7, pc}
2:      movs    r2, r4
        mov     r3, r12
        movs    r4, #0
        b       .Ldmul_pack
.Ldmul_to_special:                      // within reach of the entry's conditional branches
        b       .Ldmul_special

.Ldmul_full:
        lsls    r5, r0, #3
        beq     .Ldmul_half             // A float-sized (B not)
        lsls    r5, r2, #3
        bne     .Ldmul_full53
        movs    r5, r0                  // B float-sized (A not): they change places
        movs    r0, r2
        movs    r2, r5
        movs    r5, r1
        movs    r1, r3
        movs    r3, r5
.Ldmul_half:
        // A has 24 bits at most: A = A' 2^21 with A' = Ah << 11 | Al >> 21 (32 bits, the leading
        // one in bit 31), and P = A' B 2^21, A' B = A'Bl + A'Bh << 32 (85 bits) in q2:q1:q0.
        lsls    r1, r1, #11
        lsrs    r0, r0, #21
        orrs    r1, r0                  // A'
        movs    r0, r1
        umul32  r0, r2, r5, r6, r7      // r5:r0 = A'Bl
        umul32  r1, r3, r2, r6, r7      // r2:r1 = A'Bh < 2^53
        adds    r5, r5, r1
        movs    r1, #0
        adcs    r2, r1                  // A'B = r2:r5:r0 (q2:q1:q0)
        // M = A'B << s, s = 11 for its leading one in bit 84, 12 for bit 83 (e - 1 one less).
        movs    r7, #11
        lsrs    r6, r2, #20
        bne     1f
        adds    r7, r7, #1
        subs    r4, r4, #1
1:      movs    r6, #32
        subs    r6, r6, r7              // 32 - s
        lsls    r2, r2, r7
        movs    r1, r5
        lsrs    r1, r1, r6
        orrs    r1, r2                  // mh
        lsls    r5, r5, r7
        movs    r3, r0
        lsrs    r3, r3, r6
        orrs    r3, r5                  // ml
        lsls    r0, r0, r7              // the lost bits
        movs    r2, r4
        movs    r4, r0
        movs    r0, r3
        mov     r3, r12
        b       .Ldmul_pack

.Ldmul_full53:
        // P = A * B (106 bits) = AlBl + (AlBh + AhBl) << 32 + AhBh << 64 in p3:p2:p1:p0, with
        // Al, Bl, Ah and p0 kept on the stack and e - 1 in lr. P's bits below bit 42 only count
        // as sticky.
        sub     sp, #16
        str     r0, [sp, #0]            // Al
        str     r2, [sp, #4]            // Bl
        str     r1, [sp, #8]            // Ah
        mov     lr, r4
        umul32  r0, r2, r5, r6, r7      // r5:r0 = AlBl: p1:p0
        str     r0, [sp, #12]           // p0: sticky only
        ldr     r0, [sp, #0]
        movs    r2, r3
        umul32  r0, r2, r4, r6, r7      // r4:r0 = AlBh < 2^53
        adds    r5, r5, r0
        movs    r0, #0
        adcs    r4, r0                  // p2:p1
        umul32  r1, r3, r0, r6, r7      // r0:r1 = AhBh < 2^42
        adds    r4, r4, r1
        movs    r1, #0
        adcs    r0, r1                  // p3:p2:p1
        ldr     r1, [sp, #8]
        ldr     r2, [sp, #4]
        umul32  r1, r2, r3, r6, r7      // r3:r1 = AhBl < 2^53
        adds    r5, r5, r1
        adcs    r4, r3
        movs    r1, #0
        adcs    r0, r1                  // P = r0:r4:r5 (p3:p2:p1), below 2^106
        ldr     r3, [sp, #12]           // p0
        add     sp, #16
        // M = P << s, s = 22 for P's leading one in bit 105, 23 for bit 104 (e - 1 one less).
        mov     r2, lr
        movs    r7, #22
        lsrs    r6, r0, #9
        bne     1f
        adds    r7, r7, #1
        subs    r2, r2, #1
1:      movs    r6, #32
        subs    r6, r6, r7              // 32 - s
        lsls    r0, r0, r7
        movs    r1, r4
        lsrs    r1, r1, r6
        orrs    r1, r0                  // mh
        lsls    r4, r4, r7
        movs    r0, r5
        lsrs    r0, r0, r6
        orrs    r0, r4                  // ml
        lsls    r5, r5, r7
        orrs    r3, r5
        movs    r4, r3                  // the lost bits
        mov     r3, r12

// ---------------------------------------------------------------------------------------------
// Rounds and packs r1:r0 = M (bit 63 set), r2 = the biased exponent less 1, r3 = the sign (bit
// 31 only), r4 = the lost bits (nonzero: some were); returns the double in r1:r0 and pops r4-r7
// and the return address.
.Ldmul_pack:
        ldr     r5, =0x7FE
        cmp     r2, r5
        bhs     .Ldpack_range           // e <= 0 or e >= 0x7FF
.Ldpack_round:
        lsls    r2, r2, #20
        orrs    r2, r3                  // sign | (e - 1) << 20
        lsrs    r5, r1, #11             // the significand's high 21 bits; the leading one adds 1
        adds    r2, r2, r5              // to e - 1
        lsls    r1, r1, #21
        lsrs    r5, r0, #11
        orrs    r1, r5                  // the low 32 bits
        lsls    r0, r0, #22             // C: the round bit; r0: the bits below it
        bcc     1f
        movs    r5, #0
        adds    r1, r1, #1              // up: a carry runs on into the exponent, to infinity
        adcs    r2, r5
        orrs    r0, r4
        bne     1f
        movs    r5, #1                  // exactly halfway: back to the even neighbour
        bics    r1, r5
1:      movs    r0, r1
        movs    r1, r2
        pop     {r4, r5, r6, r7, pc}
.Ldpack_range:
        bge     .Ldpack_inf             // e - 1 >= 0x7FE as a signed word: overflow
        // e <= 0: the result is subnormal or zero. M goes right by n = 1 - e, its lost bits to
        // r4, and rounds with the exponent field 0.
        negs    r2, r2                  // n
        cmp     r2, #54
        bhs     .Ldpack_zero            // the leading one lies below the round bit
        cmp     r2, #32
        blo     1f
        orrs    r4, r0                  // 32 places at once
        movs    r0, r1
        movs    r1, #0
        subs    r2, r2, #32
1:      movs    r5, #32
        subs    r5, r5, r2              // 32 - n (a shift by 32 gives 0)
        movs    r6, r0
        lsls    r6, r6, r5
        orrs    r4, r6                  // the bits shifted out
        lsrs    r0, r0, r2
        movs    r6, r1
        lsls    r6, r6, r5
        orrs    r0, r6
        lsrs    r1, r1, r2
        movs    r2, #0
        b       .Ldpack_round
.Ldpack_zero:
        movs    r1, r3
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Ldpack_inf:
        ldr     r1, =0x7FF00000
        orrs    r1, r3
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}

.Ldmul_special:
        // Some operand is zero, subnormal, infinite or NaN.
        ldr     r7, =0xFFE00000
        lsls    r5, r1, #1
        lsls    r6, r3, #1
        cmp     r5, r7
        bhi     .Ldmul_nan_a
        bne     1f
        cmp     r0, #0
        bne     .Ldmul_nan_a
1:      cmp     r6, r7
        bhi     .Ldmul_nan_b
        bne     1f
        cmp     r2, #0
        bne     .Ldmul_nan_b
1:      movs    r4, r2
        orrs    r4, r6                  // b's magnitude bits: zero for a zero
        cmp     r5, r7
        beq     .Ldmul_inf_a
        cmp     r6, r7
        beq     .Ldmul_inf_b
        cmp     r4, #0
        beq     .Ldmul_ret_zero
        orrs    r5, r0
        beq     .Ldmul_ret_zero
        // Both finite and nonzero, some subnormal: normalised, on to the product.
        dunpack r1, r0, r4, r6
        dunpack r3, r2, r5, r6
        adds    r4, r4, r5
        ldr     r6, =1023
        subs    r4, r4, r6
        b       .Ldmul_product
.Ldmul_inf_a:                           // inf * anything but NaN: 0 * inf is invalid
        cmp     r4, #0
        beq     .Ldmul_invalid
        b       .Ldmul_ret_inf
.Ldmul_inf_b:                           // finite * inf
        orrs    r5, r0
        beq     .Ldmul_invalid
.Ldmul_ret_inf:
        ldr     r1, =0x7FF00000
        mov     r3, r12
        orrs    r1, r3
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Ldmul_ret_zero:
        mov     r1, r12
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Ldmul_invalid:
        ldr     r1, =0xFFF80000
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Ldmul_nan_b:
        movs    r1, r3
        movs    r0, r2
.Ldmul_nan_a:
        ldr     r2, =0x00080000
        orrs    r1, r2
        pop     {r4, r5, r6, r7, pc}
        .ltorg
        .size __aeabi_dmul, . - __aeabi_dmul

// ---------------------------------------------------------------------------------------------
// One quotient digit of __aeabi_ddiv: with the remainder R = r1:r0 (below B = r3:r2) and the
// reciprocal y = r4, R' = R 2^11, q = floor(R' / B) (11 bits) to r5 and R = R' - q B. The
// estimate (R' >> 48) y >> 20 is never above q (y is below 2^68 / B) and at most 2 below it; the
// remainder moves it up until R < B. Uses r6 and r7.
        .macro  ddiv_digit
        lsrs    r6, r0, #21
        lsls    r1, r1, #11
        orrs    r1, r6
        lsls    r0, r0, #11             // R'
        lsrs    r5, r1, #16
        muls    r5, r4, r5
        lsrs    r5, r5, #20             // q's estimate
        movs    r6, r3
        muls    r6, r5, r6
        subs    r1, r1, r6              // R' - q Bh 2^32
        lsrs    r6, r2, #16
        muls    r6, r5, r6              // q Bl's high half
        lsrs    r7, r6, #16
        subs    r1, r1, r7
        lsls    r6, r6, #16
        movs    r7, #0
        subs    r0, r0, r6
        sbcs    r1, r7
        uxth    r6, r2
        muls    r6, r5, r6              // q Bl's low half
        subs    r0, r0, r6
        sbcs    r1, r7                  // R = R' - q B, below 3 B
1:      subs    r6, r0, r2
        movs    r7, r1
        sbcs    r7, r3
        bcc     2f
        movs    r0, r6                  // R >= B: one more
        movs    r1, r7
        adds    r5, r5, #1
        b       1b
2:
        .endm

// __aeabi_ddiv: r1:r0 = r1:r0 / r3:r2. The significands A and B (53 bits) with A in [B, 2B)
// (A doubled otherwise, the exponent one less): the quotient is 1 and five digits of 11 bits
// from a long division in the integers, each digit estimated from a 16-bit reciprocal of B's
// high word and set right by its exact remainder; the last remainder's being nonzero is the
// sticky bit.
.Lddiv_to_special:                      // within reach of the entry's conditional branches
        b       .Lddiv_special
        .balign 4
        .global __aeabi_ddiv
        .thumb_func
        .type __aeabi_ddiv, %function
__aeabi_ddiv:
        push    {r4, r5, r6, r7, lr}
        movs    r4, r1
        eors    r4, r3
        lsrs    r4, r4, #31
        lsls    r4, r4, #31
        mov     r12, r4                 // the sign
        lsls    r4, r1, #1
        lsrs    r4, r4, #21             // ea
        beq     .Lddiv_to_special
        adds    r6, r4, #1
        lsrs    r6, r6, #11
        bne     .Lddiv_to_special       // 0x7FF: infinite or NaN
        lsls    r5, r3, #1
        lsrs    r5, r5, #21             // eb
        beq     .Lddiv_to_special
        adds    r6, r5, #1
        lsrs    r6, r6, #11
        bne     .Lddiv_to_special
        subs    r4, r4, r5
        ldr     r6, =1022
        adds    r4, r4, r6              // e - 1 = ea - eb + 1022 for a quotient in [1, 2)
        movs    r6, #1
        lsls    r6, r6, #20
        lsls    r1, r1, #12
        lsrs    r1, r1, #12
        orrs    r1, r6                  // Ah
        lsls    r3, r3, #12
        lsrs    r3, r3, #12
        orrs    r3, r6                  // Bh
.Lddiv_core:
        // A = r1:r0, B = r3:r2 (leading ones in bit 20 of the high words), r4 = e - 1 for a
        // quotient in [1, 2), r12 = the sign.
        cmp     r1, r3
        bne     1f
        cmp     r0, r2
1:      bhs     2f
        adds    r0, r0, r0              // A < B: 2A / B, one binade down
        adcs    r1, r1
        subs    r4, r4, #1
2:      subs    r0, r0, r2
        sbcs    r1, r3                  // R = A - B: the quotient's leading one taken
        sub     sp, #20
        str     r4, [sp, #0]
        // y = floor(2^36 / (Bh + 1)), 16 bits, by a restoring division.
        adds    r6, r3, #1
        movs    r7, #1
        lsls    r7, r7, #21
        movs    r4, #0
        .rept   16
        cmp     r7, r6
        bcc     1f
        subs    r7, r7, r6
1:      adcs    r4, r4
        lsls    r7, r7, #1
        .endr
        ddiv_digit
        str     r5, [sp, #4]
        ddiv_digit
        str     r5, [sp, #8]
        ddiv_digit
        str     r5, [sp, #12]
        ddiv_digit
        str     r5, [sp, #16]
        ddiv_digit
        // Q = 2^55 + q1 2^44 + q2 2^33 + q3 2^22 + q4 2^11 + q5; M = Q << 8.
        orrs    r0, r1                  // the remainder: the lost bits
        movs    r4, r0
        ldr     r1, [sp, #4]
        lsls    r1, r1, #20
        movs    r6, #1
        lsls    r6, r6, #31
        orrs    r1, r6
        ldr     r6, [sp, #8]
        lsls    r6, r6, #9
        orrs    r1, r6
        ldr     r6, [sp, #12]
        lsls    r0, r6, #30
        lsrs    r6, r6, #2
        orrs    r1, r6                  // mh
        ldr     r6, [sp, #16]
        lsls    r6, r6, #19
        orrs    r0, r6
        lsls    r5, r5, #8
        orrs    r0, r5                  // ml
        ldr     r2, [sp, #0]
        add     sp, #20
        mov     r3, r12
        b       .Ldmul_pack
        .ltorg

.Lddiv_special:
        // Some operand is zero, subnormal, infinite or NaN.
        ldr     r7, =0xFFE00000
        lsls    r5, r1, #1
        lsls    r6, r3, #1
        cmp     r5, r7
        bhi     .Lddiv_nan_a
        bne     1f
        cmp     r0, #0
        bne     .Lddiv_nan_a
1:      cmp     r6, r7
        bhi     .Lddiv_nan_b
        bne     1f
        cmp     r2, #0
        bne     .Lddiv_nan_b
1:      movs    r4, r2
        orrs    r4, r6                  // b's magnitude bits: zero for a zero
        cmp     r5, r7
        beq     .Lddiv_inf_a
        cmp     r6, r7
        beq     .Lddiv_ret_zero         // finite / inf
        orrs    r5, r0
        beq     .Lddiv_zero_a
        cmp     r4, #0
        beq     .Lddiv_ret_inf          // nonzero / 0
        // Both finite and nonzero, some subnormal: normalised, on to the division.
        dunpack r1, r0, r4, r6
        dunpack r3, r2, r5, r6
        subs    r4, r4, r5
        ldr     r6, =1022
        adds    r4, r4, r6
        b       .Lddiv_core
.Lddiv_inf_a:                           // inf / inf is invalid, inf / finite inf
        cmp     r6, r7
        beq     .Lddiv_invalid
        b       .Lddiv_ret_inf
.Lddiv_zero_a:                          // 0 / 0 is invalid, 0 / nonzero 0
        cmp     r4, #0
        beq     .Lddiv_invalid
.Lddiv_ret_zero:
        mov     r1, r12
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Lddiv_ret_inf:
        ldr     r1, =0x7FF00000
        mov     r3, r12
        orrs    r1, r3
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Lddiv_invalid:
        ldr     r1, =0xFFF80000
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
.Lddiv_nan_b:
        movs    r1, r3
        movs    r0, r2
.Lddiv_nan_a:
        ldr     r2, =0x00080000
        orrs    r1, r2
        pop     {r4, r5, r6, r7, pc}
        .ltorg
        .size __aeabi_ddiv, . - __aeabi_ddiv

// ---------------------------------------------------------------------------------------------
// The significand of hi:lo with its leading one (none for a subnormal, whose exponent e becomes
// 1) in bit 62 of hi:lo, ten zero bits below its last. Uses t.
        .macro  dadd_sig hi, lo, e, t
        lsls    \hi, \hi, #12
        lsrs    \hi, \hi, #2
        lsrs    \t, \lo, #22
        orrs    \hi, \t
        lsls    \lo, \lo, #10
        cmp     \e, #0
        beq     1f
        movs    \t, #1
        lsls    \t, \t, #30
        orrs    \hi, \t
        b       2f
1:      movs    \e, #1
2:
        .endm

// __aeabi_drsub: r1:r0 = r3:r2 - r1:r0; __aeabi_dsub: r1:r0 = r1:r0 - r3:r2; __aeabi_dadd:
// r1:r0 = r1:r0 + r3:r2. The operand of the larger magnitude goes first; the other's
// significand goes right by the exponent difference, and when that loses bits it gets its last
// bit set: the first's has ten zero bits below its last, so the round bit stays above it and the
// result rounds as the exact one does.
        .balign 4
        .global __aeabi_drsub
        .thumb_func
        .type __aeabi_drsub, %function
__aeabi_drsub:
        push    {r4, r5, r6, r7, lr}
        movs    r4, #1
        lsls    r4, r4, #31
        eors    r1, r4
        b       .Ldadd_body
        .size __aeabi_drsub, . - __aeabi_drsub

        .global __aeabi_dsub
        .thumb_func
        .type __aeabi_dsub, %function
__aeabi_dsub:
        push    {r4, r5, r6, r7, lr}
        movs    r4, #1
        lsls    r4, r4, #31
        eors    r3, r4
        b       .Ldadd_body
        .size __aeabi_dsub, . - __aeabi_dsub

        .global __aeabi_dadd
        .thumb_func
        .type __aeabi_dadd, %function
__aeabi_dadd:
        push    {r4, r5, r6, r7, lr}
.Ldadd_body:
        lsls    r4, r1, #1
        lsls    r5, r3, #1
        cmp     r4, r5
        bne     1f
        cmp     r0, r2
1:      bhs     2f
        movs    r6, r0                  // the larger magnitude goes first
        movs    r0, r2
        movs    r2, r6
        movs    r6, r1
        movs    r1, r3
        movs    r3, r6
        movs    r6, r4
        movs    r4, r5
        movs    r5, r6
2:      lsrs    r4, r4, #21             // ea
        lsrs    r5, r5, #21             // eb <= ea
        ldr     r6, =0x7FF
        cmp     r4, r6
        beq     .Ldadd_special
        cmp     r5, #0
        bne     1f
        lsls    r6, r3, #1              // b zero or subnormal
        orrs    r6, r2
        beq     .Ldadd_zero_b
1:      movs    r6, r1
        eors    r6, r3
        mov     r12, r6                 // bit 31: the signs differ
        lsrs    r6, r1, #31
        lsls    r6, r6, #31
        mov     lr, r6                  // the result's sign is a's
        dadd_sig r1, r0, r4, r6
        dadd_sig r3, r2, r5, r6
        subs    r6, r4, r5              // d
        movs    r5, #0                  // the bits shifted out
        cmp     r6, #63
        blo     1f
        movs    r5, r2                  // b lies wholly below a's round bit
        orrs    r5, r3
        movs    r2, #0
        movs    r3, #0
        b       3f
1:      cmp     r6, #32
        blo     2f
        movs    r5, r2                  // 32 places at once
        movs    r2, r3
        movs    r3, #0
        subs    r6, r6, #32
2:      movs    r7, #32
        subs    r7, r7, r6              // 32 - d (a shift by 32 gives 0)
        push    {r1}
        movs    r1, r2
        lsls    r1, r1, r7
        orrs    r5, r1
        lsrs    r2, r2, r6
        movs    r1, r3
        lsls    r1, r1, r7
        orrs    r2, r1
        lsrs    r3, r3, r6
        pop     {r1}
3:      cmp     r5, #0
        beq     4f
        movs    r5, #1
        orrs    r2, r5                  // bits lost: b's last bit set
4:      mov     r7, r12
        cmp     r7, #0
        bmi     .Ldadd_subtract
        adds    r0, r0, r2
        adcs    r1, r3                  // the sum: its leading one in bit 63 (e - 1 = ea) or 62
        bmi     1f
        adds    r0, r0, r0
        adcs    r1, r1
        subs    r4, r4, #1
1:      movs    r2, r4
        mov     r3, lr
        movs    r4, #0
        b       .Ldmul_pack

.Ldadd_subtract:
        subs    r0, r0, r2
        sbcs    r1, r3                  // the difference, below 2^63
        movs    r7, r0
        orrs    r7, r1
        beq     .Ldadd_ret                // x - x = +0
        // Its leading one up to bit 63 by k places, e - 1 = ea - k.
        movs    r2, r4
        cmp     r1, #0
        bne     1f
        movs    r1, r0
        movs    r0, #0
        subs    r2, r2, #32
1:      movs    r5, r1
        movs    r6, #0
        lsrs    r7, r5, #16
        bne     1f
        lsls    r5, r5, #16
        adds    r6, r6, #16
1:      lsrs    r7, r5, #24
        bne     1f
        lsls    r5, r5, #8
        adds    r6, r6, #8
1:      lsrs    r7, r5, #28
        bne     1f
        lsls    r5, r5, #4
        adds    r6, r6, #4
1:      lsrs    r7, r5, #30
        bne     1f
        lsls    r5, r5, #2
        adds    r6, r6, #2
1:      lsrs    r7, r5, #31
        bne     1f
        adds    r6, r6, #1
1:      subs    r2, r2, r6
        lsls    r1, r1, r6
        movs    r7, #32
        subs    r7, r7, r6
        movs    r5, r0
        lsrs    r5, r5, r7
        orrs    r1, r5
        lsls    r0, r0, r6
        mov     r3, lr
        movs    r4, #0
        b       .Ldmul_pack

.Ldadd_zero_b:                          // a + 0 = a; 0 + 0 is -0 only when both are
        lsls    r6, r1, #1
        orrs    r6, r0
        bne     .Ldadd_ret
        ands    r1, r3
.Ldadd_ret:
        pop     {r4, r5, r6, r7, pc}
.Ldadd_special:                         // a infinite or NaN (b no larger)
        lsls    r6, r1, #12
        orrs    r6, r0
        bne     1f                      // NaN
        cmp     r5, r4
        bne     .Ldadd_ret              // inf + finite
        movs    r6, r1
        eors    r6, r3
        bpl     .Ldadd_ret              // inf + inf of the same sign
        ldr     r1, =0xFFF80000         // inf - inf
        movs    r0, #0
        pop     {r4, r5, r6, r7, pc}
1:      ldr     r6, =0x00080000
        orrs    r1, r6
        pop     {r4, r5, r6, r7, pc}
        .ltorg
        .size __aeabi_dadd, . - __aeabi_dadd
