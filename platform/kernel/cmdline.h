// The kernel command line: boot_command_line, the obsolete-style parameter table (__setup and
// early_param) and the platform's two passes over the line (early parameters, then every
// parameter: module parameters of built-in code, __setup handlers, and what is left goes to the
// first program as arguments or environment).
//
// __setup("name=", fn): fn gets the text after the prefix ("kmac=" gets the value; a flag such
// as "no-uart" gets whatever follows the name, usually ""). Matching is by prefix, '-' and '_'
// alike. fn returns 1 when it handled the argument; 0 lets the argument go on as unknown.
// early_param("name", fn): fn gets the value (NULL without '=') in the early pass; its result is
// 0, or nonzero for a malformed value (logged, the argument is still taken).
#pragma once

#include "platform/kernel/init.h"
#include "platform/kernel/types.h"

#define COMMAND_LINE_SIZE 4096
#define MAX_INIT_ARGS 32
#define MAX_INIT_ENVS 32

struct obs_kernel_param {
    const char *str;
    int (*setup_func)(char *);
    int early;
    struct obs_kernel_param *next;
};

extern "C" {
// Filled by the architecture set-up from the boot loader's line before anything parses it.
extern char boot_command_line[COMMAND_LINE_SIZE];
// The whole line as booted (what /proc/cmdline shows), set by setup_command_line.
extern char *saved_command_line;
// What the first program gets: "init" then the unknown arguments; "HOME=/", "TERM=linux" then
// the unknown name=value arguments. NULL-terminated; the strings live in the command line copy.
extern const char *argv_init[MAX_INIT_ARGS + 2];
extern const char *envp_init[MAX_INIT_ENVS + 2];
// Set by "init=" and "rdinit=" (NULL when not given).
extern char *execute_command;
extern char *ramdisk_execute_command;
// Set when argv_init or envp_init overflowed: "init" or "env", and the argument that did not fit.
extern const char *panic_later;
extern const char *panic_param;

void setup_param_register(struct obs_kernel_param *p);

// The early pass over a copy of boot_command_line; runs once (later calls do nothing).
void parse_early_param(void);
// The early pass over any text (changed in place).
void parse_early_options(char *cmdline);
// Copies boot_command_line into saved_command_line and command_line into the buffer that the
// parameter pass splits (and that argv_init/envp_init then point into).
void setup_command_line(const char *command_line);
// The main pass as the start code runs it: built-in module parameters and __setup handlers,
// unknown arguments to argv_init/envp_init, arguments after "--" to argv_init; then logs
// "Unknown kernel command line parameters ..." when anything was passed on.
void parse_boot_params(void);
// Back to the state before boot (tables of registrations are kept); for tests.
void cmdline_reset(void);
}

struct setup_param_registrar {
    explicit setup_param_registrar(struct obs_kernel_param *p) { setup_param_register(p); }
};

#define __setup_param(str, unique_id, fn, early)                                              \
    static struct obs_kernel_param __setup_##unique_id = {str, fn, early, nullptr};           \
    static setup_param_registrar __setup_reg_##unique_id(&__setup_##unique_id)

#define __setup(str, fn) __setup_param(str, fn, fn, 0)
#define early_param(str, fn) __setup_param(str, fn, fn, 1)
