// The guide wire's magnetic field. The wire lies on the floor (z = 0) and carries a sinusoidal
// current; the field at every point oscillates in phase with it along the whole wire, so the
// amplitudes of the pieces' fields add as vectors and the field is given as its amplitude vector.
//
// Each straight segment's field is the closed form of the Biot-Savart law for a finite straight
// conductor from A to B (unit direction u, length L), at a point P at distance rho from its line:
//
//   B = mu0 I / (4 pi rho) * (cos a1 - cos a2) * (u x rho_hat)
//
// where rho_hat points from the line to P, cos a1 = (P - A).u / |P - A| and
// cos a2 = (P - B).u / |P - B|. An infinitely long wire (cos a1 = 1, cos a2 = -1) gives
// mu0 I / (2 pi rho) round the wire, the right-hand rule about the current.
#pragma once

#include <cstddef>

#include "track.h"

namespace world {

// The guide wire's source as contest rules fix it: 100 mA amplitude at 20 kHz.
inline constexpr double kWireCurrentA = 0.100;
inline constexpr double kWireFrequencyHz = 20000.0;
// The magnetic constant, 4 pi x 1e-7 T m / A (CODATA 2018: 1.25663706212e-6; the difference,
// 5e-10 relative, is far below anything a coil sees).
inline constexpr double kMu0 = 1.25663706212e-6;

// The field amplitude (tesla) of one segment carrying `current_a` at `point`.
Vec3 segment_field(const WireSegment& segment, Vec3 point, double current_a = kWireCurrentA);

// The field amplitude (tesla) of the whole wire at `point` (z > 0: above the floor).
Vec3 field_at(const Track& track, Vec3 point, double current_a = kWireCurrentA);

// The same at `count` points at once (the car's four coils), each bit for bit what field_at
// gives: the sums run over the segments in the same order with the same operations, four points
// side by side in the processor's vector registers where it has AVX.
void fields_at(const Track& track, const Vec3* points, size_t count, Vec3* out,
               double current_a = kWireCurrentA);

}  // namespace world
