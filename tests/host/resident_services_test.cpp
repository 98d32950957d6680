// The resident service table as callers reach it: entry words in flash, formatted output through
// a character callback (checked against the host's own printf), memory fill and string length.
#include <climits>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "enter.h"
#include "resident_services.h"
#include "test_support.h"

namespace {

// Calls the resident services through their enter_ wrappers and checks what comes back. For
// formatting, a callback appends the characters to one shared string, and that text and the
// returned count are compared with what vsnprintf makes of the same arguments. The string outlives
// a single call, so it is cleared before each formatting that collects into it. Fill and length go
// through small tables of rows, and the last tests read the entry words themselves.
std::string out;
int collect(char ch) {
  out.push_back(ch);
  return ch;
}

std::string host_format(const char* format, ...) {
  // A row must format to fewer than 512 characters: vsnprintf returns the full length even when it
  // cuts the text, and the string is built from that length. Using the length also keeps zero
  // characters inside the text.
  char text[512];
  va_list args;
  va_start(args, format);
  const int n = std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  return std::string(text, static_cast<size_t>(n));
}

class ResidentTest : public test::SimTest {
 protected:
  void SetUp() override {
    SimTest::SetUp();
    out.clear();
  }
  // One row: the same values formatted through the table and by the host.
  template <typename... Args>
  static void expect_like_host(const char* format, Args... args) {
    out.clear();
    // The values pass through variadic calls unchecked, so their types must fit the format here as
    // in plain printf.
    const int count = enter_printf(collect, format, args...);
    const std::string expected = host_format(format, args...);
    EXPECT_EQ(out, expected) << "format \"" << format << "\"";
    EXPECT_EQ(count, static_cast<int>(expected.size())) << "format \"" << format << "\"";
  }
};

TEST_F(ResidentTest, PrintfFormatsIntegersLikeTheHost) {
  expect_like_host("%d|%d|%d", 0, 42, -42);
  // INT_MIN has no positive counterpart in int, so its digits can't come from simply negating it.
  expect_like_host("%d %d", INT_MIN, INT_MAX);
  expect_like_host("%i", -7);
  expect_like_host("%u %u", 0u, UINT_MAX);
  expect_like_host("%x %X %o", 0xDEADBEEFu, 0xDEADBEEFu, 8u);
  expect_like_host("%x|%o|%u", 0u, 0u, 0u);
  expect_like_host("%u|%x", -1, -1);
  expect_like_host("no conversions at all");
  expect_like_host("100%% of %d%%", 5);
  expect_like_host("Assertion failed in %s at line %d\n", "Chip/src/KEA_uart.cpp", 34);
}

TEST_F(ResidentTest, PrintfFlagsWidthsAndPrecisionLikeTheHost) {
  expect_like_host("[%5d][%-5d][%05d][%05d]", 42, 42, 42, -42);
  expect_like_host("[%+d][%+d][% d][% d][%+ d]", 42, -42, 42, -42, 42);
  expect_like_host("[%-+6d][%+06d][% 05d][%-05d]", 42, 42, 42, 42);
  // A precision turns off the 0 flag: %08.3d of 42 gives five spaces and 042.
  expect_like_host("[%.5d][%8.3d][%08.3d][%-8.3d]", -42, 42, 42, 42);
  // Zero with precision zero prints no digits, though %+.0d still prints its sign and a width
  // still pads.
  expect_like_host("[%.0d][%5.0d][%+.0d][%.0x][%.d]", 0, 0, 0, 0u, 0);
  expect_like_host("[%.0d][%.1d]", 7, 0);
  expect_like_host("[%+u][% u][%+x]", 5u, 5u, 5u);
  expect_like_host("[%#x][%#X][%#x][%#.5x][%#010x][%-#8x]", 255u, 255u, 0u, 31u, 255u, 255u);
  // The # flag asks for a leading zero and adds no second one: 8 gives 010 with %#o and with
  // %#.3o, and zero under %#.0o still prints 0.
  expect_like_host("[%#o][%#o][%#.0o][%#.3o][%#08o][%#5o]", 8u, 0u, 0u, 8u, 8u, 8u);
  expect_like_host("[%*d][%-*d][%*d]", 6, 42, 6, 42, -6, 42);
  // A negative precision from an argument counts as none, so -1, 7 prints 7. The width and
  // precision come before their value: 7, 3, 9 prints 009 after four spaces.
  expect_like_host("[%.*d][%.*d][%0*d][%*.*d]", 4, 7, -1, 7, 5, -3, 7, 3, 9);
  expect_like_host("[%12d][%-12d][%012d]", INT_MIN, INT_MIN, INT_MIN);
}

TEST_F(ResidentTest, PrintfLengthModifiersLikeTheHost) {
  // The value is cut to 16 bits before printing: 70000 - 65536 = 4464, and 0x12345 prints 2345.
  expect_like_host("[%hd][%hu][%hx]", 70000, 70000, 0x12345);
  // Cut to 8 bits, 200 becomes -56, -129 becomes 127, 300 becomes 44 and 0x1234 prints 34.
  expect_like_host("[%hhd][%hhd][%hhu][%hhx]", 200, -129, 300, 0x1234);
  expect_like_host("[%ld][%ld][%lu][%lx]", LONG_MIN, LONG_MAX, ULONG_MAX, 0xABCDEFul);
  expect_like_host("[%lld][%llu][%llx][%llo]", LLONG_MIN, ULLONG_MAX, 0x123456789ABCull,
                   ULLONG_MAX);
  expect_like_host("[%zu][%5zx]", size_t{123456789}, size_t{255});
  expect_like_host("[%ld|%d]", -5l, 6);  // a long between ints keeps the ones after in step
}

TEST_F(ResidentTest, PrintfCharactersStringsAndPointersLikeTheHost) {
  expect_like_host("[%c][%3c][%-3c][%.0c]", 'A', 'x', 'x', 'y');
  expect_like_host("[%c]", 0);  // a zero character goes out like any other
  expect_like_host("[%s][%s]", "hello", "");
  expect_like_host("[%10s][%-10s][%3s]", "hello", "hello", "hello");
  expect_like_host("[%.3s][%10.2s][%-6.4s][%.10s][%.0s]", "hello", "hello", "hello", "hi", "hi");
  expect_like_host("[%.*s][%*s]", 2, "hello", -4, "ab");
  expect_like_host("[%s]", "\xE4\xB8\xAD\xFF");
  int object = 0;
  expect_like_host("[%p][%20p][%-20p]", static_cast<void*>(&object), static_cast<void*>(&object),
                   static_cast<void*>(&object));
}

TEST_F(ResidentTest, PrintfSkipsFloatingPointConversionsButConsumesTheirArgument) {
  // Nine doubles after four ints: on the host the last ones share the stack with the int that
  // follows, so a conversion that left its double behind would print a double's bits there.
  for (const std::string conversion :
       {"%f", "%8.3f", "%e", "%-+10.2E", "%g", "%G", "%lf", "%a", "%A", "%F"}) {
    std::string format = "%d%d%d%d|";
    std::string expected = "1234|";
    for (int i = 0; i < 9; ++i) {
      // The conversion is expected back as its own text, flags and width included. For %f the
      // count is 5 + 9 * 2 + 2 = 25.
      format += conversion;
      expected += conversion;
    }
    format += "|%d";
    expected += "|5";
    out.clear();
    const int count = enter_printf(collect, format.c_str(), 1, 2, 3, 4, 0.5, 1.5, 2.5, 3.5, 4.5,
                                   5.5, 6.5, 7.5, 8.5, 5);
    EXPECT_EQ(out, expected) << conversion;
    EXPECT_EQ(count, static_cast<int>(expected.size())) << conversion;
  }
  // A long double argument is consumed whole.
  out.clear();
  enter_printf(collect, "%Lf|%d", 2.5L, 7);
  EXPECT_EQ(out, "%Lf|7");
}

TEST_F(ResidentTest, PrintfSendsEveryCharacterThroughTheCallback) {
  // The count is what went through the callback, also when the callback says otherwise.
  static int calls = 0;
  // The counter is static because a lambda that converts to a plain function pointer can't capture
  // a local.
  calls = 0;
  const fputc_t refusing = [](char) {
    ++calls;
    return -1;
  };
  // gain, =, 0012 and the newline make 4 + 1 + 4 + 1 = 10 calls, although the first one already
  // returned -1.
  EXPECT_EQ(enter_printf(refusing, "%s=%04d\n", "gain", 12), 10);
  EXPECT_EQ(calls, 10);
}

TEST_F(ResidentTest, MemsetFillsCountBytesWithTheLowByte) {
  struct Row {
    int value;
    uint32_t count;
  };
  for (const Row r : {Row{0, 5}, Row{0x1AB, 3}, Row{-1, 8}, Row{0x55, 0}}) {
    // Room for the longest fill, 8 bytes, with a guard byte on either side to show a write outside
    // the range.
    unsigned char buffer[10];
    std::memset(buffer, 0xEE, sizeof buffer);
    void* const result = enter_memset(buffer + 1, r.value, r.count);
    EXPECT_EQ(result, buffer + 1);
    EXPECT_EQ(buffer[0], 0xEE);
    for (uint32_t i = 0; i < r.count; ++i) {
      EXPECT_EQ(buffer[1 + i], static_cast<unsigned char>(r.value)) << "value " << r.value;
    }
    // With a count of zero this is the first byte of the destination, so it also shows that
    // nothing was written.
    EXPECT_EQ(buffer[1 + r.count], 0xEE) << "count " << r.count;
  }
}

TEST_F(ResidentTest, StrlenCountsCharactersBeforeTheZero) {
  struct Row {
    const char* string;
    uint32_t length;
  };
  const Row rows[] = {
      {"", 0}, {"a", 1}, {"Parameters", 10}, {"ab\0cd", 2}, {"\xFF\x80\x01", 3},
  };
  for (const Row& r : rows) EXPECT_EQ(enter_strlen(r.string), r.length) << r.string;
}

// ---- The table itself ---------------------------------------------------------------------

TEST_F(ResidentTest, EntryWordsAreInFlashAndSurviveReset) {
  struct Row {
    uint32_t address;
    uintptr_t service;
  };
  const Row rows[] = {
      {ENTER_PRINTF_ADDR, reinterpret_cast<uintptr_t>(&resident_printf)},
      {ENTER_MEMSET_ADDR, reinterpret_cast<uintptr_t>(&resident_memset)},
      {ENTER_STRLEN_ADDR, reinterpret_cast<uintptr_t>(&resident_strlen)},
  };
  // The first pass reads the words as the fixture left them, the second after a reset.
  for (int pass = 0; pass < 2; ++pass) {
    for (const Row& r : rows) {
      const uint32_t word = sim::peek(r.address, 4);
      EXPECT_EQ(sim::register_name(r.address, 4).rfind("FLASH", 0), 0u);
      // The flash word is 32 bits wide, so function_at turns it into a host function pointer
      // before the comparison.
      EXPECT_EQ(reinterpret_cast<uintptr_t>(function_at<void (*)()>(word)), r.service)
          << std::hex << r.address << " pass " << pass;
    }
    sim::reset();
  }
  wdog_disable();
  EXPECT_EQ(enter_strlen("still there"), 11u);
}

// The word between the flash services stays erased.
TEST_F(ResidentTest, CallThroughAnErasedEntryIsABusFault) {
  constexpr uint32_t kReserved = ENTER_FLASH_INIT_ADDR + 4;
  // Erased flash reads as all ones, which is no usable entry, so the call below has to throw
  // instead of jumping.
  EXPECT_EQ(sim::peek(kReserved, 4), 0xFFFFFFFFu);
  flash_data_t data{};
  EXPECT_THROW(enter_service<enter_flash_init_fn>(kReserved)(&data, 40000), sim::BusFault);
}

}  // namespace
