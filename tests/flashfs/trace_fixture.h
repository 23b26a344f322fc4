// The trace mask is global: a test that widens it puts it back when it ends, pass or fail.
#pragma once

#include "flashfs/yaffs_trace.h"

struct TraceMaskRestore {
    const u32 saved = yaffs_trace_mask;
    ~TraceMaskRestore() { yaffs_trace_mask = saved; }
};
