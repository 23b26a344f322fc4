// RAM disks for boot tests: a newc cpio of a few entries, xz-compressed, in a temporary file.
#include "tests/platform/boot/initrd_fixture.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/boot/init_program.h"
#include "platform/boot/start.h"

#include "platform/kernel/types.h"

std::string newc(const std::vector<Entry> &entries)
{
    std::string out;
    unsigned next_ino = 1000;
    auto add = [&](const std::string &name, unsigned mode, const std::string &data, unsigned ino,
                   unsigned nlink) {
        char hdr[111];
        snprintf(hdr, sizeof(hdr), "070701%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x",
                 ino ? ino : next_ino++, mode, 0u, 0u, nlink, 0u, (unsigned)data.size(), 0u, 0u,
                 0u, 0u,
                 (unsigned)name.size() + 1, 0u);
        out.append(hdr, 110);
        out += name;
        out += '\0';
        while (out.size() % 4)
            out += '\0';
        out += data;
        while (out.size() % 4)
            out += '\0';
    };
    for (const Entry &e : entries)
        add(e.name, e.mode, e.data, e.ino, e.nlink);
    add("TRAILER!!!", 0, "", 0, 1);
    return out;
}

std::string xz(const std::string &in)
{
    std::vector<u8> out(in.size() + 1024);
    size_t pos = 0;
    EXPECT_EQ(LZMA_OK, lzma_easy_buffer_encode(6, LZMA_CHECK_CRC32, nullptr, (const u8 *)in.data(),
                                               in.size(), out.data(), &pos, out.size()));
    return std::string((const char *)out.data(), pos);
}

std::string write_temp(const std::string &data)
{
    char path[] = "/tmp/kx-initrd-XXXXXX";
    int fd = mkstemp(path);
    FILE *f = fdopen(fd, "wb");
    fwrite(data.data(), 1, data.size(), f);
    fclose(f);
    return path;
}


std::string read_host_file(const char *path)
{
    std::string out;
    FILE *f = fopen(path, "rb");
    if (!f)
        return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof(buf), f)) > 0)
        out.append(buf, n);
    fclose(f);
    return out;
}

namespace {

std::string child_console;
void child_capture(const char *text) { child_console += text; }

} // namespace

std::string boot_in_child(const char *script, const std::vector<std::string> &args, int *status)
{
    std::string path = write_temp(xz(newc({{"init", 0100755, script}})));
    int fds[2];
    *status = -1;
    if (pipe(fds))
        return "";
    pid_t pid = fork();
    if (pid == 0) {
        close(fds[0]);
        kx_init_set_console(child_capture);
        std::vector<const char *> argv = {"kernel", "--initrd", path.c_str()};
        for (const std::string &a : args)
            argv.push_back(a.c_str());
        int rc = kx_boot_main((int)argv.size(), (char **)argv.data());
        child_console += "init status: " + std::to_string(kx_init_script_status()) + "\n";
        if (write(fds[1], child_console.data(), child_console.size()) !=
            (ssize_t)child_console.size())
            rc = 1;
        _exit(rc);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof(buf))) > 0)
        out.append(buf, (size_t)n);
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    remove(path.c_str());
    if (WIFEXITED(st))
        *status = WEXITSTATUS(st);
    return out;
}
