// The first program's "pktweave load" and "pktweave unload": brings the fast-path module
// stand-in in and out, as an insmod of the outside module would on the board.
#include <cstdio>
#include <cstring>

#include "platform/boot/init_commands.h"
#include "platform/modules/pktweave.h"

namespace {

int cmd_pktweave(int argc, char **argv, void (*out)(const char *text))
{
    int err;
    if (argc == 2 && !strcmp(argv[1], "load")) {
        err = pktweave_load();
    } else if (argc == 2 && !strcmp(argv[1], "unload")) {
        err = pktweave_unload();
    } else {
        out("Usage: pktweave load | unload\n");
        return 1;
    }
    if (err) {
        char line[48];
        snprintf(line, sizeof(line), "pktweave: error %d\n", err);
        out(line);
        return 1;
    }
    return 0;
}

} // namespace

KX_INIT_COMMAND("pktweave", cmd_pktweave)
