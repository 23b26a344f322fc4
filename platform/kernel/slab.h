// Kernel memory allocators: kmalloc family and vmalloc (backed by the host's heap).
#pragma once

#include "platform/kernel/types.h"

#define GFP_KERNEL 0x0cc0u
#define GFP_ATOMIC 0x0a20u
#define GFP_NOFS 0x0c40u
#define GFP_NOIO 0x0c00u
#define __GFP_ZERO 0x100u
#define __GFP_NOWARN 0x200u

extern "C" {
void *kmalloc(size_t size, gfp_t flags);
void *kzalloc(size_t size, gfp_t flags);
void *kcalloc(size_t n, size_t size, gfp_t flags);
void *krealloc(const void *p, size_t size, gfp_t flags);
void kfree(const void *p);
char *kstrdup(const char *s, gfp_t flags);
void *vmalloc(u32 size);
void *vzalloc(u32 size);
void vfree(const void *p);
}
