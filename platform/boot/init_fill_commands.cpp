// Flash exercise commands of the first program's stand-in: "overwrite FILE SIZE COUNT" writes the
// file COUNT times over with SIZE bytes whose values depend on the pass, and
// "checkfill FILE SIZE PASS" tells whether the file holds exactly the bytes of that pass.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/boot/init_commands.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

u8 fill_byte(u32 pass, u32 i)
{
    return (u8)(i * 7 + pass * 13 + (i >> 10));
}

bool parse_count(const char *s, u32 *out)
{
    char *end;
    unsigned long v = strtoul(s, &end, 0);
    if (!*s || *end || v == 0 || v > 0x10000000ul)
        return false;
    *out = (u32)v;
    return true;
}

// FILE SIZE N, with SIZE at most 16 MiB.
bool parse_args(int argc, char **argv, u32 *size, u32 *n)
{
    return argc == 4 && parse_count(argv[2], size) && parse_count(argv[3], n) &&
           *size <= (1u << 24);
}

int cmd_overwrite(int argc, char **argv, void (*out)(const char *))
{
    u32 size, count;
    char line[200];
    if (!parse_args(argc, argv, &size, &count)) {
        out("overwrite: usage: overwrite FILE SIZE COUNT\n");
        return 1;
    }
    std::vector<u8> buf(size);
    for (u32 pass = 1; pass <= count; pass++) {
        for (u32 i = 0; i < size; i++)
            buf[i] = fill_byte(pass, i);
        struct file *f = kx_vfs_open(argv[1], O_WRONLY | O_CREAT, 0644);
        if (IS_ERR_OR_NULL(f)) {
            snprintf(line, sizeof(line), "overwrite: %s: pass %u: open failed: %ld\n", argv[1],
                     pass, f ? PTR_ERR(f) : 0L);
            out(line);
            return 1;
        }
        ssize_t n = kx_vfs_write(f, buf.data(), size);
        int err = kx_vfs_close(f);
        if (n != (ssize_t)size || err) {
            snprintf(line, sizeof(line), "overwrite: %s: pass %u: wrote %ld of %u, close %d\n",
                     argv[1], pass, (long)n, size, err);
            out(line);
            return 1;
        }
    }
    snprintf(line, sizeof(line), "overwrite: %s: %u passes of %u bytes\n", argv[1], count, size);
    out(line);
    return 0;
}

int cmd_checkfill(int argc, char **argv, void (*out)(const char *))
{
    u32 size, pass;
    char line[200];
    if (!parse_args(argc, argv, &size, &pass)) {
        out("checkfill: usage: checkfill FILE SIZE PASS\n");
        return 1;
    }
    std::vector<u8> buf(size + 1);
    ssize_t n = kx_vfs_read_file(argv[1], buf.data(), size + 1);
    if (n != (ssize_t)size) {
        snprintf(line, sizeof(line), "checkfill: %s: %ld bytes, not %u\n", argv[1], (long)n, size);
        out(line);
        return 1;
    }
    for (u32 i = 0; i < size; i++) {
        if (buf[i] != fill_byte(pass, i)) {
            snprintf(line, sizeof(line), "checkfill: %s: byte %u is not of pass %u\n", argv[1], i,
                     pass);
            out(line);
            return 1;
        }
    }
    snprintf(line, sizeof(line), "checkfill: %s holds pass %u\n", argv[1], pass);
    out(line);
    return 0;
}

} // namespace

KX_INIT_COMMAND("overwrite", cmd_overwrite)
KX_INIT_COMMAND("checkfill", cmd_checkfill)
