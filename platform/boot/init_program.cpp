// The first program's stand-in: a tiny script runner over the command registry.
#include "platform/boot/init_program.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/boot/init_commands.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/fs/fs.h"
#include "platform/kernel/fs/vfs_api.h"
#include "platform/kernel/slab.h"

namespace {

// The status of the script that runs or ran last.
int script_status;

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

// Splits a line into words in place; quotes group words and are removed. A line has as many
// words as it holds.
std::vector<char *> split(char *line)
{
    std::vector<char *> words;
    char *p = line;
    for (;;) {
        while (*p == ' ' || *p == '\t' || *p == '\r')
            p++;
        if (!*p)
            break;
        char *w = p;
        words.push_back(w);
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
    return words;
}

void console_error(const char *what, const char *path, int err)
{
    std::string msg = std::string("init: ") + what + " " + path + ": " + std::to_string(err) + "\n";
    console(msg.c_str());
}

// Writes a redirected command's output to its file: 0, or the error with a message, so that a
// file left short or empty never passes for a written one.
int write_redirect(const char *path, bool append, const std::string &out)
{
    struct file *f = kx_vfs_open(path, O_WRONLY | O_CREAT | (append ? O_APPEND : O_TRUNC), 0644);
    if (IS_ERR(f)) {
        console_error("cannot create", path, (int)PTR_ERR(f));
        return (int)PTR_ERR(f);
    }
    int err = 0;
    // Short writes go on with the rest, as a shell's output does; a write that makes no progress
    // means the device is full.
    for (size_t done = 0; done < out.size();) {
        ssize_t n = kx_vfs_write(f, out.data() + done, out.size() - done);
        if (n <= 0) {
            err = n < 0 ? (int)n : -ENOSPC;
            break;
        }
        done += (size_t)n;
    }
    // Data held back until the close fails there.
    int cerr = kx_vfs_close(f);
    if (!err)
        err = cerr;
    if (err)
        console_error("write error on", path, err);
    return err;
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
    std::vector<char *> words = split(copy);
    int argc = (int)words.size();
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
    if (argc < (int)words.size() && !redirect) {
        // Output with nowhere to go is not sent to the console instead.
        console("init: missing file after '>'\n");
        ret = 1;
    } else if (argc > 0) {
        words.resize((size_t)argc);
        words.push_back(nullptr);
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
            ret = cmd->fn(argc, words.data(), capture_write);
            capture = saved;
            command_bytes = saved_bytes;
            if (write_redirect(redirect, append, out) && !ret)
                ret = 1;
        } else {
            ret = cmd->fn(argc, words.data(), console);
        }
    }
    kfree(copy);
    return ret;
}

int kx_init_script_status(void) { return script_status; }

int kx_run_init_script(const char *path)
{
    // The whole script, however long: the RAM disk's memory is the only bound.
    struct file *f = kx_vfs_open(path, O_RDONLY, 0);
    if (IS_ERR(f))
        return -ENOENT;
    std::string script;
    std::vector<char> buf(64 * 1024);
    ssize_t n;
    while ((n = kx_vfs_read(f, buf.data(), buf.size())) > 0)
        script.append(buf.data(), (size_t)n);
    kx_vfs_close(f);
    script_status = 0;
    if (n < 0) {
        console_error("cannot read", path, (int)n);
        script_status = 1;
        return 0;
    }
    for (size_t pos = 0; pos < script.size();) {
        size_t nl = script.find('\n', pos);
        size_t end = nl == std::string::npos ? script.size() : nl;
        std::string line = script.substr(pos, end - pos);
        pos = end + 1;
        size_t first = line.find_first_not_of(" \t");
        if (first == std::string::npos || line[first] == '#')
            continue;
        // A failure anywhere is the script's: a later success does not hide it.
        int ret = kx_run_init_line(line.c_str() + first);
        if (ret)
            script_status = ret;
    }
    return 0;
}
