/*
 * Formats text printf-style into a caller-supplied character function, and fills memory and
 * measures strings. resident_printf gathers its arguments into a va_list for resident_vprintf,
 * which walks the format once, parses each conversion into a fresh Conversion and hands it to
 * emit_integer or emit_field. All output passes through one Output, whose count becomes the return
 * value. The helpers share one va_list by reference, so arguments must be fetched in format order
 * and with the right type, or later conversions read the wrong ones.
 */
#include "resident_services.h"

#include <cstddef>

namespace {

struct Output {
  fputc_t put;
  int count = 0;
  void emit(char c) {
    put(c);
    ++count;
  }
  // A count of zero or less writes nothing, so callers may pass a computed padding unchecked.
  void emit(char c, int times) {
    for (int i = 0; i < times; ++i) emit(c);
  }
  void emit(const char* s, int length) {
    for (int i = 0; i < length; ++i) emit(s[i]);
  }
};

struct Conversion {
  bool left = false;       // '-'
  bool zero = false;       // '0'
  bool plus = false;       // '+'
  bool space = false;      // ' '
  bool alternate = false;  // '#'
  int width = 0;
  int precision = -1;  // -1: none given
  int length = 0;      // number of 'l' (2 = ll), -1 h, -2 hh, 3 z
};

// Body of a conversion with its prefix (sign or 0x) and leading zeros, padded to the width.
void emit_field(Output& out, const Conversion& conv, const char* prefix, int prefix_len, int zeros,
                const char* body, int body_len) {
  int total = prefix_len + zeros + body_len;
  // Zero padding becomes extra leading zeros, so it lands between prefix and digits: %05d of -42
  // has total 3, gains 2 zeros and prints -0042. The - flag or an explicit precision turns it off.
  if (conv.zero && !conv.left && conv.precision < 0 && total < conv.width) {
    zeros += conv.width - total;
    total = conv.width;
  }
  const int pad = conv.width > total ? conv.width - total : 0;
  if (!conv.left) out.emit(' ', pad);
  out.emit(prefix, prefix_len);
  out.emit('0', zeros);
  out.emit(body, body_len);
  if (conv.left) out.emit(' ', pad);
}

// Arguments narrower than int arrive promoted, so they are fetched as unsigned int and then cut
// down: %hhu of 300 prints 44.
unsigned long fetch_unsigned(const Conversion& conv, va_list& args) {
  switch (conv.length) {
    case -2:
      return static_cast<unsigned char>(va_arg(args, unsigned int));
    case -1:
      return static_cast<unsigned short>(va_arg(args, unsigned int));
    case 1:
      return va_arg(args, unsigned long);
    case 2:
      // Fetched at full width even where long is narrower, so that the list moves past the whole
      // argument.
      return static_cast<unsigned long>(va_arg(args, unsigned long long));
    case 3:
      return va_arg(args, size_t);
    default:
      return va_arg(args, unsigned int);
  }
}

// The signed twin of fetch_unsigned; the narrowing cast restores the sign, so %hhd of 200 prints
// -56.
long fetch_signed(const Conversion& conv, va_list& args) {
  switch (conv.length) {
    case -2:
      return static_cast<signed char>(va_arg(args, int));
    case -1:
      return static_cast<short>(va_arg(args, int));
    case 1:
      return va_arg(args, long);
    case 2:
      return static_cast<long>(va_arg(args, long long));
    case 3:
      return static_cast<long>(va_arg(args, size_t));
    default:
      return va_arg(args, int);
  }
}

// Digits of value in base, written backwards from end; returns the first digit.
char* digits(unsigned long value, unsigned base, bool upper, char* end) {
  const char* set = upper ? "0123456789ABCDEF" : "0123456789abcdef";
  char* p = end;
  // A value of 0 yields no digits and returns end; emit_integer supplies the single 0 where one is
  // due.
  while (value != 0) {
    *--p = set[value % base];
    value /= base;
  }
  return p;
}

void emit_integer(Output& out, const Conversion& conv, char kind, va_list& args) {
  // Octal needs the most digits, and three per byte cover it: 32 bits take 11 of 12.
  char buffer[3 * sizeof(unsigned long)];
  char* const end = buffer + sizeof(buffer);
  char prefix[2];
  int prefix_len = 0;
  unsigned long magnitude;
  unsigned base = 10;
  if (kind == 'd' || kind == 'i') {
    const long value = fetch_signed(conv, args);
    // Negated as unsigned because the most negative long has no positive counterpart: with 32
    // bits, -2147483648 gives 2147483648.
    magnitude =
        value < 0 ? 0ul - static_cast<unsigned long>(value) : static_cast<unsigned long>(value);
    if (value < 0) {
      prefix[prefix_len++] = '-';
    } else if (conv.plus) {
      prefix[prefix_len++] = '+';
    } else if (conv.space) {
      prefix[prefix_len++] = ' ';
    }
  } else if (kind == 'p') {
    magnitude = reinterpret_cast<uintptr_t>(va_arg(args, void*));
    base = 16;
    prefix[prefix_len++] = '0';
    prefix[prefix_len++] = 'x';
  } else {
    magnitude = fetch_unsigned(conv, args);
    base = kind == 'o' ? 8 : (kind == 'u' ? 10 : 16);
    if (conv.alternate && magnitude != 0 && base == 16) {
      prefix[prefix_len++] = '0';
      prefix[prefix_len++] = kind;
    }
  }
  const char* first = digits(magnitude, base, kind == 'X', end);
  int body_len = static_cast<int>(end - first);
  // Zero is one digit, except with an explicit precision of 0.
  if (magnitude == 0 && conv.precision != 0) {
    first = "0";
    body_len = 1;
  }
  // Precision is a minimum digit count: %.3d of 7 adds two zeros and prints 007.
  int zeros = conv.precision > body_len ? conv.precision - body_len : 0;
  // '#' with octal makes the first digit a zero; a value of 0 with precision 0 has no digit
  // at all, so that zero is the only one written.
  if (kind == 'o' && conv.alternate && zeros == 0 && (body_len == 0 || first[0] != '0')) zeros = 1;
  emit_field(out, conv, prefix, prefix_len, zeros, first, body_len);
}

// Text is padded with spaces only; precision is a length limit there, not a digit count.
Conversion as_text(Conversion conv) {
  conv.zero = false;
  conv.precision = -1;
  return conv;
}

// Moves the caller's pointer to the first non-digit; with no digits it stays put and the result is
// 0.
int parse_number(const char*& p) {
  int n = 0;
  while (*p >= '0' && *p <= '9') n = n * 10 + (*p++ - '0');
  return n;
}

}  // namespace

