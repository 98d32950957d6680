#include "track.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <iomanip>
#include <limits>
#include <numbers>
#include <sstream>

namespace world {

namespace {

constexpr double kPi = std::numbers::pi;

// What a query answers for a point that has no nearest wire.
constexpr double kNoAnswer = std::numeric_limits<double>::quiet_NaN();

double radians(double degrees) { return degrees * kPi / 180.0; }

// The angle in (-pi, pi] equal to `a` modulo a full turn.
double wrapped(double a) { return std::remainder(a, 2.0 * kPi); }

// What a command's handler gets: the words after the command and where they came from.
struct Line {
  // Refers to the caller's string, so a Line must not outlive the parse call that made it.
  const std::string& name;
  int number;
  std::vector<std::string> args;
};

[[noreturn]] void fail(const std::string& name, int line, const std::string& what) {
  throw TrackError(name + ":" + std::to_string(line) + ": " + what);
}

// The whole word must be a number: "1.5m" stops short of the end and fails, and "inf" or "nan",
// which from_chars accepts, fail the finite test. The index is not checked here; command() has
// already matched the number of words.
double number_arg(const Line& line, size_t index, const char* what) {
  const std::string& word = line.args[index];
  double value = 0.0;
  const char* end = word.data() + word.size();
  const auto [ptr, ec] = std::from_chars(word.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) {
    fail(line.name, line.number, std::string("bad number '") + word + "' for the " + what);
  }
  return value;
}

// A number within [lowest, highest]; `unit` follows the bounds in the message.
double bounded_arg(const Line& line, size_t index, const char* what, double lowest, double highest,
                   const char* unit) {
  const double value = number_arg(line, index, what);
  if (value < lowest || value > highest) {
    std::ostringstream message;
    message << "the " << what << " must be " << lowest << " to " << highest << " " << unit
            << ", not " << line.args[index];
    fail(line.name, line.number, message.str());
  }
  return value;
}

double length_arg(const Line& line, size_t index, const char* what, double shortest) {
  const double value = number_arg(line, index, what);
  if (value <= 0.0) fail(line.name, line.number, std::string("the ") + what + " must be positive");
  return bounded_arg(line, index, what, shortest, Track::kMaxLengthM, "m");
}

// The points of a circular arc from `pose` turning by `turn` radians (positive: left) on a
// circle of `radius`, at most kMaxChordDegrees apart; `pose` ends where the arc does.
std::vector<std::array<double, 2>> arc_points(Pose2& pose, double radius, double turn) {
  const double side = turn > 0.0 ? 1.0 : -1.0;
  const double cx = pose.x - side * radius * std::sin(pose.heading);
  const double cy = pose.y + side * radius * std::cos(pose.heading);
  const int chords = std::max(
      1, static_cast<int>(std::ceil(std::abs(turn) / radians(Track::kMaxChordDegrees) - 1e-9)));
  std::vector<std::array<double, 2>> points;
  for (int k = 0; k <= chords; ++k) {
    const double h = pose.heading + turn * k / chords;
    points.push_back({cx + side * radius * std::sin(h), cy - side * radius * std::cos(h)});
  }
  pose.heading = wrapped(pose.heading + turn);
  pose.x = points.back()[0];
  pose.y = points.back()[1];
  return points;
}

}  // namespace

// The names are indexed by the enum's value, so their order must follow that of PieceKind.
const char* kind_name(PieceKind kind) {
  static constexpr const char* kNames[] = {"line", "arc", "ring"};
  return kNames[static_cast<int>(kind)];
}

// The loader: a table of commands over the pose the wire has reached.
class TrackBuilder {
 public:
  // Keeps references to both arguments, which must outlive the builder.
  TrackBuilder(Track& track, const std::string& name) : track_(track), name_(name) {}

