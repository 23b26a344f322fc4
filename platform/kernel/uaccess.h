// Copies between kernel and user memory. User pointers are plain host addresses; tests can make
// ranges fault (the copy stops at the first faulting byte) or be inaccessible (access_ok fails),
// or make the next N copies fault outright. Addresses below 4096 always fault.
#pragma once

#include "platform/kernel/types.h"
#include "platform/kernel/errno.h"

#ifndef __user
#define __user
#endif

extern "C" {
// Nonzero when [addr, addr + size) is a user range at all.
int kx_access_ok(const void __user *addr, size_t size);
// Copies size bytes of kernel memory that may not be mapped: 0, or -EFAULT when a byte of the
// source cannot be read (dst may then hold the bytes before it).
long probe_kernel_read(void *dst, const void *src, size_t size);
// Bytes NOT copied (0 on success).
size_t copy_to_user(void __user *to, const void *from, size_t n);
size_t copy_from_user(void *to, const void __user *from, size_t n);
size_t clear_user(void __user *to, size_t n);
// Length of the string copied (without its NUL), `count` when no NUL came within it, or -EFAULT.
long strncpy_from_user(char *dst, const char __user *src, long count);
// Length including the NUL, 0 on a fault, more than `n` when the string is longer.
long strnlen_user(const char __user *src, long n);
int kx_get_user_bytes(void *dst, const void __user *src, size_t size);
int kx_put_user_bytes(void __user *dst, const void *src, size_t size);

// Fault injection for tests.
void kx_uaccess_fault_range(const void *addr, size_t size);   // copies touching it fault there
void kx_uaccess_deny_range(const void *addr, size_t size);    // access_ok fails on it
void kx_uaccess_fault_next(int copies);                       // the next N copies fault at once
void kx_uaccess_reset(void);
}

#define access_ok(addr, size) kx_access_ok((const void *)(addr), (size_t)(size))

// 0 or -EFAULT; the object's width comes from the pointer's type.
#define get_user(x, ptr)                                                                       \
    ({                                                                                         \
        __typeof__(*(ptr)) __gu_val{};                                                         \
        int __gu_err = kx_get_user_bytes(&__gu_val, (ptr), sizeof(*(ptr)));                    \
        (x) = __gu_val;                                                                        \
        __gu_err;                                                                              \
    })
#define put_user(x, ptr)                                                                       \
    ({                                                                                         \
        __typeof__(*(ptr)) __pu_val = (x);                                                     \
        kx_put_user_bytes((ptr), &__pu_val, sizeof(*(ptr)));                                   \
    })
#define __get_user(x, ptr) get_user(x, ptr)
#define __put_user(x, ptr) put_user(x, ptr)
