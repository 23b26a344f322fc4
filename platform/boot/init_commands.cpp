// The registry of the first program's commands.
#include "platform/boot/init_commands.h"

#include <cstring>

// Links caller-owned records into a list whose zero-initialised head is ready before constructors
// run.
static struct kx_init_command *kx_init_commands;

void kx_init_register_command(struct kx_init_command *cmd)
{
    // Prepending lets the newest registration of a name win.
    cmd->next = kx_init_commands;
    kx_init_commands = cmd;
}

const struct kx_init_command *kx_init_find_command(const char *name)
{
    for (const kx_init_command *c = kx_init_commands; c; c = c->next)
        if (!strcmp(c->name, name))
            return c;
    return nullptr;
}
