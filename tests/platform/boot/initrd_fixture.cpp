// RAM disks for boot tests: a newc cpio of a few entries, xz-compressed, in a temporary file.
#include "tests/platform/boot/initrd_fixture.h"

#include <gtest/gtest.h>
#include <lzma.h>

#include <cstdio>
#include <cstdlib>
#include <unistd.h>

#include "platform/kernel/types.h"

std::string newc(const std::vector<Entry> &entries)
{
    std::string out;
    auto add = [&out](const std::string &name, unsigned mode, const std::string &data) {
        char hdr[111];
        snprintf(hdr, sizeof(hdr), "070701%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x%08x", 1u,
                 mode, 0u, 0u, 1u, 0u, (unsigned)data.size(), 0u, 0u, 0u, 0u,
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
        add(e.name, e.mode, e.data);
    add("TRAILER!!!", 0, "");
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
