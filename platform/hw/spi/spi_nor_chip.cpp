// Serial NOR chip model: one command per chip-select frame, decoded byte by byte.
#include "platform/hw/spi/spi_nor_chip.h"

#include <cstring>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

namespace {

// Decodes the bytes of a chip-select frame into flash commands. Select resets the frame state,
// exchange takes the command, address and data bytes and answers reads on the spot, and deselect
// carries out a program or erase. Contents go through read_cells, write_cells and erase, which
// hide whether a file or a sector map holds them. The write-enable and busy bits outlast a frame,
// which is how one frame enables the next.
constexpr u8 kCmdWrsr = 0x01, kCmdPp = 0x02, kCmdRead = 0x03, kCmdWrdi = 0x04, kCmdRdsr = 0x05,
             kCmdWren = 0x06, kCmdFastRead = 0x0b, kCmdSe = 0x20, kCmdRdid = 0x9f,
             kCmdCe = 0xc7, kCmdCe2 = 0x60, kCmdBe = 0xd8;
constexpr u8 kSrWip = 0x01, kSrWel = 0x02;

} // namespace

// Owns its file descriptor, which destroy closes. Select resets the frame fields but leaves the
// chip state alone.
struct spi_nor_chip {
    u32 size;
    u8 id[6];
    unsigned id_len;
    int fd;                                         // backing file, or -1
    // A sector missing from the map is erased.
    std::unordered_map<u32, std::vector<u8>> sectors; // in-memory contents by sector
    // Frame state.
    bool selected;
    // Includes the command byte, so 4 means a command with its full 3-byte address.
    u32 count;        // bytes clocked in this frame
    u8 cmd;
    u32 addr;
    // Columns that were not sent stay 0xff, which the AND in program turns into no change.
    u8 latch[SPI_NOR_CHIP_PAGE]; // page buffer of a page program
    u32 latch_col;
    bool latched;
    std::string frame;
    // Chip state.
    u8 status;
    u32 busy_reads;
    // Status reads left in the current operation; busy_reads is the setting it is loaded from.
    u32 busy_left;
    std::vector<std::string> frames;
};