int resident_vprintf(fputc_t output, const char* format, va_list args) {
  Output out{output};
  // Working on a copy leaves the caller's list alone, and gives a true va_list object to pass by
  // reference even where va_list is an array type that decays as a parameter.
  va_list ap;
  va_copy(ap, args);
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      out.emit(*p);
      continue;
    }
    // Kept so that a conversion that is not carried out can be written back whole, flags and width
    // included.
    const char* const start = p++;
    Conversion conv;
    // Flags may come in any order and repeat. Leading zeros are consumed here, so the width starts
    // at a nonzero digit.
    for (;; ++p) {
      if (*p == '-') {
        conv.left = true;
      } else if (*p == '0') {
        conv.zero = true;
      } else if (*p == '+') {
        conv.plus = true;
      } else if (*p == ' ') {
        conv.space = true;
      } else if (*p == '#') {
        conv.alternate = true;
      } else {
        break;
      }
    }
    if (*p == '*') {
      conv.width = va_arg(ap, int);
      if (conv.width < 0) {
        conv.left = true;
        conv.width = -conv.width;
      }
      ++p;
    } else {
      conv.width = parse_number(p);
    }
    if (*p == '.') {
      ++p;
      if (*p == '*') {
        conv.precision = va_arg(ap, int);
        if (conv.precision < 0) conv.precision = -1;
        ++p;
      } else {
        // A dot without digits means precision 0, not "none given".
        conv.precision = parse_number(p);
      }
    }
    bool long_double = false;
    // Each l adds one and each h takes one away, so ll ends at 2 and hh at -2.
    for (; *p == 'l' || *p == 'h' || *p == 'z' || *p == 'j' || *p == 't' || *p == 'L'; ++p) {
      if (*p == 'l') conv.length = conv.length + 1;
      if (*p == 'h') conv.length = conv.length - 1;
      if (*p == 'z' || *p == 't') conv.length = 3;
      if (*p == 'j') conv.length = 2;
      if (*p == 'L') long_double = true;
    }
    switch (*p) {
      case 'd':
      case 'i':
      case 'u':
      case 'x':
      case 'X':
      case 'o':
      case 'p':
        emit_integer(out, conv, *p, ap);
        break;
      case 'c': {
        const char c = static_cast<char>(va_arg(ap, int));
        emit_field(out, as_text(conv), nullptr, 0, 0, &c, 1);
        break;
      }
      case 's': {
        const char* s = va_arg(ap, const char*);
        if (s == nullptr) s = "(null)";
        int length = 0;
        while (s[length] != 0 && (conv.precision < 0 || length < conv.precision)) ++length;
        emit_field(out, as_text(conv), nullptr, 0, 0, s, length);
        break;
      }
      case '%':
        out.emit('%');
        break;
      case 'n':
        (void)va_arg(ap, int*);  // consumed, never written through
        break;
      case 'f':
      case 'F':
      case 'e':
      case 'E':
      case 'g':
      case 'G':
      case 'a':
      case 'A':
        // The two types can differ in size, so L decides how far the list advances.
        if (long_double) {
          (void)va_arg(ap, long double);
        } else {
          (void)va_arg(ap, double);
        }
        out.emit(start, static_cast<int>(p - start + 1));
        break;
      case 0:  // a lone '%' at the end
        out.emit(start, static_cast<int>(p - start));
        // p is on the terminator; stepping back lets the loop's ++p land on it again and stop
        // instead of running past the end.
        --p;
        break;
      default:  // unknown conversion: written as it stands
        out.emit(start, static_cast<int>(p - start + 1));
        break;
    }
  }
  va_end(ap);
  return out.count;
}

int resident_printf(fputc_t output, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int count = resident_vprintf(output, format, args);
  va_end(args);
  return count;
}

void* resident_memset(void* destination, int value, uint32_t count) {
  auto* p = static_cast<unsigned char*>(destination);
  for (uint32_t i = 0; i < count; ++i) p[i] = static_cast<unsigned char>(value);
  return destination;
}

uint32_t resident_strlen(const char* string) {
  uint32_t length = 0;
  while (string[length] != 0) ++length;
  return length;
}
