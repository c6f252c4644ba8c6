// Psi angles of crossings in the range of the scan.
#pragma once
#include "cryst/radiation.hpp"
namespace zelka {
// A psi angle (degrees) beyond +-180 brought back once by 360 (exactly
// +-180 stays); for a synchrotron source with a scan that starts at
// psia >= 0, a negative angle then gets 360 added, so that scans over
// 0..360 see angles in [0, 360).
inline float wrap_psi(float psi, Source source, float psia) {
    if (psi > 180.0f)
        psi -= 360.0f;
    else if (psi < -180.0f)
        psi += 360.0f;
    if (source == Source::synchrotron && psia >= 0.0f && psi < 0.0f) psi += 360.0f;
    return psi;
}
}  // namespace zelka
