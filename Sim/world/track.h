// The guide-wire track: a closed wire on the floor built from pieces (straights, arcs and
// roundabouts) read from a text file, kept as the straight segments the field is computed over,
// and the queries the runner's summary asks about a position (distance to the wire, which ring,
// progress along the main line).
//
// File format, one command a line, '#' starts a comment:
//   start <x_m> <y_m> <heading_deg>     the first line: where the wire starts and its direction
//   line <length_m>                     a straight
//   arc <radius_m> <angle_deg>          a curve, positive angles turn left (counter-clockwise)
//   roundabout <radius_m> left|right    a full ring tangent to the main line at this point, on
//                                       that side; the wire goes round it once and continues
// The wire must come back to its start (within 1 cm and 1 degree). Its current flows in the
// order of the pieces: a ring on the right is run clockwise, one on the left counter-clockwise,
// so that the wire leaves and rejoins the main line smoothly.
//
// Every value is checked (the limits are Track's constants below, with their reasons), and so
// is the whole: a refusal names the file and the line. A track the loader accepts has pieces,
// chords at least kMinChordM long, a main line of kMinMainLengthM or more, and every point
// within kMaxCoordinateM of the origin on both axes; its queries answer every finite point with
// finite values.
#pragma once

#include <array>
#include <cstddef>
#include <istream>
#include <ostream>
#include <stdexcept>
#include <string>
#include <vector>

namespace world {

struct Vec3 {
  double x = 0.0;
  double y = 0.0;
  double z = 0.0;
};

// A point and a direction on the floor; heading in radians counter-clockwise from +x.
struct Pose2 {
  double x = 0.0;
  double y = 0.0;
  double heading = 0.0;
};

// A loader's refusal: the message starts with "<name>:<line>: ".
class TrackError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class PieceKind { line, arc, ring };

const char* kind_name(PieceKind kind);

// One straight stretch of wire on the floor (z = 0), with its unit direction (the current's).
struct WireSegment {
  Vec3 from;
  Vec3 direction;
  double length = 0.0;
  int piece = 0;
};

// A ring as the queries and the lap meter see it: where it meets the main line (the tangent
// point, with the main line's heading there), its centre and radius, and its side.
struct Ring {
  int piece = 0;
  Pose2 junction;
  double centre_x = 0.0;
  double centre_y = 0.0;
  double radius = 0.0;
  bool left = false;             // on the left of the main line's heading
  double junction_progress = 0;  // main-line metres from the start to the junction
};

struct Piece {
  PieceKind kind = PieceKind::line;
  int source_line = 0;                        // line of the track file it came from
  int ring = -1;                              // rings: their index in file order
  std::vector<std::array<double, 2>> points;  // the wire's polyline, in current order
};

class Track {
 public:
  // Arcs and rings are split into chords of at most this angle for the field.
  static constexpr double kMaxChordDegrees = 2.0;
  // How near the end pose must come to the start pose.
  static constexpr double kClosePositionM = 0.01;
  static constexpr double kCloseHeadingDeg = 1.0;

