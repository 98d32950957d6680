// Lines, polylines, rectangles and circles. Each case is drawn twice: on a dark screen, where
// exactly the expected pixels must light up, and on a lit screen, where exactly the expected
// pixels must go dark (the dark pixels of a stroke are written, not skipped).
#include <string>
#include <vector>

#include "tavi_test_support.h"

namespace {

using namespace tavi_test;

// The drawing calls take their coordinates as u32, so a position left of or below the screen is
// passed as the value modulo 2^32: neg(-3) is 4294967293, and three steps to the right wrap it
// round to column 0.
constexpr u32 neg(int v) { return static_cast<u32>(v); }

// One shape and the pixels it must write. The two sets share no pixel, and a pixel in neither must
// keep its colour on both screens. draw is a plain function pointer, so only lambdas without
// captures convert to it.
struct Drawing {
  const char* what;
  void (*draw)();
  PixelSet lit;      // lit on a dark screen
  PixelSet cleared;  // dark on a lit screen
};

// A pixel the stroke lights can't be seen on the lit screen, and one it clears can't be seen on
// the dark one, so both passes are needed to catch every write. The sets are compared for
// equality, so a stray pixel fails a case just as a missing one does. EXPECT lets the remaining
// cases run after a failure.
void expect_drawings(const std::vector<Drawing>& cases) {
  for (const Drawing& c : cases) {
    TAVI_Clean();
    c.draw();
    EXPECT_EQ(lit_pixels(), c.lit) << c.what << ", on a dark screen";
    light_screen();
    c.draw();
    EXPECT_EQ(dark_pixels(), c.cleared) << c.what << ", on a lit screen";
  }
  TAVI_Clean();
}

// The order of xs has no effect on the resulting set, so the leftward cases can list their columns
// in drawing order.
PixelSet row(int y, std::initializer_list<int> xs) {
  PixelSet out;
  for (int x : xs) out.insert({x, y});
  return out;
}

TEST(TaviGBasic, Lines) {
  // Counting a line's pixels from 1 at its start, dots light the odd ones and dashes those with k
  // % 4 of 2 or 3, so pixels 2, 3, 6 and 7 of eight. Only the low two mode bits matter to a line:
  // 5 & 3 is 1, 4 & 3 is 0. On sloped lines a minor coordinate exactly halfway goes on in the
  // direction of travel: from (0, 0) to (4, 2), column 1 is at height 0.5 and takes row 1, while
  // the way back takes row 0 there.
  expect_drawings({
      {"single point, plain", [] { TAVI_GBasic_Line(3, 5, 3, 5, TAVI_LINE_PLAIN); }, {{3, 5}}, {}},
      {"single point, dotted", [] { TAVI_GBasic_Line(3, 5, 3, 5, TAVI_LINE_DOT); }, {{3, 5}}, {}},
      {"single point, erase", [] { TAVI_GBasic_Line(3, 5, 3, 5, TAVI_LINE_ERASE); }, {}, {{3, 5}}},
      {"single point, dashed: its first pixel is dark",
       [] { TAVI_GBasic_Line(3, 5, 3, 5, TAVI_LINE_DASH); },
       {},
       {{3, 5}}},
      {"dotted to the right", [] { TAVI_GBasic_Line(0, 0, 7, 0, TAVI_LINE_DOT); },
       row(0, {0, 2, 4, 6}), row(0, {1, 3, 5, 7})},
      {"dotted to the left: the pattern starts at the start point",
       [] { TAVI_GBasic_Line(7, 0, 0, 0, TAVI_LINE_DOT); }, row(0, {7, 5, 3, 1}),
       row(0, {6, 4, 2, 0})},
      {"dashed", [] { TAVI_GBasic_Line(0, 0, 7, 0, TAVI_LINE_DASH); }, row(0, {1, 2, 5, 6}),
       row(0, {0, 3, 4, 7})},
      {"dashed, vertical, downward",
       [] { TAVI_GBasic_Line(9, 20, 9, 12, TAVI_LINE_DASH); },
       {{9, 19}, {9, 18}, {9, 15}, {9, 14}},
       {{9, 20}, {9, 17}, {9, 16}, {9, 13}, {9, 12}}},
      {"mode 5 is plain", [] { TAVI_GBasic_Line(0, 0, 2, 0, 5); }, row(0, {0, 1, 2}), {}},
      {"mode 4 erases", [] { TAVI_GBasic_Line(0, 0, 2, 0, 4); }, {}, row(0, {0, 1, 2})},
      {"flat: the minor axis steps right after the start pixel",
       [] { TAVI_GBasic_Line(0, 0, 4, 2, TAVI_LINE_PLAIN); },
       {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}},
       {}},
      {"flat, drawn backwards: other pixels",
       [] { TAVI_GBasic_Line(4, 2, 0, 0, TAVI_LINE_PLAIN); },
       {{4, 2}, {3, 1}, {2, 1}, {1, 0}, {0, 0}},
       {}},
      {"steep",
       [] { TAVI_GBasic_Line(1, 0, 2, 4, TAVI_LINE_PLAIN); },
       {{1, 0}, {1, 1}, {2, 2}, {2, 3}, {2, 4}},
       {}},
      {"diagonal",
       [] { TAVI_GBasic_Line(0, 0, 3, 3, TAVI_LINE_PLAIN); },
       {{0, 0}, {1, 1}, {2, 2}, {3, 3}},
       {}},
      {"anti-diagonal, dotted",
       [] { TAVI_GBasic_Line(10, 3, 7, 6, TAVI_LINE_DOT); },
       {{10, 3}, {8, 5}},
       {{9, 4}, {7, 6}}},
      {"starting left of the screen",
       [] { TAVI_GBasic_Line(neg(-3), 2, 3, 2, TAVI_LINE_PLAIN); },
       row(2, {0, 1, 2, 3}),
       {}},
      {"starting below the screen",
       [] { TAVI_GBasic_Line(2, neg(-2), 2, 2, TAVI_LINE_PLAIN); },
       {{2, 0}, {2, 1}, {2, 2}},
       {}},
      {"running off the top-right corner",
       [] { TAVI_GBasic_Line(126, 62, 130, 66, TAVI_LINE_PLAIN); },
       {{126, 62}, {127, 63}},
       {}},
      {"entirely off the screen", [] { TAVI_GBasic_Line(neg(-50), 10, neg(-1), 40, 1); }, {}, {}},
  });
}

