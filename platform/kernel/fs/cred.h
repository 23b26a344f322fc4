// Credentials of the calling task as the VFS sees them: the file-system uid and gid (vfs_api.h),
// the capabilities of the task (platform/net/capability.h) and the initial user namespace's
// identity mapping of ids.
#pragma once

#include "platform/kernel/fs/vfs_api.h"
#include "platform/net/capability.h"

#define CAP_CHOWN 0
#define CAP_DAC_OVERRIDE 1
#define CAP_FOWNER 3
#define CAP_FSETID 4
#define CAP_SYS_RESOURCE 24
#define CAP_MKNOD 27

static inline u32 current_fsuid(void) { return kx_current_cred()->fsuid; }
static inline u32 current_fsgid(void) { return kx_current_cred()->fsgid; }

// Ids map one to one in the initial namespace.
static inline u32 from_kuid(struct user_namespace *, u32 uid) { return uid; }
static inline u32 from_kgid(struct user_namespace *, u32 gid) { return gid; }
