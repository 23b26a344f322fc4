// File system commands of the first program's stand-in beside its builtins: umount and sync.
#include <cstdio>

#include "platform/boot/init_commands.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

int cmd_umount(int argc, char **argv, void (*out)(const char *))
{
    if (argc < 2) {
        out("umount: usage: umount DIR\n");
        return 1;
    }
    int err = kx_vfs_umount(argv[1], 0);
    if (err) {
        char line[160];
        snprintf(line, sizeof(line), "umount: %s: failed: %d\n", argv[1], err);
        out(line);
        return 1;
    }
    return 0;
}

int cmd_sync(int, char **, void (*)(const char *))
{
    return kx_vfs_sync() ? 1 : 0;
}

} // namespace

KX_INIT_COMMAND("umount", cmd_umount)
KX_INIT_COMMAND("sync", cmd_sync)
