// Sine, cosine, exponential and arctangent of arrays of floats, element for
// element bit for bit equal to the C library's sinf, cosf, sincosf, expf and atanf: on a
// processor with AVX2 and FMA four elements at a time by the library's own
// algorithm, elsewhere one library call per element.
#pragma once

#include <cstddef>
#include <cstring>

namespace zelka::simd {

// Four floats (ints) as one value, in the compilers' generic vector types:
// each lane is the IEEE single-precision operation of the scalar code (no
// contraction), in SSE registers on x86-64.
using v4f = float __attribute__((vector_size(16)));
using v4i = int __attribute__((vector_size(16)));

// p[0..3] as one value (any alignment), and back.
inline v4f load4(const float* p) {
    v4f v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, v4f v) { std::memcpy(p, &v, sizeof v); }

// Which code computes a batch.  fastest: the AVX2+FMA code where the
// processor has both and the check made at first use found it equal to the
// library, else the library call per element.  scalar: always the library.
// avx2: the AVX2+FMA code wherever the processor has it, checked or not
// (for the exhaustive checker and the tests, which compare it with the
// library); the library where it has not.
enum class Path { fastest, scalar, avx2 };

// True when the processor (and the operating system) can run AVX2 and FMA.
bool has_avx2_fma();

// True when Path::fastest runs the AVX2+FMA code: the processor has it and
// the code gave the library's bits on the check arguments (a library that
// rounds differently, such as its build without FMA, keeps the scalar path).
bool vector_path();

// For i < n: s[i] = sin(x[i]), c[i] = cos(x[i]).  An output may be x.  The
// library's errno and floating-point exception flags are not reproduced.
void sincos(const float* x, float* s, float* c, std::size_t n, Path path = Path::fastest);

// For i < n: c[i] = cos(x[i]).  c may be x.
void cos(const float* x, float* c, std::size_t n, Path path = Path::fastest);

// For i < n: y[i] = exp(x[i]).  y may be x.
void exp(const float* x, float* y, std::size_t n, Path path = Path::fastest);

// For i < n: y[i] = atan(x[i]) (glibc 2.36's atanf, eight at a time with
// AVX2; fastest takes it where the library gives its bits on the check
// arguments).  y may be x.
void atan(const float* x, float* y, std::size_t n, Path path = Path::fastest);

}  // namespace zelka::simd