TEST(TaviGBasic, Polylines) {
  // Points are stored flat as x, y pairs, and the calls pass the number of points, not of values:
  // these six numbers are 3 points. The arrays are static so that the lambdas can use them without
  // a capture.
  static const u32 corner[] = {0, 0, 4, 0, 4, 3};
  static const u32 dotted[] = {0, 0, 3, 0, 3, 3};
  static const u32 one[] = {20, 30};
  expect_drawings({
      {"no point", [] { TAVI_GBasic_MultiLine(one, 0, TAVI_LINE_PLAIN); }, {}, {}},
      {"one point is lit even in erase mode",
       [] { TAVI_GBasic_MultiLine(one, 1, TAVI_LINE_ERASE); },
       {{20, 30}},
       {}},
      {"two segments sharing the middle point",
       [] { TAVI_GBasic_MultiLine(corner, 3, TAVI_LINE_PLAIN); },
       {{0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 0}, {4, 1}, {4, 2}, {4, 3}},
       {}},
      // The first segment leaves (3, 0) dark as its 4th pixel; the second restarts its
      // pattern there and lights it.
      {"dotted segments restart their pattern",
       [] { TAVI_GBasic_MultiLine(dotted, 3, TAVI_LINE_DOT); },
       {{0, 0}, {2, 0}, {3, 0}, {3, 2}},
       {{1, 0}, {3, 1}, {3, 3}}},
  });
}