namespace {

// Calls fn(sector, offset in it, bytes done before, bytes in it) for each sector of the range.
template <typename Fn> void for_each_sector(u32 addr, u32 len, Fn fn)
{
    // For address 0x1ffe and length 4, fn gets (1, 0xffe, 0, 2) and then (2, 0, 2, 2).
    for (u32 done = 0; done < len;) {
        u32 a = addr + done, off = a % SPI_NOR_CHIP_SECTOR;
        u32 n = SPI_NOR_CHIP_SECTOR - off;
        if (n > len - done)
            n = len - done;
        fn(a / SPI_NOR_CHIP_SECTOR, off, done, n);
        done += n;
    }
}

void read_cells(spi_nor_chip *c, u32 addr, u8 *buf, u32 len)
{
    memset(buf, 0xff, len);
    if (c->fd >= 0) {
        ssize_t n = pread(c->fd, buf, len, (off_t)addr);
        if (n < 0)
            n = 0;
        // A short read means the file ended, and the rest reads as erased. A failed read counts as
        // 0 bytes, so the whole buffer does.
        if ((u32)n < len)
            memset(buf + n, 0xff, len - (u32)n);
        return;
    }
    for_each_sector(addr, len, [&](u32 sec, u32 off, u32 done, u32 n) {
        auto it = c->sectors.find(sec);
        if (it != c->sectors.end())
            memcpy(buf + done, it->second.data() + off, n);
    });
}

void write_cells(spi_nor_chip *c, u32 addr, const u8 *buf, u32 len)
{
    if (c->fd >= 0) {
        off_t end = lseek(c->fd, 0, SEEK_END);
        // Pad up to addr with erased bytes, so that a gap never reads as programmed zeros.
        u8 pad[4096];
        memset(pad, 0xff, sizeof(pad));
        // A write at 5000 to a 100-byte file pads 4096 bytes and then 804.
        while (end >= 0 && end < (off_t)addr) {
            size_t n = (size_t)((off_t)addr - end) < sizeof(pad) ? (size_t)((off_t)addr - end) : sizeof(pad);
            if (pwrite(c->fd, pad, n, end) != (ssize_t)n)
                return;
            end += (off_t)n;
        }
        if (end >= 0) {
            ssize_t w = pwrite(c->fd, buf, len, (off_t)addr);
            (void)w; // a host write error leaves the cells as they were
        }
        return;
    }
    for_each_sector(addr, len, [&](u32 sec, u32 off, u32 done, u32 n) {
        auto &s = c->sectors[sec];
        // The map lookup creates an empty vector for a new sector, which must be filled before the
        // copy.
        if (s.empty())
            s.assign(SPI_NOR_CHIP_SECTOR, 0xff);
        memcpy(s.data() + off, buf + done, n);
    });
}

void program(spi_nor_chip *c)
{
    u32 base = c->addr & ~(SPI_NOR_CHIP_PAGE - 1);
    u8 cells[SPI_NOR_CHIP_PAGE];
    read_cells(c, base, cells, SPI_NOR_CHIP_PAGE);
    // Bits can only fall: a cell of 0xf0 programmed with 0x3c becomes 0x30.
    for (u32 i = 0; i < SPI_NOR_CHIP_PAGE; i++)
        cells[i] &= c->latch[i];
    write_cells(c, base, cells, SPI_NOR_CHIP_PAGE);
}

void erase(spi_nor_chip *c, u32 addr, u32 len)
{
    if (c->fd < 0) {
        // Dropping the entry erases the sector. This needs addr and len to be whole sectors, which
        // finish_frame ensures.
        for (u32 a = addr; a < addr + len; a += SPI_NOR_CHIP_SECTOR)
            c->sectors.erase(a / SPI_NOR_CHIP_SECTOR);
        return;
    }
    off_t end = lseek(c->fd, 0, SEEK_END);
    if (end <= (off_t)addr)
        return; // already erased
    u8 pad[SPI_NOR_CHIP_SECTOR];
    memset(pad, 0xff, sizeof(pad));
    // Stops at the file's end, as what lies beyond already reads as erased. A block erase at 0 of
    // a 5000-byte file writes two sectors and leaves it 8192 bytes long.
    for (u32 a = addr; a < addr + len && (off_t)a < end; a += SPI_NOR_CHIP_SECTOR)
        if (pwrite(c->fd, pad, sizeof(pad), (off_t)a) != (ssize_t)sizeof(pad))
            return;
}

// The frame ended: a program or erase that the frame fully gave now takes effect.
void finish_frame(spi_nor_chip *c)
{
    bool done = false;
    // Without the write-enable latch the frame changes nothing.
    if (!(c->status & kSrWel))
        return;
    switch (c->cmd) {
    case kCmdPp:
        if (c->latched) {
            program(c);
            done = true;
        }
        break;
    case kCmdSe:
        if (c->count >= 4) {
            // Any address inside the sector will do: 0x12345 erases from 0x12000, and as a block
            // erase from 0x10000.
            erase(c, c->addr & ~(SPI_NOR_CHIP_SECTOR - 1), SPI_NOR_CHIP_SECTOR);
            done = true;
        }
        break;
    case kCmdBe:
        if (c->count >= 4) {
            erase(c, c->addr & ~(SPI_NOR_CHIP_BLOCK - 1), SPI_NOR_CHIP_BLOCK);
            done = true;
        }
        break;
    case kCmdCe:
    case kCmdCe2:
        // Chip erase takes no address, so a frame with further bytes is not accepted.
        if (c->count == 1) {
            erase(c, 0, c->size);
            done = true;
        }
        break;
    default:
        break;
    }
    // A frame that was cut short leaves the write-enable latch set for the next one.
    if (done) {
        c->status &= (u8)~kSrWel;
        c->busy_left = c->busy_reads;
        // Only status reads clear this bit, so with a count of 0 it must not be set.
        if (c->busy_left)
            c->status |= kSrWip;
    }
}

spi_nor_chip *make(u32 size, const u8 *id, unsigned id_len, int fd)
{
    // The parentheses zero the plain fields, so the chip starts idle, deselected and
    // write-disabled.
    spi_nor_chip *c = new spi_nor_chip();
    c->size = size;
    c->id_len = id_len > sizeof(c->id) ? (unsigned)sizeof(c->id) : id_len;
    memcpy(c->id, id, c->id_len);
    c->fd = fd;
    return c;
}

} // namespace

spi_nor_chip *spi_nor_chip_create(u32 size, const u8 *id, unsigned id_len)
{
    return make(size, id, id_len, -1);
}

spi_nor_chip *spi_nor_chip_open_file(const char *path, u32 size, const u8 *id, unsigned id_len)
{
    // An existing file is not truncated, so its contents carry over from earlier runs.
    int fd = open(path, O_RDWR | O_CREAT, 0644);
    if (fd < 0)
        return nullptr;
    return make(size, id, id_len, fd);
}

