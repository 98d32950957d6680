// Graph widgets: bar gauge, spectrum, oscillogram with its probe, and pictures in a box. Each
// case is checked by the pixels the frame buffer shows, worked out from the geometry by hand.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "TAVI_Graph.h"
#include "tavi_test_support.h"

namespace {

using namespace tavi_test;

// Widget coordinates are unsigned, so a position left of or below the screen is passed as its
// value modulo 2^32: neg(-4) becomes 4294967292. The cases that start off the screen rely on this
// wrap.
constexpr u32 neg(int v) { return static_cast<u32>(v); }

// Works on a copy of the left operand, so shared sets such as kFrameH stay unchanged however often
// they are combined.
PixelSet operator|(PixelSet a, const PixelSet& b) {
  a.insert(b.begin(), b.end());
  return a;
}
// Pixels of b that a does not hold are ignored, so a whole edge row or column can be subtracted
// without checking which of its pixels are lit.
PixelSet operator-(PixelSet a, const PixelSet& b) {
  for (const Pixel& p : b) a.erase(p);
  return a;
}

// The border pixels of the box x0..x1 x y0..y1, clipped to the screen.
PixelSet outline(int x0, int y0, int x1, int y1) {
  // Takes the interior, one pixel in from each side, out of the full box. A side beyond the screen
  // leaves no false edge: outline(100, 10, 1099, 19) has no closing column at x 127, because the
  // interior runs on to 1098.
  return box(x0, y0, x1, y1) - box(x0 + 1, y0 + 1, x1 - 1, y1 - 1);
}

// The pixels a polyline through these points lights, drawn with the (separately tested) line.
PixelSet polyline(const std::vector<Pixel>& points) {
  // Draws in the real frame buffer and clears it before and after, so anything already on the
  // screen is lost. Call it before the widget under test draws, not between drawing and checking.
  TAVI_Clean();
  // Comparing k + 1 with the size avoids the unsigned wrap of size() - 1 on an empty list. With
  // fewer than two points nothing is drawn and the result is empty.
  for (size_t k = 0; k + 1 < points.size(); ++k) {
    TAVI_GBasic_Line(neg(points[k].first), neg(points[k].second), neg(points[k + 1].first),
                     neg(points[k + 1].second), TAVI_LINE_PLAIN);
  }
  PixelSet out = lit_pixels();
  TAVI_Clean();
  return out;
}

// Clears the lock bits in TAVI_CSR on both sides of each test. The editor lock test leaves bits
// set when it ends, and widgets that run with the wrong bits would draw nothing.
class TaviGraph : public TaviTest {
 protected:
  void SetUp() override {
    TaviTest::SetUp();
    TAVI_CSR = 0;
  }
  void TearDown() override {
    TAVI_CSR = 0;
    TaviTest::TearDown();
  }
};

// One row of a drawing table: draw makes the widget call and lit holds the exact result, so a
// stray pixel fails the case just as a missing one does.
struct Drawing {
  std::string what;
  std::function<void()> draw;
  PixelSet lit;  // lit on a dark screen
};

// Each case starts from a dark screen, so the cases do not depend on their order. The expected
// sets were computed when the table was built, before the first draw. EXPECT_EQ lets the remaining
// cases run after a failure.
void expect_drawings(const std::vector<Drawing>& cases) {
  for (const Drawing& c : cases) {
    TAVI_Clean();
    c.draw();
    EXPECT_EQ(lit_pixels(), c.lit) << c.what;
  }
  TAVI_Clean();
}

// ---- Bar ---------------------------------------------------------------------------------------

// Horizontal bars in the box (10, 10) 40 x 8: the frame spans (10, 10) to (50, 18).
const PixelSet kFrameH = outline(10, 10, 50, 18);
// The bar's size counts steps, not pixels: 40 wide covers 41 columns, x 10 to 50. For an empty bar
// x is 10, and the filled part falls on the frame's left edge, so the result equals kFrameH.
PixelSet filled_to(int x) { return kFrameH | box(10, 10, x, 18); }

// The expected right edge is 10 + 40 * (value - lower) / (upper - lower), truncated, with the
// value first held within the bounds. Bounds given the other way round must give the same bar: 25
// in {0, 100} ends at 10 + 10 = 20.
TEST_F(TaviGraph, FilledBarAgainstItsBounds) {
  struct Case {
    s32 max, min, value;
    int right;  // the filled part spans x = 10..right
  };
  // For -10 and -90 the value -50 lies 40 above the lower bound in a span of 80, so the bar ends
  // half way, at x 30.
  const Case cases[] = {
      {100, 0, 50, 30},  {100, 0, 100, 50},   {100, 0, 150, 50}, {100, 0, 0, 10},
      {100, 0, -20, 10}, {0, 100, 50, 30},    {0, 100, 25, 20},  {0, 100, 101, 50},
      {0, 100, -1, 10},  {-10, -90, -50, 30}, {100, 0, 99, 49},  // 0.99 x 40 = 39.6, truncated
  };
  for (const Case& c : cases) {
    TAVI_Clean();
    TAVI_Widget_Bar(10, 10, 40, 8, c.max, c.min, c.value, 0);
    EXPECT_EQ(lit_pixels(), filled_to(c.right))
        << "max " << c.max << ", min " << c.min << ", value " << c.value;
  }
}

// The cases fix the meaning of the style bits: bit 0 turns the bar vertical, bit 1 swaps the
// filling for a marker line, and bit 2 suppresses the drawing whatever the lower bits say.
TEST_F(TaviGraph, BarModes) {
  // In the marker cases the subtracted box removes one whole side, corners included. The vertical
  // marker for 25 of 100 sits at 5 + 40 * 25 / 100 = 15. The INT_MIN to INT_MAX case has a span of
  // 4294967295, which does not fit in an s32.
  expect_drawings({
      {"vertical, filled: -100..100 at 0 fills the lower half of the 40 rows",
       [] { TAVI_Widget_Bar(20, 5, 6, 40, 100, -100, 0, 1); },
       outline(20, 5, 26, 45) | box(20, 5, 26, 25)},
      {"vertical, above max: full", [] { TAVI_Widget_Bar(20, 5, 6, 40, 100, 0, 500, 1); },
       box(20, 5, 26, 45)},
      {"vertical, below min: a line along the bottom only",
       [] { TAVI_Widget_Bar(20, 5, 6, 40, 100, 0, -5, 1); }, outline(20, 5, 26, 45)},
      {"horizontal, marker: frame open at the top, marker line at x 30",
       [] { TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 2); },
       (kFrameH | outline(10, 10, 30, 18)) - box(10, 18, 50, 18)},
      {"vertical, marker: frame open at the left, marker line at y 15",
       [] { TAVI_Widget_Bar(20, 5, 6, 40, 100, 0, 25, 3); },
       (outline(20, 5, 26, 45) | outline(20, 5, 26, 15)) - box(20, 5, 20, 45)},
      {"style bit 2 draws nothing", [] { TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 4); }, {}},
      {"style bits 1 and 2 draw nothing",
       [] { TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 7); },
       {}},
      {"bits 3 to 7 are ignored", [] { TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 0xF8); },
       filled_to(30)},
      {"the full s32 range does not overflow: 0 is half way",
       [] { TAVI_Widget_Bar(10, 10, 40, 8, INT_MAX, INT_MIN, 0, 0); }, filled_to(30)},
      {"running off the right edge is cut there",
       [] { TAVI_Widget_Bar(100, 0, 60, 4, 10, 0, 10, 0); }, box(100, 0, 127, 4)},
  });
}

