// In-place sort of an array as on the platform: heapsort, O(n log n) with no extra memory and
// not stable (equal elements may change their order).
#pragma once

#include "platform/kernel/types.h"

typedef int (*cmp_func_t)(const void *a, const void *b);
typedef int (*cmp_r_func_t)(const void *a, const void *b, const void *priv);
typedef void (*swap_func_t)(void *a, void *b, int size);
typedef void (*swap_r_func_t)(void *a, void *b, int size, const void *priv);

extern "C" {
// swap_func may be NULL: elements are then swapped by words or bytes as their size allows.
void sort(void *base, size_t num, size_t size, cmp_func_t cmp_func, swap_func_t swap_func);
void sort_r(void *base, size_t num, size_t size, cmp_r_func_t cmp_func, swap_func_t swap_func,
            const void *priv);
}