  void command(const std::string& word, Line& line) {
    struct Command {
      const char* word;
      size_t args;
      void (TrackBuilder::*run)(const Line&);
    };
    static constexpr Command kCommands[] = {
        {"start", 3, &TrackBuilder::start},
        {"line", 1, &TrackBuilder::line},
        {"arc", 2, &TrackBuilder::arc},
        {"roundabout", 2, &TrackBuilder::roundabout},
    };
    const auto* c = std::find_if(std::begin(kCommands), std::end(kCommands),
                                 [&](const Command& k) { return word == k.word; });
    if (c == std::end(kCommands)) fail(name_, line.number, "unknown command '" + word + "'");
    // This check lets the handlers index args without testing its size; a new command needs its
    // true count in the table.
    if (line.args.size() != c->args) {
      fail(name_, line.number,
           word + " takes " + std::to_string(c->args) + " values, not " +
               std::to_string(line.args.size()));
    }
    if (!started_ && c->run != &TrackBuilder::start) {
      fail(name_, line.number, "the track must begin with start");
    }
    // Remembered for finish(), whose errors concern the track as a whole and are reported at the
    // last command's line, or 0 if there was none.
    last_line_ = line.number;
    (this->*(c->run))(line);
  }

  void finish() {
    if (!started_) fail(name_, last_line_, "no start");
    if (track_.pieces_.empty()) fail(name_, last_line_, "no pieces");
    if (!(track_.main_length_ >= Track::kMinMainLengthM)) {
      std::ostringstream what;
      what << "the main line (the pieces other than roundabouts) is " << track_.main_length_
           << " m long: at least " << Track::kMinMainLengthM << " m";
      fail(name_, last_line_, what.str());
    }
    const Pose2 s = track_.start_;
    const double gap = std::hypot(pose_.x - s.x, pose_.y - s.y);
    const double turn = std::abs(wrapped(pose_.heading - s.heading)) * 180.0 / kPi;
    // Written so that a NaN fails too.
    if (!(gap <= Track::kClosePositionM && turn <= Track::kCloseHeadingDeg)) {
      std::ostringstream what;
      what << std::fixed << std::setprecision(3) << "the track does not close: it ends at ("
           << pose_.x << ", " << pose_.y << ") heading " << pose_.heading * 180.0 / kPi << " deg, "
           << gap << " m and " << turn << " deg from its start";
      fail(name_, last_line_, what.str());
    }
  }

 private:
  void start(const Line& line) {
    if (started_) fail(name_, line.number, "a second start");
    started_ = true;
    const double bound = Track::kMaxCoordinateM;
    const double x = bounded_arg(line, 0, "x", -bound, bound, "m");
    const double y = bounded_arg(line, 1, "y", -bound, bound, "m");
    const double heading =
        bounded_arg(line, 2, "heading", -Track::kMaxHeadingDeg, Track::kMaxHeadingDeg, "degrees");
    pose_ = {x, y, wrapped(radians(heading))};
    track_.start_ = pose_;
  }
  void line(const Line& line) {
    const double length = length_arg(line, 0, "length", Track::kMinPieceLengthM);
    const std::array<double, 2> from{pose_.x, pose_.y};
    pose_.x += length * std::cos(pose_.heading);
    pose_.y += length * std::sin(pose_.heading);
    add(PieceKind::line, line, {from, {pose_.x, pose_.y}});
  }
  void arc(const Line& line) {
    const double radius = length_arg(line, 0, "radius", Track::kMinRadiusM);
    const double angle = number_arg(line, 1, "angle");
    if (angle == 0.0 || std::abs(angle) > 360.0) {
      fail(name_, line.number, "the arc's angle must be nonzero and at most 360 degrees");
    }
    if (radius * radians(std::abs(angle)) < Track::kMinPieceLengthM) {
      std::ostringstream what;
      what << "the arc is shorter than " << Track::kMinPieceLengthM * 1000.0
           << " mm along its circle";
      fail(name_, line.number, what.str());
    }
    add(PieceKind::arc, line, arc_points(pose_, radius, radians(angle)));
  }
  // The ring leaves the pose where it was: the wire is back at the tangent point, same heading.
  void roundabout(const Line& line) {
    const double radius = length_arg(line, 0, "radius", Track::kMinRadiusM);
    const std::string& side = line.args[1];
    if (side != "left" && side != "right") {
      fail(name_, line.number, "a roundabout is left or right, not '" + side + "'");
    }
    Pose2 ring = pose_;
    const bool left = side == "left";
    const double turn = (left ? 2.0 : -2.0) * kPi;
    std::vector<std::array<double, 2>> points = arc_points(ring, radius, turn);
    check(line, points);
    track_.add_ring(pose_, radius, left, std::move(points), line.number);
  }

