// libFuzzer target of the track loader (Sim/world/track.cpp), built with clang++ outside the host
// build (make fuzz) from the loader's sources and the wire's field, which need nothing of the
// simulator. The input is a track file's text. A refusal must be a TrackError whose message
// names the file and a line; anything else escaping is a finding. A track the loader accepts
// must keep what it promises: pieces, chords of finite length of at least kMinChordM with unit
// directions, every point within the bound, a finite main line of kMinMainLengthM or more that
// closes on its start, rings whose junction, centre and radius are what their pieces drew, and
// finite answers of its queries (the progress near any given one among them) and of the field at
// every finite point.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "track.h"
#include "wire_field.h"

namespace {

using world::Track;

[[noreturn]] void fail(const char* what, const std::string& text) {
  std::fprintf(stderr, "track_fuzz: %s\n--- track ---\n%s\n---\n", what, text.c_str());
  std::abort();
}

bool within_bound(double x, double y) {
  return std::abs(x) <= Track::kMaxCoordinateM && std::abs(y) <= Track::kMaxCoordinateM;
}

void check_queries(const Track& t, double x, double y, const std::string& text) {
  const double distance = t.distance_to_wire(x, y);
  const double progress = t.main_progress(x, y);
  const int ring = t.ring_at(x, y);
  if (!std::isfinite(x) || !std::isfinite(y)) {
    if (!std::isnan(distance) || !std::isnan(progress) || ring != -1) {
      fail("a point that is not finite got a nearest wire", text);
    }
    return;
  }
  if (!std::isfinite(distance) || distance < 0) fail("distance to the wire", text);
  if (!(progress >= 0 && progress <= t.main_length())) fail("progress along the main line", text);
  if (ring < -1 || ring >= static_cast<int>(t.ring_count())) fail("ring index", text);
  constexpr double kNears[] = {0.0, 0.5, 1e9, -1e9, std::numeric_limits<double>::quiet_NaN()};
  for (const double near : kNears) {
    const double p = t.main_progress(x, y, near < 1 ? near * t.main_length() : near);
    if (!(p >= 0 && p <= t.main_length())) fail("progress near a given one", text);
  }
}

// A ring's record against its piece: the piece's first and last points at the junction, every
// point on the circle of the ring's centre and radius, its junction's progress on the main line.
void check_ring(const Track& t, size_t index, const std::string& text) {
  const world::Ring& r = t.rings()[index];
  if (r.piece < 0 || static_cast<size_t>(r.piece) >= t.pieces().size()) fail("ring piece", text);
  const world::Piece& p = t.pieces()[static_cast<size_t>(r.piece)];
  if (p.kind != world::PieceKind::ring || p.ring != static_cast<int>(index)) {
    fail("a ring's piece is not that ring", text);
  }
  if (!(r.radius >= Track::kMinRadiusM && r.radius <= Track::kMaxLengthM)) fail("radius", text);
  const double tolerance = 1e-9 * std::max(1.0, Track::kMaxCoordinateM);
  for (const auto& q : {p.points.front(), p.points.back()}) {
    if (!(std::hypot(q[0] - r.junction.x, q[1] - r.junction.y) <= tolerance)) {
      fail("a ring that does not begin and end at its junction", text);
    }
  }
  for (const auto& q : p.points) {
    if (!(std::abs(std::hypot(q[0] - r.centre_x, q[1] - r.centre_y) - r.radius) <= tolerance)) {
      fail("a ring's point off its circle", text);
    }
  }
  if (!(r.junction_progress >= 0 && r.junction_progress <= t.main_length())) {
    fail("a ring's junction off the main line", text);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  try {
    const Track t = Track::parse_text(text, "fuzz.track");
    if (t.pieces().empty() || t.segments().empty()) fail("accepted without pieces", text);
    if (t.segments().size() > Track::kMaxChords) fail("more chords than the limit", text);
    if (!std::isfinite(t.main_length()) || t.main_length() < Track::kMinMainLengthM) {
      fail("main line too short or not finite", text);
    }
    const world::Pose2 start = t.start();
    if (!within_bound(start.x, start.y) || !std::isfinite(start.heading)) fail("start", text);
    size_t rings = 0;
    const world::Piece* last_main = nullptr;
    for (const world::Piece& p : t.pieces()) {
      if (p.points.size() < 2) fail("a piece without a chord", text);
      for (const auto& q : p.points) {
        if (!within_bound(q[0], q[1])) fail("a point beyond the bound or not finite", text);
      }
      if (p.kind == world::PieceKind::ring) {
        if (p.ring != static_cast<int>(rings++)) fail("rings numbered out of order", text);
      } else {
        last_main = &p;
      }
    }
    if (rings != t.ring_count()) fail("ring count", text);
    for (size_t i = 0; i < t.ring_count(); ++i) check_ring(t, i, text);
    if (last_main == nullptr) fail("no main line", text);
    const auto& end = last_main->points.back();
    if (!(std::hypot(end[0] - start.x, end[1] - start.y) <= Track::kClosePositionM + 1e-9)) {
      fail("accepted without closing", text);
    }
    for (const world::WireSegment& s : t.segments()) {
      if (!std::isfinite(s.length) || s.length < Track::kMinChordM) fail("chord length", text);
      const double unit = std::hypot(s.direction.x, s.direction.y);
      if (!(std::abs(unit - 1.0) < 1e-9) || s.direction.z != 0) fail("chord direction", text);
      if (s.piece < 0 || static_cast<size_t>(s.piece) >= t.pieces().size()) fail("piece", text);
    }

    // The queries at the start, at the first points of a few pieces just off the wire, far out
    // and beyond any number, and the field above the start.
    constexpr double huge = std::numeric_limits<double>::max();
    constexpr double nan = std::numeric_limits<double>::quiet_NaN();
    constexpr double inf = std::numeric_limits<double>::infinity();
    const double fixed[][2] = {{start.x, start.y}, {0, 0},   {1e6, -1e6}, {huge, -huge},
                               {-huge, 1e-300},    {nan, 0}, {0, inf},    {-inf, nan}};
    for (const auto& p : fixed) check_queries(t, p[0], p[1], text);
    for (size_t i = 0; i < t.pieces().size() && i < 4; ++i) {
      const auto& q = t.pieces()[i].points.front();
      check_queries(t, q[0] + 0.03, q[1] - 0.02, text);
    }
    const world::Vec3 b = world::field_at(t, {start.x + 0.2, start.y, 0.07});
    if (!std::isfinite(b.x) || !std::isfinite(b.y) || !std::isfinite(b.z)) fail("field", text);
  } catch (const world::TrackError& e) {
    const std::string message = e.what();
    const std::string head = "fuzz.track:";
    size_t digits = head.size();
    while (digits < message.size() && message[digits] >= '0' && message[digits] <= '9') ++digits;
    if (message.rfind(head, 0) != 0 || digits == head.size() ||
        message.compare(digits, 2, ": ") != 0) {
      fail("a refusal that does not name the file and line", text + "\n" + message);
    }
  }
  return 0;
}