void spi_nor_chip_destroy(spi_nor_chip *chip)
{
    if (!chip)
        return;
    if (chip->fd >= 0)
        close(chip->fd);
    delete chip;
}

void spi_nor_chip_select(spi_nor_chip *c)
{
    c->selected = true;
    c->count = 0;
    c->cmd = 0;
    c->addr = 0;
    memset(c->latch, 0xff, sizeof(c->latch));
    c->latched = false;
    c->frame.clear();
}

void spi_nor_chip_deselect(spi_nor_chip *c)
{
    if (!c->selected)
        return;
    c->selected = false;
    // A frame without bytes is neither recorded nor acted on.
    if (c->count) {
        c->frames.push_back(c->frame);
        // A busy chip ignores everything but the status read.
        if (!(c->status & kSrWip))
            finish_frame(c);
    }
}

u8 spi_nor_chip_exchange(spi_nor_chip *c, u8 mosi)
{
    // All ones leaves the answers of other chips on the line intact.
    if (!c->selected)
        return 0xff;
    u32 n = c->count++;
    c->frame.push_back((char)mosi);
    if (n == 0) {
        c->cmd = mosi;
        // A busy chip ignores write enable and disable, but the command is already stored so that
        // a status read can go on.
        if (c->status & kSrWip)
            return 0xff;
        if (mosi == kCmdWren)
            c->status |= kSrWel;
        else if (mosi == kCmdWrdi)
            c->status &= (u8)~kSrWel;
        return 0xff;
    }
    if (c->cmd == kCmdRdsr) {
        // Copied before the countdown: with busy_reads 2, two status bytes show busy and the third
        // does not. Each byte clocked counts, even within one frame.
        u8 s = c->status;
        if (c->busy_left && --c->busy_left == 0)
            c->status &= (u8)~kSrWip;
        return s;
    }
    if (c->status & kSrWip)
        return 0xff;
    switch (c->cmd) {
    case kCmdRdid:
        // Byte 0 was the command, so the first identification byte goes out at n = 1.
        return n - 1 < c->id_len ? c->id[n - 1] : 0x00;
    case kCmdRead:
    case kCmdFastRead:
    case kCmdPp:
    case kCmdSe:
    case kCmdBe: {
        if (n <= 3) {
            // Most significant byte first: 01, 23, 45 gives 0x012345.
            c->addr = (c->addr << 8) | mosi;
            if (n == 3) {
                // Addresses past the end wrap into the chip.
                c->addr %= c->size;
                c->latch_col = c->addr % SPI_NOR_CHIP_PAGE;
            }
            return 0xff;
        }
        u32 data = n - 4;
        if (c->cmd == kCmdFastRead) {
            if (data == 0)
                return 0xff; // dummy byte
            data--;
        }
        if (c->cmd == kCmdRead || c->cmd == kCmdFastRead) {
            u8 b;
            // Reading on past the last byte continues at address 0.
            read_cells(c, (c->addr + data) % c->size, &b, 1);
            return b;
        }
        if (c->cmd == kCmdPp) {
            // Bytes past the page's end wrap to its start; the last byte for a column wins.
            c->latch[c->latch_col] = mosi;
            // Starting at column 0xfe, three bytes land in columns 0xfe, 0xff and 0x00.
            c->latch_col = (c->latch_col + 1) % SPI_NOR_CHIP_PAGE;
            c->latched = true;
        }
        return 0xff;
    }
    // A status write is recorded in the frame log but changes no state.
    case kCmdWrsr:
    default:
        return 0xff;
    }
}

void spi_nor_chip_peek(spi_nor_chip *chip, u32 addr, u8 *buf, u32 len)
{
    read_cells(chip, addr, buf, len);
}

// Replaces the bytes outright, so unlike a page program it can turn 0 bits into 1 and needs no
// write enable.
void spi_nor_chip_poke(spi_nor_chip *chip, u32 addr, const u8 *buf, u32 len)
{
    write_cells(chip, addr, buf, len);
}

// Applies from the next program or erase; a countdown already running keeps its length.
void spi_nor_chip_set_busy_reads(spi_nor_chip *chip, u32 reads) { chip->busy_reads = reads; }
u32 spi_nor_chip_size(const spi_nor_chip *chip) { return chip->size; }
const std::vector<std::string> &spi_nor_chip_frames(const spi_nor_chip *chip) { return chip->frames; }
void spi_nor_chip_clear_frames(spi_nor_chip *chip) { chip->frames.clear(); }