// Equal bounds give a span of zero, which cannot be divided by. The bar then counts as empty for a
// value below, at or above the bound, unlike the spectrum, which puts the bound itself on the top
// edge.
TEST_F(TaviGraph, BarWithEqualBoundsIsEmpty) {
  for (s32 value : {-100, 7, 100}) {
    TAVI_Clean();
    TAVI_Widget_Bar(10, 10, 40, 8, 7, 7, value, 0);
    EXPECT_EQ(lit_pixels(), kFrameH) << "value " << value;
    TAVI_Clean();
    TAVI_Widget_Bar(20, 5, 6, 40, 7, 7, value, 3);
    EXPECT_EQ(lit_pixels(), outline(20, 5, 26, 45) - box(20, 5, 20, 45)) << "value " << value;
  }
}

// ---- Spectrum ----------------------------------------------------------------------------------

TEST_F(TaviGraph, SpectrumWithOneColumnPerSample) {
  // Box (10, 5) 8 x 12 over 0..12: one pixel per unit. Neighbouring samples differ by at most one,
  // so each segment lights just its two ends; columns 0 and 7 lie on the frame.
  s32 samples[] = {3, 4, 5, 5, 6, 5, 4, 3};
  // A sample v lands on y 5 + v, so the second sample, 4, lights (11, 9). Unlike the bar, the size
  // here counts pixels: 8 x 12 spans x 10 to 17 and y 5 to 16.
  TAVI_Widget_Spectrum(10, 5, 8, 12, 12, 0, 8, samples);
  EXPECT_EQ(lit_pixels(), (outline(10, 5, 17, 16) |
                           PixelSet{{11, 9}, {12, 10}, {13, 10}, {14, 11}, {15, 10}, {16, 9}}));
}