  // The loader's limits.
  // Every point of the wire, the start among them, within this of the origin on both axes: a
  // room, a hall or a car park fits many times over, and at 1000 m a coordinate's rounding
  // (1e-13 m) stays ten orders below the 1 cm the track must close within.
  static constexpr double kMaxCoordinateM = 1000.0;
  // A start's heading, in degrees either way.
  static constexpr double kMaxHeadingDeg = 360.0;
  // The longest line and the largest radius: the bound's own size.
  static constexpr double kMaxLengthM = 1000.0;
  // The smallest radius of an arc or a ring: the sensor bar reaches 10 cm either side of the
  // car, a wire bent tighter than 5 cm is no curve it follows, and 2-degree chords on it are
  // still 1.7 mm long.
  static constexpr double kMinRadiusM = 0.05;
  // The shortest line, and the shortest arc along its circle (radius x angle).
  static constexpr double kMinPieceLengthM = 0.001;
  // The shortest chord the field is summed over: its direction divides by its length. The two
  // limits above keep every chord longer (a 1 mm line; an arc of 1 mm or of chords of at least
  // 1 degree on 5 cm, 0.87 mm); the loader checks it all the same.
  static constexpr double kMinChordM = 0.0005;
  // The shortest main line (the pieces other than rings): a lap is counted on it, and a circle
  // of 1 m has a 16 cm radius, about the tightest the car follows with its sensor bar 20 cm
  // ahead of the axle. It is also far longer than the car moves in a control cycle (5 mm at
  // 1 m/s), so that a lap's progress is never mistaken for a step backwards.
  static constexpr double kMinMainLengthM = 1.0;
  // The most chords (straight segments) of the whole wire. The four coils sum the field of
  // every chord at most once per millisecond of virtual time (once a control cycle, when the
  // converter reads them), at about 15 ns a chord on the host: 5000 chords cost at most 0.3 ms
  // of wall time per virtual millisecond, so a run stays faster than real time on either engine.
  // The default track has 639 (a full ring is 180, a 90-degree arc 45).
  static constexpr size_t kMaxChords = 5000;

  // Reads a track; `name` prefixes the error messages. Throws TrackError.
  static Track parse(std::istream& in, const std::string& name);
  static Track parse_text(const std::string& text, const std::string& name);
  // The track of Sim/world/tracks/default.track (its text is built into the program).
  static const Track& default_track();

  Pose2 start() const { return start_; }
  const std::vector<WireSegment>& segments() const { return segments_; }
  const std::vector<Piece>& pieces() const { return pieces_; }
  size_t ring_count() const { return rings_.size(); }
  const std::vector<Ring>& rings() const { return rings_; }

  // The queries take a point on the floor. A point that is not finite has no nearest wire:
  // the distance and the progress are NaN, the ring -1. Points further out than kFarM on an axis
  // are taken at that bound, so that every finite point gets finite answers.
  static constexpr double kFarM = 1e12;
  // Distance on the floor from (x, y) to the nearest wire, main line or ring.
  double distance_to_wire(double x, double y) const;
  // The ring whose wire is nearest, -1 when the main line's is.
  int ring_at(double x, double y) const;
  // Both from one search of the wire.
  struct WireNearby {
    double distance;
    int ring;
  };
  WireNearby wire_nearby(double x, double y) const;
  // Metres along the main line (rings left out) to the point nearest (x, y), from the start:
  // 0 .. main_length().
  double main_progress(double x, double y) const;
  // The same, nearest among the main line's points within kProgressWindowM of `near` along the
  // main line (either way, round the lap): where the main line crosses itself (a figure eight)
  // the point stays on the branch the car follows instead of jumping to the other one. A `near`
  // that is not finite, or a point that is not, answers as main_progress.
  static constexpr double kProgressWindowM = 1.0;
  double main_progress(double x, double y, double near) const;
  double main_length() const { return main_length_; }

  // A piece's wire as points, for plotting.
  std::vector<std::array<double, 2>> wire_polyline(size_t piece) const;
  // Every piece's points, one row each: piece,kind,x_m,y_m (with a header row).
  void write_wire_csv(std::ostream& out) const;

 private:
  friend class TrackBuilder;
  // Only the loader makes tracks: a track always has what it checks.
  Track() = default;
  static constexpr size_t kNoSegment = static_cast<size_t>(-1);
  struct Nearest {
    size_t segment = kNoSegment;
    double distance = 0.0;
    double along = 0.0;  // metres from the segment's start to the foot of the perpendicular
  };
  Nearest nearest(double x, double y, bool main_only) const;
  void add_piece(PieceKind kind, int source_line, std::vector<std::array<double, 2>> points);
  void add_ring(const Pose2& junction, double radius, bool left,
                std::vector<std::array<double, 2>> points, int source_line);

  Pose2 start_;
  std::vector<Piece> pieces_;
  std::vector<WireSegment> segments_;
  std::vector<double> main_offset_;  // per segment: main-line metres before it (rings: unused)
  double main_length_ = 0.0;
  std::vector<Ring> rings_;
};

}  // namespace world
