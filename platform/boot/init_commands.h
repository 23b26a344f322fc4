// Commands of the first program's stand-in. Components register the commands they serve (for
// example the module loader's insmod and rmmod); the stand-in looks them up by name.
#pragma once

// A command gets its words (argv[0] is the command name) and writes its output to the console
// through `out`; it returns 0 on success.
typedef int (*kx_init_cmd_fn)(int argc, char **argv, void (*out)(const char *text));

struct kx_init_command {
    const char *name;
    kx_init_cmd_fn fn;
    struct kx_init_command *next;
};

void kx_init_register_command(struct kx_init_command *cmd);
const struct kx_init_command *kx_init_find_command(const char *name);

// Registers a command from a static record at program start.
#define KX_INIT_COMMAND(cmdname, func)                                                    \
    static struct kx_init_command __kx_init_cmd_##func = {cmdname, func, nullptr};       \
    static __attribute__((constructor)) void __kx_init_cmd_reg_##func(void)              \
    {                                                                                     \
        kx_init_register_command(&__kx_init_cmd_##func);                                  \
    }
