#pragma once
// QF_WIDEST_VECTORS before a function builds it twice on x86-64, for AVX2 and
// for the baseline, and picks one when the program is loaded: for the few
// loops whose columns take fewer instructions with the wider registers.

#if defined(__x86_64__) && defined(__GNUC__)
#define QF_WIDEST_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QF_WIDEST_VECTORS
#endif
