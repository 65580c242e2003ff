// Row loops that the compiler vectorises are built twice on x86-64: for the
// baseline processor and for AVX2, picked when the library loads. Byte
// shuffles (24-bit pixels) and wide compares only reach vector speed with
// the second build.
#pragma once

#if defined(__GNUC__) && !defined(__clang__) && defined(__x86_64__)
#define PRN_ROW_LOOP __attribute__((target_clones("avx2", "default")))
#elif defined(__clang__)
// Their branches go the same way for every pixel: coverage probes in them
// would tell a fuzzer nothing and cost a call per pixel.
#define PRN_ROW_LOOP __attribute__((no_sanitize("coverage")))
#else
#define PRN_ROW_LOOP
#endif
