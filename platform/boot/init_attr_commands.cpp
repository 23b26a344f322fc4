// Attribute commands of the first program's stand-in: setfattr, getfattr, chmod, truncate and
// touch, enough to reach extended attributes (set, replace, list, remove) and attribute changes
// from /init.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/fs/xattr.h"

namespace {

typedef void (*out_fn)(const char *);

void fail(out_fn out, const char *cmd, const char *what, int err)
{
    char line[320];
    snprintf(line, sizeof(line), "%s: %s: failed: %d\n", cmd, what, err);
    out(line);
}

// The words of setfattr and getfattr: -n NAME, -v VALUE, -x NAME, -d, --create, --replace and one
// FILE. `flags` gets XATTR_CREATE or XATTR_REPLACE; false on bad usage.
struct attr_args {
    const char *name;
    const char *value;
    const char *remove;
    const char *file;
    bool dump;
    int flags;
};

bool parse_attr_args(int argc, char **argv, attr_args *a)
{
    *a = {};
    for (int i = 1; i < argc; i++) {
        if (!strcmp(argv[i], "-n") && i + 1 < argc)
            a->name = argv[++i];
        else if (!strcmp(argv[i], "-v") && i + 1 < argc)
            a->value = argv[++i];
        else if (!strcmp(argv[i], "-x") && i + 1 < argc)
            a->remove = argv[++i];
        else if (!strcmp(argv[i], "-d"))
            a->dump = true;
        else if (!strcmp(argv[i], "--create"))
            a->flags |= XATTR_CREATE;
        else if (!strcmp(argv[i], "--replace"))
            a->flags |= XATTR_REPLACE;
        else if (!a->file && argv[i][0] != '-')
            a->file = argv[i];
        else
            return false;
    }
    return a->file != nullptr;
}

// setfattr -n NAME [-v VALUE] [--create|--replace] FILE, or setfattr -x NAME FILE.
int cmd_setfattr(int argc, char **argv, out_fn out)
{
    attr_args a;
    bool ok = parse_attr_args(argc, argv, &a) && !a.dump && !(a.name && a.remove) &&
              (a.name || a.remove) && a.flags != (XATTR_CREATE | XATTR_REPLACE) &&
              !(a.remove && (a.value || a.flags));
    if (!ok) {
        out("setfattr: usage: setfattr -n NAME [-v VALUE] [--create|--replace] FILE\n"
            "       setfattr -x NAME FILE\n");
        return 1;
    }
    int err;
    if (a.remove) {
        err = kx_vfs_removexattr(a.file, a.remove);
    } else {
        const char *value = a.value ? a.value : "";
        err = kx_vfs_setxattr(a.file, a.name, value, strlen(value), a.flags);
    }
    if (err) {
        fail(out, "setfattr", a.file, err);
        return 1;
    }
    return 0;
}

// "NAME=VALUE\n": printable values between quotes, anything else as hexadecimal.
void append_value(std::string *line, const char *name, const char *buf, ssize_t n)
{
    bool printable = true;
    for (ssize_t i = 0; i < n; i++)
        if ((unsigned char)buf[i] < 0x20 || (unsigned char)buf[i] > 0x7e || buf[i] == '"')
            printable = false;
    *line += name;
    *line += "=";
    if (printable) {
        *line += '"';
        line->append(buf, (size_t)n);
        *line += '"';
    } else {
        *line += "0x";
        for (ssize_t i = 0; i < n; i++) {
            char hex[3];
            snprintf(hex, sizeof(hex), "%02x", (unsigned char)buf[i]);
            *line += hex;
        }
    }
    *line += "\n";
}

// A value, sized first: however long the file system allows it to be.
ssize_t get_value(const char *file, const char *name, std::string *value)
{
    ssize_t n = kx_vfs_getxattr(file, name, nullptr, 0);
    if (n < 0)
        return n;
    value->assign((size_t)n + 1, '\0');
    n = kx_vfs_getxattr(file, name, value->data(), value->size());
    if (n >= 0)
        value->resize((size_t)n);
    return n;
}

void no_value(out_fn out, const char *file, const char *name, ssize_t err)
{
    char line[320];
    snprintf(line, sizeof(line), "%s: %s: %s (%d)\n", file, name,
             err == -ENODATA ? "No such attribute" : "failed", (int)err);
    out(line);
}

// getfattr -n NAME FILE, or getfattr -d FILE for every attribute, in the order the file system
// lists them.
int cmd_getfattr(int argc, char **argv, out_fn out)
{
    attr_args a;
    if (!parse_attr_args(argc, argv, &a) || a.value || a.remove || a.flags ||
        a.dump == (a.name != nullptr)) {
        out("getfattr: usage: getfattr -n NAME FILE\n       getfattr -d FILE\n");
        return 1;
    }
    std::string line = "# file: ";
    line += a.file;
    line += "\n";
    if (a.name) {
        std::string value;
        ssize_t n = get_value(a.file, a.name, &value);
        if (n < 0) {
            no_value(out, a.file, a.name, n);
            return 1;
        }
        append_value(&line, a.name, value.data(), n);
        out(line.c_str());
        return 0;
    }
    // A buffer of the largest list, not a size asked first: the flash file system answers a
    // query of size 0 with the 0 bytes it stored, and stores names only while they stay below
    // the buffer's size.
    std::string names(XATTR_LIST_MAX, '\0');
    ssize_t n = kx_vfs_listxattr(a.file, names.data(), names.size());
    if (n < 0) {
        fail(out, "getfattr", a.file, (int)n);
        return 1;
    }
    int status = 0;
    for (size_t pos = 0; pos < (size_t)n;) {
        const char *name = names.data() + pos;
        size_t len = strnlen(name, (size_t)n - pos);
        pos += len + 1;
        if (!len)
            continue;
        std::string nm(name, len), value;
        ssize_t vn = get_value(a.file, nm.c_str(), &value);
        if (vn < 0) {
            no_value(out, a.file, nm.c_str(), vn);
            status = 1;
            continue;
        }
        append_value(&line, nm.c_str(), value.data(), vn);
    }
    out(line.c_str());
    return status;
}

int cmd_chmod(int argc, char **argv, out_fn out)
{
    char *end = nullptr;
    unsigned long mode = argc == 3 ? strtoul(argv[1], &end, 8) : 0;
    if (argc != 3 || !end || *end || mode > 07777) {
        out("chmod: usage: chmod OCTAL-MODE FILE\n");
        return 1;
    }
    int err = kx_vfs_chmod(argv[2], (umode_t)mode);
    if (err) {
        fail(out, "chmod", argv[2], err);
        return 1;
    }
    return 0;
}

int cmd_truncate(int argc, char **argv, out_fn out)
{
    char *end = nullptr;
    long long size = argc == 4 && !strcmp(argv[1], "-s") ? strtoll(argv[2], &end, 10) : -1;
    if (size < 0 || !end || *end) {
        out("truncate: usage: truncate -s SIZE FILE\n");
        return 1;
    }
    int err = kx_vfs_truncate(argv[3], size);
    if (err == -ENOENT) {
        // As the tool does: a missing file is created first.
        struct file *f = kx_vfs_open(argv[3], O_WRONLY | O_CREAT, 0644);
        err = IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
        if (!err)
            err = kx_vfs_truncate(argv[3], size);
    }
    if (err) {
        fail(out, "truncate", argv[3], err);
        return 1;
    }
    return 0;
}

int cmd_touch(int argc, char **argv, out_fn out)
{
    if (argc < 2) {
        out("touch: usage: touch FILE...\n");
        return 1;
    }
    int status = 0;
    for (int i = 1; i < argc; i++) {
        int err = kx_vfs_utimes(argv[i], nullptr);
        if (err == -ENOENT) {
            struct file *f = kx_vfs_open(argv[i], O_WRONLY | O_CREAT, 0644);
            err = IS_ERR(f) ? (int)PTR_ERR(f) : kx_vfs_close(f);
        }
        if (err) {
            fail(out, "touch", argv[i], err);
            status = 1;
        }
    }
    return status;
}

} // namespace

KX_INIT_COMMAND("setfattr", cmd_setfattr)
KX_INIT_COMMAND("getfattr", cmd_getfattr)
KX_INIT_COMMAND("chmod", cmd_chmod)
KX_INIT_COMMAND("truncate", cmd_truncate)
KX_INIT_COMMAND("touch", cmd_touch)