TEST_F(TaviGraph, SpectrumTakesEverySecondSampleOfATwiceLongerArray) {
  // The odd samples are far above the range: shown, they would draw on the top edge and the
  // steep segments would light other pixels.
  s32 samples[16];
  const s32 shown[] = {3, 4, 5, 5, 6, 5, 4, 3};
  for (int i = 0; i < 8; ++i) {
    // With 16 samples for 8 columns, column i shows sample 2 * i: column 3 reads samples[6], which
    // is shown[3] = 5, at (13, 10). The expected picture is therefore that of the test before.
    samples[2 * i] = shown[i];
    samples[2 * i + 1] = 1000;
  }
  TAVI_Widget_Spectrum(10, 5, 8, 12, 12, 0, 16, samples);
  EXPECT_EQ(lit_pixels(), (outline(10, 5, 17, 16) |
                           PixelSet{{11, 9}, {12, 10}, {13, 10}, {14, 11}, {15, 10}, {16, 9}}));
}

TEST_F(TaviGraph, SpectrumClampsAndMarksZero) {
  // -50..50 in a box 40 high: 0.4 pixels per unit, zero at y0 + 20.
  struct Case {
    std::string what;
    s32 max, min;
    std::vector<s32> samples;
    std::vector<Pixel> curve;  // (x0, y0), then one point per column
    PixelSet zero;
  };
  // In the first case 25 maps to 10 + 75 * 0.4 = 40 and -60 is held at the bottom row, 10. The
  // upper bound 50 would map to 50, one row above the box, so it is held at 49. The zero mark sits
  // one column inside the left edge, at x 21.
  const std::vector<Case> cases = {
      {"-50..50",
       50,
       -50,
       {-60, -60, 25, 50, 60, 0},
       {{20, 10}, {20, 10}, {21, 10}, {22, 40}, {23, 49}, {24, 49}, {25, 30}},
       {{21, 30}}},
      {"bounds the other way round",
       -50,
       50,
       {-60, -60, 25, 50, 60, 0},
       {{20, 10}, {20, 10}, {21, 10}, {22, 40}, {23, 49}, {24, 49}, {25, 30}},
       {{21, 30}}},
      {"0..100: no zero mark",
       100,
       0,
       {-1, 0, 50, 99, 100, 200},
       {{20, 10}, {20, 10}, {21, 10}, {22, 30}, {23, 49}, {24, 49}, {25, 49}},
       {}},
      {"equal bounds: below on the bottom, the bound and above on the top",
       5,
       5,
       {4, 5, 6, 4, 5, 100},
       {{20, 10}, {20, 10}, {21, 49}, {22, 49}, {23, 10}, {24, 49}, {25, 49}},
       {}},
      {"equal negative bounds: the zero mark on the top edge",
       -3,
       -3,
       {-4, -3, 0, -4, -3, -4},
       {{20, 10}, {20, 10}, {21, 49}, {22, 49}, {23, 10}, {24, 49}, {25, 10}},
       {{21, 49}}},
  };
  for (const Case& c : cases) {
    std::vector<s32> samples = c.samples;
    // The expected set has to be complete before the widget is called, because polyline clears the
    // screen.
    const PixelSet expected = outline(20, 10, 25, 49) | polyline(c.curve) | c.zero;
    TAVI_Widget_Spectrum(20, 10, 6, 40, c.max, c.min, static_cast<u16>(samples.size()),
                         samples.data());
    EXPECT_EQ(lit_pixels(), expected) << c.what;
    for (const Pixel& p : c.zero) EXPECT_TRUE(lit(p.first, p.second)) << c.what;
    TAVI_Clean();
  }
  // The zero pixel is the mark's own: the curve passes column 21 only below y 25.
  EXPECT_FALSE((polyline(cases[0].curve) | outline(20, 10, 25, 49)).count({21, 30}));
}

