// Module parameters as on the platform: module_param places a record in the parameter table (a
// linker section), set from the kernel command line for built-in code and from the load
// arguments for a loadable module, and settable and readable by name at run time.
//
// Names: a built-in file names its module before it declares parameters,
//     #define KX_MODULE_NAME "yaffs"
// and its parameters are then "yaffs.<name>" (MODULE_PARAM_PREFIX is KX_MODULE_NAME "."). A
// loadable module's file defines MODULE before its includes: its parameters carry no prefix and
// the module loader hands them the load arguments through parse_args. A file may also define
// MODULE_PARAM_PREFIX itself (after #undef), as on the platform.
//
// Types: byte, short, ushort, int, uint, long, ulong, charp, bool, invbool. long and ulong take
// the board's 32-bit range whatever the width of the variable.
#pragma once

#include "platform/kernel/types.h"

struct module;
struct kernel_param;

#define KERNEL_PARAM_OPS_FL_NOARG (1 << 0)

struct kernel_param_ops {
    unsigned int flags;
    // Returns 0 or a negative errno.
    int (*set)(const char *val, const struct kernel_param *kp);
    // Writes the value and a newline into a 4096-byte buffer; returns the length.
    int (*get)(char *buffer, const struct kernel_param *kp);
    void (*free)(void *arg);
};

struct kparam_string {
    unsigned int maxlen;
    char *string;
};

struct kernel_param {
    const char *name;
    struct module *mod;
    const struct kernel_param_ops *ops;
    const u16 perm;
    s8 level;
    u8 flags;
    union {
        void *arg;
        const struct kparam_string *str;
    };
};

#define KX_PARAM_SECTION "kx_param"

#ifdef MODULE
#define MODULE_PARAM_PREFIX ""
#else
#define MODULE_PARAM_PREFIX KX_MODULE_NAME "."
#endif

#define MODULE_PARM_DESC(_parm, desc)

