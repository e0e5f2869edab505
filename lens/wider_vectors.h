// QLB_WIDER_VECTORS before a function: built twice, for AVX2 and for the
// baseline, the processor choosing at load time. Contraction stays off in
// both (the exact-float options), so both give the same bits. Only with GCC
// on x86-64 Linux (ifunc), and not under AddressSanitizer or
// ThreadSanitizer, whose runtimes are not up yet when the choice is made.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__) && defined(__linux__) && \
    !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define QLB_WIDER_VECTORS __attribute__((target_clones("avx2", "default")))
#else
#define QLB_WIDER_VECTORS
#endif