TEST_F(TaviGraph, SpectrumOffTheScreenIsCut) {
  std::vector<s32> flat(1000, 0);
  // The flat samples are all 0 and lie on the bottom edge, so the first case shows nothing but the
  // cut frame.
  expect_drawings({
      {"a box 1000 wide from x 100: rows cut at the right edge",
       [&] { TAVI_Widget_Spectrum(100, 10, 1000, 10, 10, 0, 1000, flat.data()); },
       outline(100, 10, 1099, 19)},
      {"a box from x 120 past the edge, rising curve",
       [] {
         // Sample k lands on (120 + k, 11 + k) while it rises. The first one is on the left edge,
         // and those from the ninth on fall beyond x 127.
         s32 s[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 9, 9, 9};
         TAVI_Widget_Spectrum(120, 10, 12, 12, 12, 0, 12, s);
       },
       outline(120, 10, 131, 21) |
           PixelSet{{121, 12}, {122, 13}, {123, 14}, {124, 15}, {125, 16}, {126, 17}, {127, 18}}},
      {"a box starting left of the screen",
       [] {
         // The box covers x -4 to 3, so the first four samples are off the screen. The fifth, 5,
         // shows at (0, 15), and the last, 8, falls on the right edge at (3, 18).
         s32 s[] = {1, 2, 3, 4, 5, 6, 7, 8};
         TAVI_Widget_Spectrum(neg(-4), 10, 8, 12, 12, 0, 8, s);
       },
       outline(-4, 10, 3, 21) | PixelSet{{0, 15}, {1, 16}, {2, 17}}},
  });
}

TEST_F(TaviGraph, SpectrumWithAnEmptyBoxOrNoSamples) {
  s32 samples[] = {1, 2, 3};
  // A zero in either size alone must already suppress the drawing, frame included. The three
  // samples occupy 12 bytes, enough to serve as the 8 bytes of an 8 x 8 picture.
  for (auto [xsize, ysize] : {std::pair<u32, u32>{0, 10}, {10, 0}, {0, 0}}) {
    TAVI_Widget_Spectrum(20, 20, xsize, ysize, 10, -10, 3, samples);
    TAVI_Widget_Picture(20, 20, xsize, ysize, reinterpret_cast<const u8*>(samples), 8, 8,
                        TAVI_PIC_FRAME);
    EXPECT_EQ(lit_pixels(), PixelSet{}) << xsize << " x " << ysize;
    // The same calls are repeated on a lit screen, since a pixel wrongly turned off cannot be seen
    // on a dark one.
    light_screen();
    TAVI_Widget_Spectrum(20, 20, xsize, ysize, 10, -10, 3, samples);
    TAVI_Widget_Picture(20, 20, xsize, ysize, reinterpret_cast<const u8*>(samples), 8, 8,
                        TAVI_PIC_FRAME);
    EXPECT_EQ(dark_pixels(), PixelSet{}) << xsize << " x " << ysize;
    TAVI_Clean();
  }
  // No samples: the frame and the zero mark, no curve.
  TAVI_Widget_Spectrum(20, 20, 10, 10, 10, -10, 0, nullptr);
  EXPECT_EQ(lit_pixels(), (outline(20, 20, 29, 29) | PixelSet{{21, 25}}));
}

// ---- Oscillogram and probe ---------------------------------------------------------------------

