#pragma once
// QF_WIDEST_VECTORS before a function builds it twice on x86-64, for AVX2 and
// for the baseline, and picks one when the program is loaded: for the few
// loops whose columns take fewer instructions with the wider registers.

#if defined(__x86_64__) && defined(__GNUC__)
#define QF_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QF_WIDEST_VECTORS
#endif

// QF_AVX2 before a function written with AVX2 intrinsics (<immintrin.h>),
// called only when ProcessorHasAvx2(); where QF_HAVE_AVX2_PATHS is not
// defined there is none and the portable loop does the work.
#if defined(__x86_64__) && defined(__GNUC__)
#define QF_HAVE_AVX2_PATHS 1
#define QF_AVX2 __attribute__((target("avx2")))
inline bool ProcessorHasAvx2() {
  static const bool has = __builtin_cpu_supports("avx2");
  return has;
}
#endif
