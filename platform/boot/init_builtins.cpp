// The first program's own commands: echo, cat, hexdump, ls, mkdir, mount, dmesg and sleep. A
// failure names the error number the VFS returned.
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/boot/init_commands.h"
#include "platform/boot/init_program.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/slab.h"

namespace {

// Implements the basic shell-like commands on top of the VFS, the log ring and msleep. Each
// handler takes its words in argv, writes text through out and returns 0 or 1; the macros at the
// end put it into the registry, where it is found by name. File contents are read whole into
// memory before anything is printed, so a read error yields a message and no partial output.
// Commands that take several paths go on after a failed one and remember the failure in their
// status.
typedef void (*out_fn)(const char *);

// The longest sleep taken: what msleep counts in its argument.
constexpr u64 kMaxSleepMs = 0xffffffffull;

void outf(out_fn out, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
void outf(out_fn out, const char *fmt, ...)
{
    // One call carries at most 511 characters; text that may be longer goes to out directly, as in
    // cmd_echo and cmd_dmesg.
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf_k(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    out(buf);
}

// Reads a whole file; false (with the error) when it cannot be opened.
bool read_all(const char *path, std::string *data, int *err)
{
    struct file *f = kx_vfs_open(path, O_RDONLY, 0);
    if (IS_ERR(f)) {
        *err = (int)PTR_ERR(f);
        return false;
    }
    char buf[4096];
    for (;;) {
        ssize_t n = kx_vfs_read(f, buf, sizeof(buf));
        if (n <= 0) {
            // A read error still ends in a true return, with *err set and the bytes so far kept in
            // data. Callers therefore test both the result and err, and must set err to 0
            // beforehand because success leaves it untouched.
            if (n < 0)
                *err = (int)n;
            break;
        }
        data->append(buf, (size_t)n);
    }
    kx_vfs_close(f);
    return true;
}

const char *errtext(int err)
{
    // Takes the negative error as the VFS returns it. Codes without a text of their own stay
    // distinguishable through the number that report prints.
    switch (err) {
    case -ENOENT:
        return "No such file or directory";
    case -EISDIR:
        return "Is a directory";
    case -EACCES:
        return "Permission denied";
    case -ENOTDIR:
        return "Not a directory";
    default:
        return "error";
    }
}

// "cmd: what: text (errno)": the text for a reader, the number for what the VFS returned.
void report(out_fn out, const char *cmd, const char *what, int err)
{
    outf(out, "%s: %s: %s (%d)\n", cmd, what, errtext(err), err);
}

int cmd_echo(int argc, char **argv, out_fn out)
{
    int i = 1;
    bool newline = true;
    // Only a first word of -n is an option; later ones are printed like other text.
    if (i < argc && !strcmp(argv[i], "-n")) {
        newline = false;
        i++;
    }
    std::string s;
    for (; i < argc; i++) {
        s += argv[i];
        if (i + 1 < argc)
            s += ' ';
    }
    if (newline)
        s += '\n';
    out(s.c_str());
    return 0;
}

int cmd_cat(int argc, char **argv, out_fn out)
{
    int ret = 0;
    for (int i = 1; i < argc; i++) {
        std::string data;
        int err = 0;
        if (!read_all(argv[i], &data, &err) || err) {
            report(out, "cat", argv[i], err);
            ret = 1;
            continue;
        }
        // The file's bytes as they are, NULs included.
        kx_init_out_bytes(data.data(), data.size());
    }
    return ret;
}

// The canonical layout: offset, 16 bytes in hex in two groups of eight, the printable text.
int cmd_hexdump(int argc, char **argv, out_fn out)
{
    int i = 1;
    if (i < argc && !strcmp(argv[i], "-C"))
        i++;
    if (i >= argc) {
        out("hexdump: missing file\n");
        return 1;
    }
    std::string data;
    int err = 0;
    if (!read_all(argv[i], &data, &err) || err) {
        report(out, "hexdump", argv[i], err);
        return 1;
    }
    for (size_t off = 0; off < data.size(); off += 16) {
        // A full line takes 9 + 1 + 48 + 3 + 16 + 2 = 79 characters and a NUL, so 100 is enough.
        // Widening a column means adding this up again, since the single-character stores below
        // are not bounds-checked.
        char line[100];
        int n = snprintf_k(line, sizeof(line), "%08x ", (unsigned)off);
        for (size_t k = 0; k < 16; k++) {
            if (k == 8)
                line[n++] = ' ';
            // Bytes missing from a short last line become three blanks each, which keeps the text
            // column aligned. The u8 cast stops values from 0x80 up being sign-extended into more
            // than two hex digits.
            if (off + k < data.size())
                n += snprintf_k(line + n, sizeof(line) - n, " %02x", (u8)data[off + k]);
            else
                n += snprintf_k(line + n, sizeof(line) - n, "   ");
        }
        n += snprintf_k(line + n, sizeof(line) - n, "  |");
        for (size_t k = 0; k < 16 && off + k < data.size(); k++) {
            char c = data[off + k];
            line[n++] = (c >= 32 && c < 127) ? c : '.';
        }
        snprintf_k(line + n, sizeof(line) - n, "|\n");
        out(line);
    }
    // The closing line is the total length; an empty file prints just 00000000.
    outf(out, "%08x\n", (unsigned)data.size());
    return 0;
}

// Directory callback for cmd_ls: ctx is its vector of strings, and the name is copied by its given
// length.
int collect(void *ctx, const char *name, int namelen, u64, unsigned)
{
    std::string n(name, (size_t)namelen);
    if (n != "." && n != "..")
        ((std::vector<std::string> *)ctx)->push_back(n);
    return 0;
}

int cmd_ls(int argc, char **argv, out_fn out)
{
    int ret = 0;
    int first = 1;
    const char *dflt[] = {"ls", "/"};
    // Without operands the root directory is listed. Setting argc to 2 also keeps the heading
    // away, which is printed only when several paths were named.
    if (argc < 2) {
        argv = (char **)dflt;
        argc = 2;
    }
    for (int i = first; i < argc; i++) {
        struct kstat st;
        int err = kx_vfs_stat(argv[i], &st);
        if (err) {
            report(out, "ls", argv[i], err);
            ret = 1;
            continue;
        }
        if (!S_ISDIR(st.mode)) {
            outf(out, "%s\n", argv[i]);
            continue;
        }
        if (argc > 2)
            outf(out, "%s:\n", argv[i]);
        std::vector<std::string> names;
        err = kx_vfs_readdir(argv[i], collect, &names);
        if (err) {
            report(out, "ls", argv[i], err);
            ret = 1;
            continue;
        }
        // Sorted by byte value, so the output does not depend on the directory's own order and
        // capitals come before small letters.
        std::sort(names.begin(), names.end());
        for (const std::string &n : names)
            outf(out, "%s\n", n.c_str());
    }
    return ret;
}

int cmd_mkdir(int argc, char **argv, out_fn out)
{
    int ret = 0;
    for (int i = 1; i < argc; i++) {
        int err = kx_vfs_mkdir(argv[i], 0755);
        // A path that already exists counts as success, so the same mkdir can be run again.
        if (err && err != -EEXIST) {
            report(out, "mkdir", argv[i], err);
            ret = 1;
        }
    }
    return ret;
}

// mount [-t type] [-o options] source target
int cmd_mount(int argc, char **argv, out_fn out)
{
    const char *type = nullptr, *opts = nullptr;
    const char *pos[2] = {nullptr, nullptr};
    int npos = 0;
    // Options may stand before, between or after the two operands: "-t proc none /proc" gives type
    // proc, pos[0] none and pos[1] /proc. Without -o, opts stays null.
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-t") && i + 1 < argc)
            type = argv[++i];
        else if (!strcmp(argv[i], "-o") && i + 1 < argc)
            opts = argv[++i];
        else if (npos < 2)
            pos[npos++] = argv[i];
    }
    if (npos < 2 || !type) {
        out("mount: usage: mount -t type [-o options] source target\n");
        return 1;
    }
    int err = kx_vfs_mount(type, pos[0], pos[1], 0, opts);
    if (err) {
        outf(out, "mount: mounting %s on %s failed: %d\n", pos[0], pos[1], err);
        return 1;
    }
    return 0;
}

int cmd_dmesg(int, char **, out_fn out)
{
    printk_record rec;
    // The end is read afresh on each round, so records logged while printing are shown too. A
    // sequence number that can no longer be read is skipped.
    for (u64 seq = log_ring_first_seq(); seq < log_ring_next_seq(); seq++) {
        if (!log_ring_read(seq, &rec))
            continue;
        char line[1200];
        // The two bytes held back leave room for a newline and the NUL: with n at 1198 they land
        // at indexes 1198 and 1199.
        size_t n = log_record_format(&rec, true, line, sizeof(line) - 2);
        if (!n || line[n - 1] != '\n')
            line[n++] = '\n';
        line[n] = 0;
        out(line);
    }
    return 0;
}

int cmd_sleep(int argc, char **argv, out_fn out)
{
    if (argc < 2) {
        out("sleep: missing operand\n");
        return 1;
    }
    // Whole seconds with an optional fraction; anything else is refused rather than slept as 0.
    u64 ms = 0;
    const char *p = argv[1];
    bool digits = false;
    // Stopping once ms exceeds the limit keeps the 64-bit arithmetic from overflowing, however
    // many digits follow; the check after parsing then refuses the number.
    for (; *p >= '0' && *p <= '9' && ms <= kMaxSleepMs; p++, digits = true)
        ms = ms * 10 + (u64)(*p - '0');
    ms *= 1000;
    if (*p == '.') {
        // Each fraction digit is worth a tenth of the one before: "1.25" gives 1000 + 2 * 100 + 5
        // * 10 = 1250 ms. From the fourth digit on scale is 0, so further digits are accepted but
        // add nothing.
        u64 scale = 100;
        for (p++; *p >= '0' && *p <= '9'; p++, digits = true, scale /= 10)
            ms += (u64)(*p - '0') * scale;
    }
    // Requiring a digit refuses "" and "." while ".5" and "5." pass. The largest value taken is
    // 4294967.295.
    if (!digits || *p || ms > kMaxSleepMs) {
        outf(out, "sleep: invalid number '%s' (%d)\n", argv[1], -EINVAL);
        return 1;
    }
    msleep((unsigned int)ms);
    return 0;
}

} // namespace

// The macro builds its static names from the handler's name, so one handler cannot be registered
// twice in this file under different command names.
KX_INIT_COMMAND("echo", cmd_echo)
KX_INIT_COMMAND("cat", cmd_cat)
KX_INIT_COMMAND("hexdump", cmd_hexdump)
KX_INIT_COMMAND("ls", cmd_ls)
KX_INIT_COMMAND("mkdir", cmd_mkdir)
KX_INIT_COMMAND("mount", cmd_mount)
KX_INIT_COMMAND("dmesg", cmd_dmesg)
KX_INIT_COMMAND("sleep", cmd_sleep)
