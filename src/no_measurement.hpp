// The value of a step of a measured scan that has no measurement: the
// readers preset every step with it, the evaluation and the summary pass
// over it, the plot leaves it out of the measured curve.
#pragma once
namespace zelka {
constexpr float kNoMeasurement = 1.0e20f;
}  // namespace zelka