TEST(TaviGBasic, Rectangles) {
  const PixelSet area = box(5, 5, 10, 10);
  PixelSet border = area;
  // The 6 by 6 area has 36 pixels; taking out the inner 4 by 4 leaves a border of 20. The outline
  // case has nothing in its cleared set, so the inside must stay untouched as well.
  for (const Pixel& p : box(6, 6, 9, 9)) border.erase(p);
  // A corner written by two sides ends with the later value. In the first dotted outline the top
  // side lights (4, 3) as its 5th pixel, then the right side clears it as its 4th, so it belongs
  // to the cleared set.
  expect_drawings({
      {"filled, corners given high to low",
       [] { TAVI_GBasic_Rectangle(10, 10, 5, 5, TAVI_FILL); },
       area,
       {}},
      {"any mode with bit 2 fills", [] { TAVI_GBasic_Rectangle(5, 10, 10, 5, 7); }, area, {}},
      {"mode 0 clears the area", [] { TAVI_GBasic_Rectangle(10, 5, 5, 10, 0); }, {}, area},
      {"outline", [] { TAVI_GBasic_Rectangle(10, 10, 5, 5, TAVI_LINE_PLAIN); }, border, {}},
      {"filled, one column",
       [] { TAVI_GBasic_Rectangle(3, 6, 3, 2, TAVI_FILL); },
       box(3, 2, 3, 6),
       {}},
      {"filled, one row",
       [] { TAVI_GBasic_Rectangle(8, 4, 2, 4, TAVI_FILL); },
       box(2, 4, 8, 4),
       {}},
      {"filled, one pixel", [] { TAVI_GBasic_Rectangle(8, 4, 8, 4, TAVI_FILL); }, {{8, 4}}, {}},
      {"filled, off the top-right",
       [] { TAVI_GBasic_Rectangle(120, 60, 130, 70, TAVI_FILL); },
       box(120, 60, 127, 63),
       {}},
      {"filled, reaching below and left of the screen",
       [] { TAVI_GBasic_Rectangle(neg(-4), neg(-3), 5, 2, TAVI_FILL); },
       box(0, 0, 5, 2),
       {}},
      {"filled, the same given the other way round",
       [] { TAVI_GBasic_Rectangle(5, 2, neg(-4), neg(-3), TAVI_FILL); },
       box(0, 0, 5, 2),
       {}},
      {"cleared, reaching below the screen",
       [] { TAVI_GBasic_Rectangle(2, 3, 6, neg(-30000), 0); },
       {},
       box(2, 0, 6, 3)},
      // Left (0,0)-(0,3), top (0,3)-(4,3), right (4,0)-(4,3), bottom (0,0)-(4,0), each
      // restarting the dots at its first corner; a corner keeps the later line's value.
      {"dotted outline: sides in order and direction",
       [] { TAVI_GBasic_Rectangle(0, 0, 4, 3, TAVI_LINE_DOT); },
       {{0, 0}, {0, 2}, {0, 3}, {2, 3}, {4, 0}, {4, 2}, {2, 0}},
       {{0, 1}, {1, 3}, {3, 3}, {4, 1}, {4, 3}, {1, 0}, {3, 0}}},
      {"dotted outline, corners swapped: the corners are not reordered",
       [] { TAVI_GBasic_Rectangle(4, 3, 0, 0, TAVI_LINE_DOT); },
       {{4, 3}, {4, 1}, {4, 0}, {2, 0}, {0, 1}, {2, 3}, {0, 3}},
       {{4, 2}, {3, 0}, {1, 0}, {0, 2}, {0, 0}, {3, 3}, {1, 3}}},
  });
}

// First-octant points of a circle expanded by its eight-way symmetry around (cx, cy).
PixelSet symmetric(int cx, int cy, std::initializer_list<Pixel> octant) {
  PixelSet out;
  // Each pair is an offset from the centre. Points on an axis or a diagonal give only four
  // distinct pixels, and the set merges the repeats: the four pairs for radius 5 make 4 + 8 + 8 +
  // 4 = 24 pixels.
  for (auto [a, b] : octant) {
    for (int sa : {1, -1}) {
      for (int sb : {1, -1}) {
        for (const Pixel& p : {Pixel{cx + sa * a, cy + sb * b}, Pixel{cx + sb * b, cy + sa * a}}) {
          // Points off the screen are dropped, not wrapped: around (2, 1) the offset (-5, 0) lands
          // on column -3 and must not turn up at the right edge.
          if (p.first >= 0 && p.first < 128 && p.second >= 0 && p.second < 64) out.insert(p);
        }
      }
    }
  }
  return out;
}

// Each pair is a row and its half width, so {13, 1} around column 10 covers columns 9 to 11.
// Nothing is clipped here: centre 0 with half width 3 asks box for columns -3 to 3.
PixelSet filled_rows(int cx, std::initializer_list<std::pair<int, int>> rows_and_half_widths) {
  PixelSet out;
  for (auto [y, half] : rows_and_half_widths) {
    for (const Pixel& p : box(cx - half, y, cx + half, y)) out.insert(p);
  }
  return out;
}