TEST_F(TaviGraph, ProbeKeepsTheNewestSamplesInOrder) {
  struct Case {
    std::string what;
    std::vector<s32> start;
    std::vector<s32> probes;
    std::vector<s32> expected;
  };
  const std::vector<Case> cases = {
      {"one sample into four", {1, 2, 3, 4}, {5}, {2, 3, 4, 5}},
      {"as many as it holds", {1, 2, 3}, {7, 8, 9}, {7, 8, 9}},
      {"more than it holds", {0, 0, 0}, {1, 2, 3, 4, 5, 6, 7}, {5, 6, 7}},
      {"a block of one", {9}, {1, -2, 3}, {3}},
  };
  for (const Case& c : cases) {
    std::vector<s32> mem = c.start;
    WaveMemBlk wmb{static_cast<u16>(mem.size()), mem.data()};
    for (s32 v : c.probes) TAVI_Oscillogram_Probe(&wmb, v);
    EXPECT_EQ(mem, c.expected) << c.what;
  }
  s32 untouched = 42;
  // The empty block points at a real variable, so a store to its first element would show up as a
  // changed value.
  WaveMemBlk empty{0, &untouched};
  TAVI_Oscillogram_Probe(&empty, 1);
  EXPECT_EQ(untouched, 42) << "a block of size 0 takes no sample";
}

TEST_F(TaviGraph, OscillogramShowsTheNewestSampleAtTheRight) {
  // Ten samples 0..9 into a block of 8 leave 2..9; box (30, 20) 8 x 10 over 0..10.
  s32 mem[8] = {};
  WaveMemBlk wmb{8, mem};
  // The ten probes push out the block's initial zeros and then 0 and 1. Column 1 shows the second
  // value left, 3, at y 20 + 3 = 23.
  for (s32 v = 0; v < 10; ++v) TAVI_Oscillogram_Probe(&wmb, v);
  TAVI_Widget_Oscillogram(30, 20, 8, 10, 10, 0, &wmb);
  EXPECT_EQ(lit_pixels(), (outline(30, 20, 37, 29) |
                           PixelSet{{31, 23}, {32, 24}, {33, 25}, {34, 26}, {35, 27}, {36, 28}}));
  // One more sample, the oldest (2) drops out and the curve moves one column to the left.
  TAVI_Clean();
  TAVI_Oscillogram_Probe(&wmb, 6);
  TAVI_Widget_Oscillogram(30, 20, 8, 10, 10, 0, &wmb);
  // Its last segment falls from the top edge at column 6 to 26 on the right edge, through
  // (36, 28).
  EXPECT_EQ(lit_pixels(), (outline(30, 20, 37, 29) |
                           PixelSet{{31, 24}, {32, 25}, {33, 26}, {34, 27}, {35, 28}, {36, 28}}));
}

// ---- Pictures ----------------------------------------------------------------------------------

// A bitmap of w x h pixels (row 0 at the top) with pixel (c, r) set where `set` says.
std::vector<u8> bitmap(int w, int h, const std::function<bool(int, int)>& set) {
  // Rows are stored in bands of eight, one byte per column and band, and a partial band takes a
  // full one: 16 x 16 needs 32 bytes, 4 x 16 needs 8.
  std::vector<u8> pic(static_cast<size_t>(w * ((h + 7) / 8)), 0);
  for (int c = 0; c < w; ++c) {
    for (int r = 0; r < h; ++r) {
      // The top row of a band is the highest bit. Row 14 of column c is in byte c + w, the second
      // band, as 0x80 >> 6 = 0x02.
      if (set(c, r)) pic[static_cast<size_t>(c + w * (r / 8))] |= static_cast<u8>(0x80 >> (r % 8));
    }
  }
  return pic;
}

// The pattern depends on column and row in different ways, so swapped or mirrored axes change the
// result. Row 14 is solid because it is the last row sampled when 16 rows are halved: 2 * 7 = 14.
bool pattern(int c, int r) { return (c + 3 * r) % 5 == 0 || r == 14; }