  // Checks a piece's points before the track takes them: within the bound, chords long enough
  // for a direction, and the wire's chords within their limit.
  void add(PieceKind kind, const Line& line, std::vector<std::array<double, 2>> points) {
    check(line, points);
    track_.add_piece(kind, line.number, std::move(points));
  }
  void check(const Line& line, const std::vector<std::array<double, 2>>& points) const {
    for (const auto& p : points) {
      if (!(std::abs(p[0]) <= Track::kMaxCoordinateM && std::abs(p[1]) <= Track::kMaxCoordinateM)) {
        std::ostringstream what;
        what << std::fixed << std::setprecision(3) << "the wire reaches (" << p[0] << ", " << p[1]
             << "), outside +-" << std::defaultfloat << std::setprecision(6)
             << Track::kMaxCoordinateM << " m on an axis";
        fail(name_, line.number, what.str());
      }
    }
    for (size_t i = 1; i < points.size(); ++i) {
      const double length =
          std::hypot(points[i][0] - points[i - 1][0], points[i][1] - points[i - 1][1]);
      if (!(length >= Track::kMinChordM)) {
        std::ostringstream what;
        what << "a chord of " << length << " m: at least " << Track::kMinChordM << " m";
        fail(name_, line.number, what.str());
      }
    }
    if (track_.segments_.size() + points.size() - 1 > Track::kMaxChords) {
      fail(name_, line.number,
           "the wire has more than " + std::to_string(Track::kMaxChords) + " chords");
    }
  }