#define __module_param_call(prefix, name, ops, arg, perm, level, flags)                      \
    static const struct kernel_param __param_##name                                           \
        __attribute__((used, section(KX_PARAM_SECTION), aligned(sizeof(void *)))) = {         \
            prefix #name, nullptr, ops, perm, level, flags, {(void *)(arg)}}

#define module_param_cb(name, ops, arg, perm)                                                 \
    __module_param_call(MODULE_PARAM_PREFIX, name, ops, arg, perm, -1, 0)

#define __param_check(name, p, type)                                                          \
    static inline __attribute__((unused)) type *__check_##name(void) { return (p); }

#define param_check_byte(name, p) __param_check(name, p, unsigned char)
#define param_check_short(name, p) __param_check(name, p, short)
#define param_check_ushort(name, p) __param_check(name, p, unsigned short)
#define param_check_int(name, p) __param_check(name, p, int)
#define param_check_uint(name, p) __param_check(name, p, unsigned int)
#define param_check_long(name, p) __param_check(name, p, long)
#define param_check_ulong(name, p) __param_check(name, p, unsigned long)
#define param_check_charp(name, p) __param_check(name, p, char *)
#define param_check_bool(name, p) __param_check(name, p, bool)
#define param_check_invbool(name, p) __param_check(name, p, bool)

#define module_param_named(name, value, type, perm)                                           \
    param_check_##type(name, &(value));                                                       \
    module_param_cb(name, &param_ops_##type, &value, perm)

#define module_param(name, type, perm) module_param_named(name, name, type, perm)

// A string copied into a fixed buffer of len bytes (too long: -ENOSPC).
#define module_param_string(name, string, len, perm)                                          \
    static const struct kparam_string __param_string_##name = {len, string};                  \
    __module_param_call(MODULE_PARAM_PREFIX, name, &param_ops_string, &__param_string_##name, \
                        perm, -1, 0)

// A parameter of the kernel itself: no prefix.
#define core_param(name, var, type, perm)                                                     \
    param_check_##type(name, &(var));                                                         \
    __module_param_call("", name, &param_ops_##type, &var, perm, -1, 0)

typedef int (*parse_unknown_fn)(char *param, char *val, const char *doing, void *arg);

extern "C" {
extern const struct kernel_param_ops param_ops_byte;
extern const struct kernel_param_ops param_ops_short;
extern const struct kernel_param_ops param_ops_ushort;
extern const struct kernel_param_ops param_ops_int;
extern const struct kernel_param_ops param_ops_uint;
extern const struct kernel_param_ops param_ops_long;
extern const struct kernel_param_ops param_ops_ulong;
extern const struct kernel_param_ops param_ops_charp;
extern const struct kernel_param_ops param_ops_bool;
extern const struct kernel_param_ops param_ops_invbool;
extern const struct kernel_param_ops param_ops_string;

int param_set_byte(const char *val, const struct kernel_param *kp);
int param_get_byte(char *buffer, const struct kernel_param *kp);
int param_set_short(const char *val, const struct kernel_param *kp);
int param_get_short(char *buffer, const struct kernel_param *kp);
int param_set_ushort(const char *val, const struct kernel_param *kp);
int param_get_ushort(char *buffer, const struct kernel_param *kp);
int param_set_int(const char *val, const struct kernel_param *kp);
int param_get_int(char *buffer, const struct kernel_param *kp);
int param_set_uint(const char *val, const struct kernel_param *kp);
int param_get_uint(char *buffer, const struct kernel_param *kp);
int param_set_long(const char *val, const struct kernel_param *kp);
int param_get_long(char *buffer, const struct kernel_param *kp);
int param_set_ulong(const char *val, const struct kernel_param *kp);
int param_get_ulong(char *buffer, const struct kernel_param *kp);
int param_set_charp(const char *val, const struct kernel_param *kp);
int param_get_charp(char *buffer, const struct kernel_param *kp);
void param_free_charp(void *arg);
int param_set_bool(const char *val, const struct kernel_param *kp);
int param_get_bool(char *buffer, const struct kernel_param *kp);
int param_set_invbool(const char *val, const struct kernel_param *kp);
int param_get_invbool(char *buffer, const struct kernel_param *kp);
int param_set_copystring(const char *val, const struct kernel_param *kp);
int param_get_string(char *buffer, const struct kernel_param *kp);

// Names compare equal with '-' and '_' taken as the same character.
bool parameqn(const char *a, const char *b, size_t n);
bool parameq(const char *a, const char *b);

// Splits args (changed in place) into "name", "name=value" and quoted forms and sets each
// matching parameter of params (those with a level in [min_level, max_level]); others go to
// unknown (or fail with -ENOENT when it is NULL). Errors are logged with doing as prefix and
// parsing goes on. Returns the text after a "--" argument, NULL when there was none, or an
// error pointer (the negative errno cast to a pointer; see kx_param_err) for the last failure.
char *parse_args(const char *doing, char *args, const struct kernel_param *params,
                 unsigned int num, s16 min_level, s16 max_level, void *arg,
                 parse_unknown_fn unknown);

// The built-in parameter table (parameters of the kernel and of built-in code).
const struct kernel_param *builtin_params_table(unsigned int *num);
const struct kernel_param *param_find_by_name(const char *name);
// Run-time access by full name ("yaffs.yaffs_trace_mask"): 0 or -ENOENT / the setter's error;
// get returns the length written into buffer (value and newline, cut to size), or -ENOENT.
int param_set_by_name(const char *name, const char *val);
int param_get_by_name(const char *name, char *buffer, size_t size);

// /sys/module/<module>/parameters/ for the built-in parameters (a subsystem initcall; once).
int param_sysfs_init(void);

void kernel_param_lock(struct module *mod);
void kernel_param_unlock(struct module *mod);
}

// parse_args' error pointers: the negative errno in the top page of the address space.
static inline bool kx_param_is_err(const void *p)
{
    return (uintptr_t)p >= (uintptr_t)-4095;
}

static inline int kx_param_err(const void *p)
{
    return (int)(intptr_t)p;
}