TEST_F(TaviGraph, Pictures) {
  // The bitmaps are static so that the drawing lambdas can use them without capturing them.
  static const std::vector<u8> pic16 = bitmap(16, 16, pattern);
  static const std::vector<u8> row14 = bitmap(16, 16, [](int, int r) { return r == 14; });
  static const std::vector<u8> row15 = bitmap(16, 16, [](int, int r) { return r == 15; });
  static const std::vector<u8> narrow = bitmap(4, 16, pattern);
  // Screen pixels where picture pixel (f(xi), g(yi)) is set, for box column xi and row yi
  // (0 the top) of a box at (x0, y0) of w x h.
  auto shown = [](int x0, int y0, int w, int h, const std::function<bool(int, int)>& set) {
    PixelSet out;
    for (int xi = 0; xi < w; ++xi) {
      for (int yi = 0; yi < h; ++yi) {
        const int x = x0 + xi;
        // Picture rows count down from the top while screen y counts up from the bottom. In the 16
        // x 16 box at (5, 5), row 0 lands on y 20.
        const int y = y0 + h - 1 - yi;
        if (set(xi, yi) && x >= 0 && x < 128 && y >= 0 && y < 64) out.insert({x, y});
      }
    }
    return out;
  };
  // A picture is scaled as soon as one side of the box is too small for it, and then both
  // directions are fitted: 4 x 16 into 8 x 8 doubles the columns while halving the rows. The
  // source index is truncated, so in the 12 x 5 box column 5 reads 5 * 16 / 12 = 6 and row 4 reads
  // 4 * 16 / 5 = 12.
  expect_drawings({
      {"16 x 16 into 8 x 8: every second column and row",
       [] { TAVI_Widget_Picture(0, 0, 8, 8, pic16.data(), 16, 16, 0); },
       shown(0, 0, 8, 8, [](int xi, int yi) { return pattern(2 * xi, 2 * yi); })},
      {"picture row 14 lands on screen row 0",
       [] { TAVI_Widget_Picture(0, 0, 8, 8, row14.data(), 16, 16, 0); }, box(0, 0, 7, 0)},
      {"picture row 15 is not shown",
       [] { TAVI_Widget_Picture(0, 0, 8, 8, row15.data(), 16, 16, 0); },
       {}},
      {"16 x 16 into 20 x 20: unscaled, row 0 at y0 + 15",
       [] { TAVI_Widget_Picture(5, 5, 20, 20, pic16.data(), 16, 16, 0); },
       shown(5, 5, 16, 16, pattern)},
      {"16 x 16 into 16 x 16: unscaled",
       [] { TAVI_Widget_Picture(5, 5, 16, 16, pic16.data(), 16, 16, 0); },
       shown(5, 5, 16, 16, pattern)},
      {"inverted, scaled: the other pixels of the box",
       [] { TAVI_Widget_Picture(40, 30, 8, 8, pic16.data(), 16, 16, 0x80); },
       box(40, 30, 47, 37) -
           shown(40, 30, 8, 8, [](int xi, int yi) { return pattern(2 * xi, 2 * yi); })},
      {"inverted, unscaled", [] { TAVI_Widget_Picture(5, 5, 30, 30, pic16.data(), 16, 16, 0x80); },
       box(5, 5, 20, 20) - shown(5, 5, 16, 16, pattern)},
      {"framed, scaled: the outline over the box's edge pixels",
       [] { TAVI_Widget_Picture(40, 30, 8, 8, pic16.data(), 16, 16, 0x40); },
       outline(40, 30, 47, 37) |
           shown(40, 30, 8, 8, [](int xi, int yi) { return pattern(2 * xi, 2 * yi); })},
      {"framed, unscaled: the frame is the box's, not the picture's",
       [] { TAVI_Widget_Picture(5, 5, 20, 20, pic16.data(), 16, 16, 0x40); },
       outline(5, 5, 24, 24) | shown(5, 5, 16, 16, pattern)},
      {"other mode bits are ignored",
       [] { TAVI_Widget_Picture(5, 5, 20, 20, pic16.data(), 16, 16, 0x3F); },
       shown(5, 5, 16, 16, pattern)},
      {"16 rows into 8, 4 columns into 8: columns doubled, rows halved",
       [] { TAVI_Widget_Picture(60, 10, 8, 8, narrow.data(), 4, 16, 0); },
       shown(60, 10, 8, 8, [](int xi, int yi) { return pattern(xi / 2, 2 * yi); })},
      {"16 x 16 into 12 x 5: nearest neighbour, truncated",
       [] { TAVI_Widget_Picture(60, 10, 12, 5, pic16.data(), 16, 16, 0); },
       shown(60, 10, 12, 5, [](int xi, int yi) { return pattern(xi * 16 / 12, yi * 16 / 5); })},
      {"scaled, off the top-right corner: cut there",
       [] { TAVI_Widget_Picture(124, 60, 8, 8, pic16.data(), 16, 16, 0x80); },
       box(124, 60, 127, 63) -
           shown(124, 60, 8, 8, [](int xi, int yi) { return pattern(2 * xi, 2 * yi); })},
      {"scaled, starting left of and below the screen",
       [] { TAVI_Widget_Picture(neg(-2), neg(-3), 8, 8, pic16.data(), 16, 16, 0x80); },
       box(0, 0, 5, 4) -
           shown(-2, -3, 8, 8, [](int xi, int yi) { return pattern(2 * xi, 2 * yi); })},
  });
}