  Track& track_;
  const std::string& name_;
  Pose2 pose_;
  bool started_ = false;
  int last_line_ = 0;
};

// Lines are numbered from 1 and blank or comment-only ones count too, so an error names the line
// seen in an editor. A TrackError leaves through here before the track is returned, so no caller
// gets a half-built one.
Track Track::parse(std::istream& in, const std::string& name) {
  Track track;
  TrackBuilder builder(track, name);
  std::string text;
  for (int number = 1; std::getline(in, text); ++number) {
    const size_t hash = text.find('#');
    if (hash != std::string::npos) text.erase(hash);
    std::istringstream words(text);
    std::string word;
    if (!(words >> word)) continue;
    Line line{name, number, {}};
    for (std::string arg; words >> arg;) line.args.push_back(arg);
    builder.command(word, line);
  }
  builder.finish();
  return track;
}

Track Track::parse_text(const std::string& text, const std::string& name) {
  std::istringstream in(text);
  return parse(in, name);
}

void Track::add_ring(const Pose2& junction, double radius, bool left,
                     std::vector<std::array<double, 2>> points, int source_line) {
  const double side = left ? 1.0 : -1.0;
  rings_.push_back({static_cast<int>(pieces_.size()), junction,
                    junction.x - side * radius * std::sin(junction.heading),
                    junction.y + side * radius * std::cos(junction.heading), radius, left,
                    main_length_});
  add_piece(PieceKind::ring, source_line, std::move(points));
}

void Track::add_piece(PieceKind kind, int source_line, std::vector<std::array<double, 2>> points) {
  const int index = static_cast<int>(pieces_.size());
  Piece piece{kind, source_line, kind == PieceKind::ring ? static_cast<int>(rings_.size()) - 1 : -1,
              std::move(points)};
  for (size_t i = 1; i < piece.points.size(); ++i) {
    const auto& a = piece.points[i - 1];
    const auto& b = piece.points[i];
    const double length = std::hypot(b[0] - a[0], b[1] - a[1]);
    segments_.push_back(
        {{a[0], a[1], 0.0}, {(b[0] - a[0]) / length, (b[1] - a[1]) / length, 0.0}, length, index});
    main_offset_.push_back(main_length_);
    if (kind != PieceKind::ring) main_length_ += length;
  }
  pieces_.push_back(std::move(piece));
}

Track::Nearest Track::nearest(double x, double y, bool main_only) const {
  Nearest best{kNoSegment, std::numeric_limits<double>::infinity(), 0.0};
  if (!std::isfinite(x) || !std::isfinite(y)) return best;
  x = std::clamp(x, -kFarM, kFarM);
  y = std::clamp(y, -kFarM, kFarM);
  for (size_t i = 0; i < segments_.size(); ++i) {
    const WireSegment& s = segments_[i];
    if (main_only && pieces_[static_cast<size_t>(s.piece)].kind == PieceKind::ring) continue;
    const double dx = x - s.from.x;
    const double dy = y - s.from.y;
    const double along = std::clamp(dx * s.direction.x + dy * s.direction.y, 0.0, s.length);
    const double d = std::hypot(dx - along * s.direction.x, dy - along * s.direction.y);
    if (d < best.distance) best = {i, d, along};
  }
  return best;
}

double Track::distance_to_wire(double x, double y) const { return wire_nearby(x, y).distance; }

int Track::ring_at(double x, double y) const { return wire_nearby(x, y).ring; }

Track::WireNearby Track::wire_nearby(double x, double y) const {
  const Nearest n = nearest(x, y, false);
  if (n.segment == kNoSegment) return {kNoAnswer, -1};
  return {n.distance, pieces_[static_cast<size_t>(segments_[n.segment].piece)].ring};
}

double Track::main_progress(double x, double y) const {
  const Nearest n = nearest(x, y, true);
  return n.segment == kNoSegment ? kNoAnswer : main_offset_[n.segment] + n.along;
}

double Track::main_progress(double x, double y, double near) const {
  if (!std::isfinite(near) || !std::isfinite(x) || !std::isfinite(y)) return main_progress(x, y);
  x = std::clamp(x, -kFarM, kFarM);
  y = std::clamp(y, -kFarM, kFarM);
  const double length = main_length_;
  near = std::clamp(near, 0.0, length);
  double best_distance = std::numeric_limits<double>::infinity();
  double best = near;
  for (size_t i = 0; i < segments_.size(); ++i) {
    const WireSegment& s = segments_[i];
    if (pieces_[static_cast<size_t>(s.piece)].kind == PieceKind::ring) continue;
    // The part of the segment within the window: the window's span shifted by a lap either way,
    // so that it reaches across the start.
    for (const double shift : {-length, 0.0, length}) {
      const double from = std::max(0.0, near + shift - kProgressWindowM - main_offset_[i]);
      const double to = std::min(s.length, near + shift + kProgressWindowM - main_offset_[i]);
      if (from > to) continue;
      const double dx = x - s.from.x;
      const double dy = y - s.from.y;
      const double along = std::clamp(dx * s.direction.x + dy * s.direction.y, from, to);
      const double d = std::hypot(dx - along * s.direction.x, dy - along * s.direction.y);
      if (d < best_distance) {
        best_distance = d;
        best = main_offset_[i] + along;
      }
    }
  }
  return best;
}

std::vector<std::array<double, 2>> Track::wire_polyline(size_t piece) const {
  // at() throws std::out_of_range for an index past the last piece.
  return pieces_.at(piece).points;
}

void Track::write_wire_csv(std::ostream& out) const {
  out << "piece,kind,x_m,y_m\n";
  for (size_t i = 0; i < pieces_.size(); ++i) {
    // Each piece writes both its ends, so a joint between two pieces appears twice.
    for (const auto& p : pieces_[i].points) {
      out << i << ',' << kind_name(pieces_[i].kind) << ',' << p[0] << ',' << p[1] << '\n';
    }
  }
}

}  // namespace world
