// Initcalls: functions that the start code runs once, level by level (early, then pure 0,
// core 1, postcore 2, arch 3, subsys 4, fs 5, rootfs, device 6, late 7). Within a level they run
// by ordering key (lower first, 0 by default) and then in registration order, which for the
// macros below is link order (each registration is a static constructor). Built-in
// module_init is device_initcall.
//
// Ordering keys are for code whose relative order inside a level is fixed by the boot sequence:
//     arch_initcall_order(plat_of_setup, 20);
#pragma once

// The section markers of the platform mean nothing here and expand to nothing. The C++ library
// uses __init as a parameter name in these headers, so they are read before the macro exists.
#include <memory>
#include <numeric>

#include "platform/kernel/types.h"

#define __init
#define __initdata
#define __initconst
#define __exit
#define __exitdata
#define __init_or_module

typedef int (*initcall_t)(void);
typedef void (*exitcall_t)(void);

// Run order of the levels, sync variants included: rootfs comes after fs_sync, before device.
enum initcall_sublevel {
    INITCALL_EARLY,
    INITCALL_PURE,
    INITCALL_PURE_SYNC,
    INITCALL_CORE,
    INITCALL_CORE_SYNC,
    INITCALL_POSTCORE,
    INITCALL_POSTCORE_SYNC,
    INITCALL_ARCH,
    INITCALL_ARCH_SYNC,
    INITCALL_SUBSYS,
    INITCALL_SUBSYS_SYNC,
    INITCALL_FS,
    INITCALL_FS_SYNC,
    INITCALL_ROOTFS,
    INITCALL_DEVICE,
    INITCALL_DEVICE_SYNC,
    INITCALL_LATE,
    INITCALL_LATE_SYNC,
    INITCALL_NR_SUBLEVELS,
};

// One registration. result and call_seq are filled in when it runs (call_seq 0: not run yet;
// otherwise 1 for the first initcall run, 2 for the second ...).
struct initcall_entry {
    initcall_t fn;
    const char *name;
    int sublevel;
    int key;
    u32 reg_seq;
    u32 call_seq;
    int result;
    struct initcall_entry *next;
};

extern "C" {
// Appends a registration (the macros do this from static constructors).
void initcall_register(struct initcall_entry *e);
// Runs the initcalls of one numbered level 0..7 (level 5 includes rootfs).
void do_initcall_level(int level);
// Runs levels 0..7 in order.
void do_initcalls(void);
// Runs the early initcalls (before the other CPUs come up).
void do_pre_smp_initcalls(void);
// Calls one initcall, with the debug lines when initcall_debug is set; returns its result.
int do_one_initcall(initcall_t fn);

// For tests: the registrations in registration order, and a way to start from an empty table.
struct initcall_entry *initcall_first(void);
struct initcall_entry *initcall_find(const char *name);
void initcall_table_reset(void);

extern bool initcall_debug;
}

struct initcall_registrar {
    explicit initcall_registrar(struct initcall_entry *e) { initcall_register(e); }
};

#define __define_initcall_order(fn, sub, order)                                               \
    static struct initcall_entry __initcall_entry_##fn = {fn, #fn, sub, order, 0, 0, 0, nullptr}; \
    static initcall_registrar __initcall_reg_##fn(&__initcall_entry_##fn)

#define early_initcall(fn) __define_initcall_order(fn, INITCALL_EARLY, 0)
#define pure_initcall(fn) __define_initcall_order(fn, INITCALL_PURE, 0)
#define core_initcall(fn) __define_initcall_order(fn, INITCALL_CORE, 0)
#define core_initcall_sync(fn) __define_initcall_order(fn, INITCALL_CORE_SYNC, 0)
#define postcore_initcall(fn) __define_initcall_order(fn, INITCALL_POSTCORE, 0)
#define postcore_initcall_sync(fn) __define_initcall_order(fn, INITCALL_POSTCORE_SYNC, 0)
#define arch_initcall(fn) __define_initcall_order(fn, INITCALL_ARCH, 0)
#define arch_initcall_sync(fn) __define_initcall_order(fn, INITCALL_ARCH_SYNC, 0)
#define subsys_initcall(fn) __define_initcall_order(fn, INITCALL_SUBSYS, 0)
#define subsys_initcall_sync(fn) __define_initcall_order(fn, INITCALL_SUBSYS_SYNC, 0)
#define fs_initcall(fn) __define_initcall_order(fn, INITCALL_FS, 0)
#define fs_initcall_sync(fn) __define_initcall_order(fn, INITCALL_FS_SYNC, 0)
#define rootfs_initcall(fn) __define_initcall_order(fn, INITCALL_ROOTFS, 0)
#define device_initcall(fn) __define_initcall_order(fn, INITCALL_DEVICE, 0)
#define device_initcall_sync(fn) __define_initcall_order(fn, INITCALL_DEVICE_SYNC, 0)
#define late_initcall(fn) __define_initcall_order(fn, INITCALL_LATE, 0)
#define late_initcall_sync(fn) __define_initcall_order(fn, INITCALL_LATE_SYNC, 0)

#define early_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_EARLY, key)
#define core_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_CORE, key)
#define postcore_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_POSTCORE, key)
#define arch_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_ARCH, key)
#define subsys_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_SUBSYS, key)
#define fs_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_FS, key)
#define rootfs_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_ROOTFS, key)
#define device_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_DEVICE, key)
#define late_initcall_order(fn, key) __define_initcall_order(fn, INITCALL_LATE, key)

// Built-in code: module_init is a device initcall and module_exit is never called. A loadable
// module's file defines MODULE before its includes: module_init/module_exit then become the
// init_module/cleanup_module entry points that the module loader calls.
#ifdef MODULE
#define module_init(initfn)                                                                   \
    extern "C" int init_module(void) { return initfn(); }
#define module_exit(exitfn)                                                                   \
    extern "C" void cleanup_module(void) { exitfn(); }
#else
#define module_init(fn) device_initcall(fn)
#define module_exit(fn) static __attribute__((unused)) exitcall_t __exitcall_##fn = fn
#endif
