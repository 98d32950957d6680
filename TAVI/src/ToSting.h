// Number to text for the panel driver's Display_Value.
#pragma once

// Writes value as a zero-terminated text of at most 9 characters into text (10 bytes).
//
// Plain decimal while the integer part fits ("0", "-2.25", "123456789"), with at most 7
// significant digits (what a float carries) and no trailing zeros after the point; values that
// round to zero print "0" (never "-0"). Larger magnitudes use a power of ten ("1.2346e15",
// "-1.235e8"); not-a-number prints "nan", infinities "inf" and "-inf".
void ToSting(double value, char* text);
