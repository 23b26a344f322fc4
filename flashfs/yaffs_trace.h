// Trace bits of the flash file system and its trace macro: debug-level lines with the "yaffs: "
// prefix, printed only when yaffs_trace_mask holds one of the line's bits.
#pragma once

#include "platform/kernel/printk.h"
#include "platform/kernel/types.h"

#define YAFFS_TRACE_OS 0x00000002
#define YAFFS_TRACE_ALLOCATE 0x00000004
#define YAFFS_TRACE_SCAN 0x00000008
#define YAFFS_TRACE_BAD_BLOCKS 0x00000010
#define YAFFS_TRACE_ERASE 0x00000020
#define YAFFS_TRACE_GC 0x00000040
#define YAFFS_TRACE_WRITE 0x00000080
#define YAFFS_TRACE_TRACING 0x00000100
#define YAFFS_TRACE_DELETION 0x00000200
#define YAFFS_TRACE_BUFFERS 0x00000400
#define YAFFS_TRACE_NANDACCESS 0x00000800
#define YAFFS_TRACE_GC_DETAIL 0x00001000
#define YAFFS_TRACE_SCAN_DEBUG 0x00002000
#define YAFFS_TRACE_MTD 0x00004000
#define YAFFS_TRACE_CHECKPOINT 0x00008000
#define YAFFS_TRACE_VERIFY 0x00010000
#define YAFFS_TRACE_VERIFY_NAND 0x00020000
#define YAFFS_TRACE_VERIFY_FULL 0x00040000
#define YAFFS_TRACE_VERIFY_ALL 0x000f0000
#define YAFFS_TRACE_SYNC 0x00100000
#define YAFFS_TRACE_BACKGROUND 0x00200000
#define YAFFS_TRACE_LOCK 0x00400000
#define YAFFS_TRACE_MOUNT 0x00800000
#define YAFFS_TRACE_ERROR 0x40000000
#define YAFFS_TRACE_BUG 0x80000000
#define YAFFS_TRACE_ALWAYS 0xf0000000

#define YAFFS_TRACE_MASK_DEFAULT (YAFFS_TRACE_ALWAYS | YAFFS_TRACE_BAD_BLOCKS)

extern "C" {
// The module parameter "yaffs.yaffs_trace_mask".
extern unsigned int yaffs_trace_mask;
}

// A trace line: the text gets the "yaffs: " prefix and a closing line feed.
#define yaffs_trace(msk, fmt, ...)                                                             \
    do {                                                                                       \
        if (yaffs_trace_mask & (msk))                                                          \
            printk(KERN_DEBUG "yaffs: " fmt "\n", ##__VA_ARGS__);                              \
    } while (0)
