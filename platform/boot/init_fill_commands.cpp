// Flash exercise commands of the first program's stand-in.
// "overwrite FILE SIZE COUNT [LOG]" writes FILE COUNT times over with SIZE bytes whose values
// depend on the pass; with LOG, each pass also appends 2 KiB to LOG, so that long-lived data
// lies between the short-lived copies of FILE, as a log beside a rewritten file would.
// "checkfill FILE SIZE PASS" tells whether FILE holds exactly the bytes of that pass, and
// "checklog LOG COUNT" whether LOG holds the appends of COUNT passes.
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"

namespace {

constexpr u32 log_append = 2048;

u8 fill_byte(u32 pass, u32 i)
{
    return (u8)(i * 7 + pass * 13 + (i >> 10));
}

// A log byte at offset o was appended by pass o / 2048 + 1.
u8 log_byte(u32 o)
{
    return fill_byte(o / log_append + 1, o);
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

// Writes len bytes at the file's end (append) or over its start.
int write_at(const char *path, bool append, const u8 *data, u32 len)
{
    struct file *f = kx_vfs_open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : 0), 0644);
    if (IS_ERR_OR_NULL(f))
        return f ? (int)PTR_ERR(f) : -ENOENT;
    ssize_t n = kx_vfs_write(f, data, len);
    int err = kx_vfs_close(f);
    if (n < 0)
        return (int)n;
    return n != (ssize_t)len ? -ENOSPC : err;
}

int cmd_overwrite(int argc, char **argv, void (*out)(const char *))
{
    u32 size, count;
    char line[200];
    if ((argc != 4 && argc != 5) || !parse_count(argv[2], &size) ||
        !parse_count(argv[3], &count) || size > (1u << 24)) {
        out("overwrite: usage: overwrite FILE SIZE COUNT [LOG]\n");
        return 1;
    }
    const char *log = argc == 5 ? argv[4] : nullptr;
    std::vector<u8> buf(size > log_append ? size : log_append);
    for (u32 pass = 1; pass <= count; pass++) {
        for (u32 i = 0; i < size; i++)
            buf[i] = fill_byte(pass, i);
        int err = write_at(argv[1], false, buf.data(), size);
        if (!err && log) {
            for (u32 i = 0; i < log_append; i++)
                buf[i] = log_byte((pass - 1) * log_append + i);
            err = write_at(log, true, buf.data(), log_append);
        }
        if (err) {
            snprintf(line, sizeof(line), "overwrite: %s: pass %u: error %d\n", argv[1], pass, err);
            out(line);
            return 1;
        }
    }
    snprintf(line, sizeof(line), "overwrite: %s: %u passes of %u bytes%s%s\n", argv[1], count,
             size, log ? ", log " : "", log ? log : "");
    out(line);
    return 0;
}

// Compares the file with the expected bytes; prints and answers 1 on a difference.
int check_file(const char *cmd, const char *path, u32 size, u8 (*expect)(u32 i, u32 arg), u32 arg,
               void (*out)(const char *))
{
    char line[200];
    std::vector<u8> buf(size + 1);
    ssize_t n = kx_vfs_read_file(path, buf.data(), size + 1);
    if (n != (ssize_t)size) {
        snprintf(line, sizeof(line), "%s: %s: %ld bytes, not %u\n", cmd, path, (long)n, size);
        out(line);
        return 1;
    }
    for (u32 i = 0; i < size; i++) {
        if (buf[i] != expect(i, arg)) {
            snprintf(line, sizeof(line), "%s: %s: byte %u differs\n", cmd, path, i);
            out(line);
            return 1;
        }
    }
    return 0;
}

int cmd_checkfill(int argc, char **argv, void (*out)(const char *))
{
    u32 size, pass;
    if (argc != 4 || !parse_count(argv[2], &size) || !parse_count(argv[3], &pass) ||
        size > (1u << 24)) {
        out("checkfill: usage: checkfill FILE SIZE PASS\n");
        return 1;
    }
    if (check_file("checkfill", argv[1], size, [](u32 i, u32 p) { return fill_byte(p, i); },
                   pass, out))
        return 1;
    char line[200];
    snprintf(line, sizeof(line), "checkfill: %s holds pass %u\n", argv[1], pass);
    out(line);
    return 0;
}

int cmd_checklog(int argc, char **argv, void (*out)(const char *))
{
    u32 count;
    if (argc != 3 || !parse_count(argv[2], &count) || count > (1u << 13)) {
        out("checklog: usage: checklog LOG COUNT\n");
        return 1;
    }
    if (check_file("checklog", argv[1], count * log_append,
                   [](u32 i, u32) { return log_byte(i); }, 0, out))
        return 1;
    char line[200];
    snprintf(line, sizeof(line), "checklog: %s holds %u appends\n", argv[1], count);
    out(line);
    return 0;
}

} // namespace

KX_INIT_COMMAND("overwrite", cmd_overwrite)
KX_INIT_COMMAND("checkfill", cmd_checkfill)
KX_INIT_COMMAND("checklog", cmd_checklog)
