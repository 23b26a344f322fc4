// Heapsort of arbitrary elements through a comparison callback, as the platform's sort().
#include "platform/kernel/sort.h"

#include <cstring>

#include "platform/kernel/export.h"

namespace {

// Sorts an array in place by building a max-heap and moving its largest element behind the
// shrinking heap. sort and sort_r pack their callbacks into a sort_ctx, and heapsort drives
// sift_down, which compares through do_cmp and exchanges through do_swap.
void swap_words_32(void *a, void *b, size_t n)
{
    // n must be a nonzero multiple of 4, because the test comes after the first step. Copying
    // through memcpy asks for no alignment.
    do {
        n -= 4;
        u32 t;
        memcpy(&t, (char *)a + n, 4);
        memcpy((char *)a + n, (char *)b + n, 4);
        memcpy((char *)b + n, &t, 4);
    } while (n);
}

void swap_bytes(void *a, void *b, size_t n)
{
    do {
        n--;
        char t = ((char *)a)[n];
        ((char *)a)[n] = ((char *)b)[n];
        ((char *)b)[n] = t;
    } while (n);
}

// sort fills cmp, sort_r fills cmp_r and priv; do_cmp uses cmp_r when cmp is null.
struct sort_ctx {
    cmp_func_t cmp;
    cmp_r_func_t cmp_r;
    const void *priv;
    swap_func_t swap;
    size_t size;
};

int do_cmp(const sort_ctx &c, const void *a, const void *b)
{
    return c.cmp ? c.cmp(a, b) : c.cmp_r(a, b, c.priv);
}

void do_swap(const sort_ctx &c, void *a, void *b)
{
    if (c.swap)
        c.swap(a, b, (int)c.size);
    else if (c.size % 4 == 0)
        swap_words_32(a, b, c.size);
    else
        swap_bytes(a, b, c.size);
}

// Moves the element at root down the max-heap of n elements until both children are smaller.
void sift_down(const sort_ctx &c, char *base, size_t root, size_t n)
{
    for (;;) {
        size_t child = 2 * root + 1;
        if (child >= n)
            return;
        // Picks the larger child. In a heap of 5, root 1 has children 3 and 4, while root 2 has
        // none.
        if (child + 1 < n && do_cmp(c, base + child * c.size, base + (child + 1) * c.size) < 0)
            child++;
        if (do_cmp(c, base + root * c.size, base + child * c.size) >= 0)
            return;
        do_swap(c, base + root * c.size, base + child * c.size);
        root = child;
    }
}

void heapsort(const sort_ctx &c, void *base, size_t num)
{
    char *b = (char *)base;
    // A zero size would make the counters of the swap loops wrap.
    if (num < 2 || !c.size)
        return;
    // Elements from num / 2 on have no children, so building starts just before them.
    for (size_t i = num / 2; i-- > 0;)
        sift_down(c, b, i, num);
    // The heap [3,1,2] becomes [2,1,3] and then [1,2,3].
    for (size_t n = num - 1; n > 0; n--) {
        do_swap(c, b, b + n * c.size);
        sift_down(c, b, 0, n);
    }
}

} // namespace

extern "C" {

void sort(void *base, size_t num, size_t size, cmp_func_t cmp_func, swap_func_t swap_func)
{
    heapsort(sort_ctx{cmp_func, nullptr, nullptr, swap_func, size}, base, num);
}

void sort_r(void *base, size_t num, size_t size, cmp_r_func_t cmp_func, swap_func_t swap_func,
            const void *priv)
{
    heapsort(sort_ctx{nullptr, cmp_func, priv, swap_func, size}, base, num);
}

EXPORT_SYMBOL(sort);
EXPORT_SYMBOL(sort_r);
}
