// The first program's stand-in: a tiny script runner over the command registry.
#include "platform/boot/init_program.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/slab.h"

namespace {

constexpr int kMaxWords = 64;
constexpr size_t kMaxScript = 256 * 1024;

void stdout_bytes(const char *data, size_t len)
{
    fwrite(data, 1, len, stdout);
    fflush(stdout);
}

// The console: a byte sink, or a test's text sink.
void (*console_bytes)(const char *, size_t) = stdout_bytes;
void (*console_text)(const char *);

void console(const char *text)
{
    if (console_text)
        console_text(text);
    else
        console_bytes(text, strlen(text));
}

// A text sink cannot carry NUL bytes: it gets the text between them.
void console_write_bytes(const char *data, size_t len)
{
    if (!console_text) {
        console_bytes(data, len);
        return;
    }
    std::string s(data, len);
    for (size_t pos = 0; pos < s.size();) {
        size_t nul = s.find('\0', pos);
        size_t end = nul == std::string::npos ? s.size() : nul;
        if (end > pos)
            console_text(s.substr(pos, end - pos).c_str());
        pos = end + 1;
    }
}

// Output of a redirected command collects here; commands write through `out`, which has no
// context of its own.
std::string *capture;

void capture_write(const char *text) { *capture += text; }
void capture_bytes(const char *data, size_t len) { capture->append(data, len); }

// Where the running command's bytes go.
void (*command_bytes)(const char *, size_t) = console_write_bytes;

// Splits a line into words in place; quotes group words and are removed. Returns the count.
int split(char *line, char **words)
{
    int n = 0;
    char *p = line;
    while (n < kMaxWords) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            p++;
        if (!*p)
            break;
        char *w = p;
        words[n++] = w;
        char quote = 0;
        while (*p && (quote || (*p != ' ' && *p != '\t' && *p != '\r'))) {
            if (!quote && (*p == '"' || *p == '\'')) {
                quote = *p++;
                continue;
            }
            if (quote && *p == quote) {
                quote = 0;
                p++;
                continue;
            }
            *w++ = *p++;
        }
        bool more = *p != 0;
        *w = 0; // the word never runs ahead of the reader, so this ends it in place
        if (more)
            p++;
    }
    return n;
}

} // namespace

void kx_init_set_console(void (*write)(const char *text))
{
    console_text = write;
    console_bytes = stdout_bytes;
}

void kx_init_set_console_bytes(void (*write)(const char *data, size_t len))
{
    console_text = nullptr;
    console_bytes = write ? write : stdout_bytes;
}

void kx_init_out_bytes(const char *data, size_t len) { command_bytes(data, len); }

void kx_init_console_write(const char *text) { console(text); }

int kx_run_init_line(const char *line)
{
    // An unquoted '>' or '>>' is a word of its own, also when written against its neighbours.
    std::string spaced;
    char quote = 0;
    for (const char *p = line; *p; p++) {
        if (quote) {
            quote = *p == quote ? 0 : quote;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            spaced += ' ';
            spaced += *p;
            if (p[1] == '>')
                spaced += *++p;
            spaced += ' ';
            continue;
        }
        spaced += *p;
    }
    char *copy = kstrdup(spaced.c_str(), GFP_KERNEL);
    char *words[kMaxWords + 1];
    int argc = split(copy, words);
    const char *redirect = nullptr;
    bool append = false;
    // A trailing "> file", ">file", ">> file" or ">>file".
    for (int i = 0; i < argc; i++) {
        if (words[i][0] != '>')
            continue;
        append = words[i][1] == '>';
        const char *target = words[i] + (append ? 2 : 1);
        if (!*target && i + 1 < argc)
            target = words[i + 1];
        redirect = *target ? target : nullptr;
        argc = i;
        break;
    }
    int ret = 0;
    if (argc > 0) {
        words[argc] = nullptr;
        const kx_init_command *cmd = kx_init_find_command(words[0]);
        if (!cmd) {
            std::string msg = std::string("init: ") + words[0] + ": not found\n";
            console(msg.c_str());
            ret = 127;
        } else if (redirect) {
            std::string out;
            std::string *saved = capture;
            auto saved_bytes = command_bytes;
            capture = &out;
            command_bytes = capture_bytes;
            ret = cmd->fn(argc, words, capture_write);
            capture = saved;
            command_bytes = saved_bytes;
            struct file *f = kx_vfs_open(redirect, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC),
                                         0644);
            if (IS_ERR(f)) {
                std::string msg = std::string("init: cannot create ") + redirect + "\n";
                console(msg.c_str());
                ret = 1;
            } else {
                // Short writes go on with the rest, as a shell's output does.
                for (size_t done = 0; done < out.size();) {
                    ssize_t n = kx_vfs_write(f, out.data() + done, out.size() - done);
                    if (n <= 0)
                        break;
                    done += (size_t)n;
                }
                kx_vfs_close(f);
            }
        } else {
            ret = cmd->fn(argc, words, console);
        }
    }
    kfree(copy);
    return ret;
}

int kx_run_init_script(const char *path)
{
    char *buf = (char *)kvmalloc(kMaxScript + 1, GFP_KERNEL);
    ssize_t n = kx_vfs_read_file(path, buf, kMaxScript);
    if (n < 0) {
        kvfree(buf);
        return -ENOENT;
    }
    buf[n] = 0;
    char *line = buf;
    while (line && *line) {
        char *nl = strchr(line, '\n');
        if (nl)
            *nl = 0;
        char *p = line;
        while (*p == ' ' || *p == '\t')
            p++;
        if (*p && *p != '#')
            kx_run_init_line(p);
        line = nl ? nl + 1 : nullptr;
    }
    kvfree(buf);
    return 0;
}