TEST_F(TaviGraph, PictureIsOpaque) {
  static const std::vector<u8> pic16 = bitmap(16, 16, pattern);
  // Starting from a lit screen shows that clear picture pixels are written as dark, which the
  // drawing tables, starting dark, cannot tell from pixels left alone.
  light_screen();
  TAVI_Widget_Picture(0, 0, 8, 8, pic16.data(), 16, 16, 0);
  PixelSet background;
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; ++y) {
      // Screen row y shows picture row 2 * (7 - y). For y 0 that is the solid row 14, so the
      // bottom row stays lit.
      if (!pattern(2 * x, 2 * (7 - y))) background.insert({x, y});
    }
  }
  EXPECT_EQ(dark_pixels(), background);
}

TEST_F(TaviGraph, PictureOfNoPixelsShowsOnlyItsFrame) {
  // A single byte with all bits set stands behind both pictures. Had it been drawn despite the
  // zero width or height, pixels inside the boxes would light up.
  const u8 nothing = 0xFF;
  TAVI_Widget_Picture(10, 10, 6, 6, &nothing, 0, 16, 0x40);
  TAVI_Widget_Picture(30, 10, 6, 6, &nothing, 16, 0, 0);
  EXPECT_EQ(lit_pixels(), outline(10, 10, 15, 15));
}

// ---- The editor lock ---------------------------------------------------------------------------

TEST_F(TaviGraph, NothingIsDrawnWhileTheEditorIsOpenButTheProbeStillStores) {
  static const std::vector<u8> pic16 = bitmap(16, 16, pattern);
  s32 mem[4] = {1, 2, 3, 4};
  WaveMemBlk wmb{4, mem};
  // Both bits are set together here, so this test does not tell which one stops the widgets.
  TAVI_CSR = TAVI_CSR_EDIT | TAVI_CSR_IME;
  light_screen();
  // The whole frame buffer is compared, so a change outside the widgets' own boxes would fail as
  // well.
  const Gram before = snapshot();
  TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 0);
  TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 3);
  TAVI_Widget_Spectrum(20, 10, 4, 40, 50, -50, 4, mem);
  TAVI_Widget_Oscillogram(20, 10, 4, 40, 50, -50, &wmb);
  TAVI_Widget_Picture(0, 0, 8, 8, pic16.data(), 16, 16, 0xC0);
  TAVI_Widget_Picture(0, 0, 20, 20, pic16.data(), 16, 16, 0xC0);
  EXPECT_EQ(snapshot(), before);
  // Storing a sample touches the block and not the screen, so the curve has no gap for the time
  // the editor was open.
  TAVI_Oscillogram_Probe(&wmb, 5);
  EXPECT_EQ(std::vector<s32>(mem, mem + 4), (std::vector<s32>{2, 3, 4, 5}));

  // The other lock bits do not stop the widgets.
  TAVI_Clean();
  TAVI_CSR = TAVI_CSR_SPIN;
  TAVI_Widget_Bar(10, 10, 40, 8, 100, 0, 50, 0);
  EXPECT_EQ(lit_pixels(), filled_to(30));
}

}  // namespace