TEST(TaviGBasic, Circles) {
  const PixelSet ring5 = symmetric(20, 20, {{0, 5}, {1, 5}, {2, 4}, {3, 3}});
  // Modes work differently here than for rectangles: mode 0 clears only the outline and leaves the
  // inside alone, and mode 5 draws an outline although it has bit 2 set.
  expect_drawings({
      {"radius 0", [] { TAVI_GBasic_Circle(30, 30, 0, TAVI_LINE_PLAIN); }, {{30, 30}}, {}},
      {"radius 0, filled", [] { TAVI_GBasic_Circle(30, 30, 0, TAVI_FILL); }, {{30, 30}}, {}},
      {"radius 0, cleared", [] { TAVI_GBasic_Circle(30, 30, 0, 0); }, {}, {{30, 30}}},
      {"radius 5", [] { TAVI_GBasic_Circle(20, 20, 5, TAVI_LINE_PLAIN); }, ring5, {}},
      {"radius 5, dashed mode still draws a continuous outline",
       [] { TAVI_GBasic_Circle(20, 20, 5, TAVI_LINE_DASH); },
       ring5,
       {}},
      {"radius 5, mode 5 is an outline", [] { TAVI_GBasic_Circle(20, 20, 5, 5); }, ring5, {}},
      {"radius 5, mode 0 clears the outline", [] { TAVI_GBasic_Circle(20, 20, 5, 0); }, {}, ring5},
      {"radius 5 at the corner: clipped, not wrapped",
       [] { TAVI_GBasic_Circle(2, 1, 5, TAVI_LINE_PLAIN); },
       symmetric(2, 1, {{0, 5}, {1, 5}, {2, 4}, {3, 3}}),
       {}},
      {"radius 3, filled",
       [] { TAVI_GBasic_Circle(10, 10, 3, TAVI_FILL); },
       filled_rows(10, {{13, 1}, {12, 2}, {11, 3}, {10, 3}, {9, 3}, {8, 2}, {7, 1}}),
       {}},
      {"radius 3, filled, at the bottom-left corner",
       [] { TAVI_GBasic_Circle(0, 0, 3, TAVI_FILL); },
       filled_rows(0, {{3, 1}, {2, 2}, {1, 3}, {0, 3}}),
       {}},
  });
}

// The outline of radius 5 as a picture: a closed ring, every pixel touching two others (8-way),
// no gap at the diagonals, the inside cut off from the outside.
TEST(TaviGBasic, CircleIsAClosedEightConnectedRing) {
  TAVI_Clean();
  TAVI_GBasic_Circle(20, 20, 5, TAVI_LINE_PLAIN);
  const PixelSet ring = lit_pixels();
  TAVI_Clean();
  // With no pixels the neighbour loop below would pass without checking anything.
  ASSERT_FALSE(ring.empty());

  for (auto [x, y] : ring) {
    int neighbours = 0;
    for (int dx = -1; dx <= 1; ++dx) {
      for (int dy = -1; dy <= 1; ++dy) {
        if ((dx || dy) && ring.count({x + dx, y + dy})) ++neighbours;
      }
    }
    // A pixel with fewer than two neighbours would be a loose end, where the ring is broken.
    EXPECT_GE(neighbours, 2) << "(" << x << ", " << y << ")";
  }

  // Flood the dark pixels from the centre, 4-way: an 8-connected ring holds the flood inside.
  PixelSet inside;
  // Steps are 4-way because an 8-way flood would slip through an intact ring diagonally, for
  // example from (22, 23) to (23, 24) between the ring pixels (22, 24) and (23, 23).
  std::vector<Pixel> todo{{20, 20}};
  while (!todo.empty()) {
    const Pixel p = todo.back();
    todo.pop_back();
    // Neighbours are pushed unchecked and sorted out here; skipping pixels already visited is what
    // lets the loop end.
    if (ring.count(p) || inside.count(p)) continue;
    // The ring reaches exactly 5 from the centre, so a flood that escapes soon hits 6 and fails.
    // The ASSERT also leaves the test at that point; the set knows no screen edges, so a leaking
    // flood would otherwise keep spreading.
    ASSERT_TRUE(std::abs(p.first - 20) <= 5 && std::abs(p.second - 20) <= 5)
        << "the inside leaks out at (" << p.first << ", " << p.second << ")";
    inside.insert(p);
    todo.insert(todo.end(), {{p.first + 1, p.second},
                             {p.first - 1, p.second},
                             {p.first, p.second + 1},
                             {p.first, p.second - 1}});
  }
  // The flood must also have filled the inside: (24, 20) and (20, 16) lie right against the ring,
  // and (22, 22) is next to its diagonal pixel (23, 23).
  EXPECT_TRUE(inside.count({24, 20}) && inside.count({20, 16}) && inside.count({22, 22}));
}

}  // namespace
