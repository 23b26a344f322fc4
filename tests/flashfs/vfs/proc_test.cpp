// /proc/yaffs: the listing of mounted devices, trace-mask edits by names and numbers, the debug
// commands, and the module parameters' files under /sys/module/yaffs/parameters.
#include <cstring>
#include <regex>

#include "flashfs/yaffs_trace.h"
#include "platform/kernel/fs/fcntl.h"
#include "platform/kernel/moduleparam.h"
#include "platform/kernel/uaccess.h"
#include "tests/flashfs/vfs/vfs_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// One device's block of the listing, with every number shown as N.
const char kDeviceTemplate[] =
    "\nDevice N \"data\"\n"
    "start_block.......... N\n"
    "end_block............ N\n"
    "total_bytes_per_chunk N\n"
    "use_nand_ecc......... N\n"
    "no_tags_ecc.......... N\n"
    "is_yaffsN............ N\n"
    "inband_tags.......... N\n"
    "empty_lost_n_found... N\n"
    "disable_lazy_load.... N\n"
    "disable_bad_block_mrk N\n"
    "refresh_period....... N\n"
    "n_caches............. N\n"
    "n_reserved_blocks.... N\n"
    "n_bad_blocks......... N\n"
    "always_check_erased.. N\n"
    "\n"
    "block count by state\n"
    "N:N N:N N:N N:N N:N\n"
    "N:N N:N N:N N:N N:N\n"
    "max file size....... N\n"
    "data_bytes_per_chunk. N\n"
    "chunk_grp_bits....... N\n"
    "chunk_grp_size....... N\n"
    "n_erased_blocks...... N\n"
    "blocks_in_checkpt.... N\n"
    "\n"
    "n_tnodes............. N\n"
    "n_obj................ N\n"
    "n_free_chunks........ N\n"
    "\n"
    "n_page_writes........ N\n"
    "n_page_reads......... N\n"
    "n_erasures........... N\n"
    "n_gc_copies.......... N\n"
    "all_gcs.............. N\n"
    "passive_gc_count..... N\n"
    "oldest_dirty_gc_count N\n"
    "n_gc_blocks.......... N\n"
    "bg_gcs............... N\n"
    "n_retried_writes..... N\n"
    "n_retired_blocks..... N\n"
    "n_ecc_fixed.......... N\n"
    "n_ecc_unfixed........ N\n"
    "n_tags_ecc_fixed..... N\n"
    "n_tags_ecc_unfixed... N\n"
    "cache_hits........... N\n"
    "n_deleted_files...... N\n"
    "n_unlinked_files..... N\n"
    "refresh_count........ N\n"
    "n_bg_deletions....... N\n"
    "tags_used............ N\n"
    "summary_used......... N\n";

// Digits inside labels are replaced too, which is why the template has "is_yaffsN". A leading
// minus belongs to the number, so -1 also becomes a single N.
std::string numbers_as_n(const std::string &s)
{
    return std::regex_replace(s, std::regex("-?[0-9]+"), "N");
}

// One open, one write, one close, so the whole text reaches the file system as a single command.
// Returns the count written, or the negative error of the open or the write. The length is
// explicit, which lets a test pass fewer bytes than the buffer holds.
ssize_t proc_write(const void *buf, size_t len)
{
    struct file *f = kx_vfs_open("/proc/yaffs", O_WRONLY, 0);
    if (IS_ERR(f))
        return PTR_ERR(f);
    ssize_t n = kx_vfs_write(f, buf, len);
    kx_vfs_close(f);
    return n;
}

ssize_t proc_write(const std::string &text)
{
    return proc_write(text.data(), text.size());
}

// The trace mask is global to the program. Restoring it in a destructor also covers a test that
// leaves early on a failed ASSERT, so later tests find the value they expect.
struct MaskSaver {
    unsigned mask = yaffs_trace_mask;
    ~MaskSaver() { yaffs_trace_mask = mask; }
};

TEST(YaffsProc, ListsEveryMountedDeviceNumberedByTwos)
{
    MountedFlash a(Geo::nand_2k, 4, "/m1");
    MountedFlash b(Geo::nor, 4, "/m2");
    EXPECT_EQ(read_file("/proc/yaffs"), "Multi-version YAFFS\n\n");
    ASSERT_EQ(a.mount(), 0);
    ASSERT_EQ(b.mount(), 0);
    write_file("/m1/f", pattern(5000, 1));

    std::string text = read_file("/proc/yaffs");
    // This checks the layout alone: the heading, then one block per device with all lines in
    // order. The values are checked separately below.
    EXPECT_EQ(numbers_as_n(text),
              "Multi-version YAFFS\n\n" + std::string(kDeviceTemplate) + kDeviceTemplate);
    size_t nor = text.find("\nDevice 2 \"data\"\n");
    ASSERT_NE(text.find("\nDevice 0 \"data\"\n"), std::string::npos);
    ASSERT_NE(nor, std::string::npos);
    // The devices are listed in mount order, so everything before "Device 2" belongs to the NAND
    // one. The NOR lines are searched for from that position on.
    std::string nand = text.substr(0, nor);
    // 4 MiB in blocks of 64 * 2048 bytes gives 32 blocks, the last being 31. The maximum file size
    // is 268435455 (2^28 - 1) chunks of 2048 bytes, which is 549755811840.
    for (const char *line : {"end_block............ 31\n", "total_bytes_per_chunk 2048\n",
                             "is_yaffs2............ 1\n", "n_reserved_blocks.... 5\n",
                             "max file size....... 549755811840\n", "n_bad_blocks......... 0\n"})
        EXPECT_NE(nand.find(line), std::string::npos) << line;
    for (const char *line : {"total_bytes_per_chunk 1024\n", "n_reserved_blocks.... 2\n",
                             "always_check_erased.. 1\n", "disable_bad_block_mrk 1\n",
                             "refresh_period....... 2160\n"})
        EXPECT_NE(text.find(line, nor), std::string::npos) << line;
    // The state counts are those of the block table.
    int bs[YAFFS_NUMBER_OF_BLOCK_STATES];
    // The lock keeps other users of the device from changing the block table while it is counted.
    // The comparison is with text read earlier, so nothing may write to /m1 between that read and
    // this count.
    yaffs_gross_lock(a.dev());
    yaffs_count_blocks_by_state(a.dev(), bs);
    yaffs_gross_unlock(a.dev());
    char counts[100];
    snprintf(counts, sizeof(counts), "0:%d 1:%d 2:%d 3:%d 4:%d\n5:%d 6:%d 7:%d 8:%d 9:%d\n", bs[0],
             bs[1], bs[2], bs[3], bs[4], bs[5], bs[6], bs[7], bs[8], bs[9]);
    EXPECT_NE(nand.find(counts), std::string::npos) << counts;

    // The numbers are positions in the list, not fixed ids: once the first device goes, the NOR
    // one moves from 2 to 0.
    ASSERT_EQ(a.umount(), 0);
    text = read_file("/proc/yaffs");
    EXPECT_NE(text.find("\nDevice 0 \"data\"\n"), std::string::npos);
    EXPECT_NE(text.find("total_bytes_per_chunk 1024\n"), std::string::npos);
    EXPECT_EQ(text.find("\nDevice 2"), std::string::npos);
}

TEST(YaffsProc, WritesEditTheTraceMask)
{
    // No flash is mounted in this test, so the file system has to be registered here for
    // /proc/yaffs to exist.
    register_yaffs();
    MaskSaver saved;
    // start is the mask before the write and mask the one after it. list is true in the rows where
    // the edit itself left the top four bits set, and false where they had to be put back
    // afterwards.
    struct Case {
        const char *text;
        unsigned start;
        unsigned mask;
        bool list; // the bit list follows "new trace"
    };
    // A plus or no sign sets bits, a minus clears them and an equals sign replaces the mask; the
    // top four bits are on at the end in any case. "0x100 -bad_blocks" goes from 0xf0000010 to
    // 0xf0000110, then loses 0x10 and ends at 0xf0000100. An unknown name ends the edit but keeps
    // what was done: "+gc nosuchbit +os" sets 0x40 and never reaches os. A sign followed by a
    // space names nothing, and 010 is octal, so it sets 8.
    const Case cases[] = {
        {"+os\n", 0xf0000010, 0xf0000012, true},
        {"os", 0xf0000010, 0xf0000012, true},
        {"-always", 0xf0000010, 0xf0000010, false},
        {"=0", 0xf0000052, 0xf0000000, false},
        {"=all", 0xf0000010, 0xffffffff, true},
        {"0x100 -bad_blocks", 0xf0000010, 0xf0000100, true},
        {"+gc nosuchbit +os", 0xf0000010, 0xf0000050, true},
        {"+gc Os", 0xf0000010, 0xf0000050, true},
        {"  =0x40\t+010 + os", 0xf0000010, 0xf0000048, false},
        {"-0x10 +2", 0xf0000010, 0xf0000002, true},
        {"=none verify_all", 0xffffffff, 0xf00f0000, false},
        {"", 0x00000002, 0xf0000002, false},
        {"+os_but_a_much_longer_name_than_any_bit_has", 0xf0000010, 0xf0000010, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        yaffs_trace_mask = c.start;
        log_reset();
        // The full length is reported even when the edit stopped early, so a writer does not send
        // the rest again as a new command.
        EXPECT_EQ(proc_write(c.text), (ssize_t)strlen(c.text));
        EXPECT_EQ(yaffs_trace_mask, c.mask);
        char line[40];
        snprintf(line, sizeof(line), "new trace = 0x%08X\n", c.mask);
        EXPECT_TRUE(log_contains(line));
        // 29 lines are the "new trace" line and the 28 names; without the list there is just the
        // first.
        EXPECT_EQ(log_count("\n"), c.list ? 29 : 1);
    }

    // The list: every name of the table, "+" when all its bits are set.
    yaffs_trace_mask = 0xf0000010;
    log_reset();
    proc_write("+verify_nand");
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(recs.size(), 29u);
    EXPECT_EQ(recs[0].level, 7);
    // "none" has no bits, so all of them are set and it shows "+". "verify_all" covers several
    // bits and stays "-" with only verify_nand among them set.
    const char *want[] = {"-allocate", "+always", "-background", "+bad_blocks", "-buffers",
                          "+bug", "-checkpt", "-deletion", "-erase", "+error", "-gc_detail",
                          "-gc", "-lock", "-mtd", "-nandaccess", "-os", "-scan_debug", "-scan",
                          "-mount", "-tracing", "-sync", "-write", "-verify", "+verify_nand",
                          "-verify_full", "-verify_all", "-all", "+none"};
    // Record 0 is the "new trace" line, so name i is in record i + 1.
    for (size_t i = 0; i < 28; i++) {
        EXPECT_EQ(std::string(recs[i + 1].text), std::string(want[i]) + "\n") << i;
        EXPECT_EQ(recs[i + 1].level, 7);
    }
}

TEST(YaffsProc, WritesAreBoundedAndCheckedOutsideInput)
{
    register_yaffs();
    MaskSaver saved;
    // 128 bytes are taken; the name cut at the end of them names nothing.
    std::string text(127, ' ');
    text += "+os +gc";
    yaffs_trace_mask = 0xf0000010;
    // 127 spaces and the "+" make up the 128 bytes taken, so both names fall outside and the mask
    // stays as it was. The return value tells the caller that 72 of the 200 bytes were not
    // consumed.
    EXPECT_EQ(proc_write(text + std::string(200 - text.size(), ' ')), 128);
    EXPECT_EQ(yaffs_trace_mask, 0xf0000010u);
    text = std::string(120, ' ') + "+gc";
    EXPECT_EQ(proc_write(text), 123);
    EXPECT_EQ(yaffs_trace_mask, 0xf0000050u);

    // Bytes after the written length are never read: "+o" then "s" beyond it names nothing.
    yaffs_trace_mask = 0xf0000010;
    EXPECT_EQ(proc_write("+os", 2), 2);
    EXPECT_EQ(yaffs_trace_mask, 0xf0000010u);
    // Three bytes of "0x2f" are "0x2", which adds bit 0x2 to 0xf0000010. Reading one byte further
    // would have set 0x2f and given 0xf000003f.
    EXPECT_EQ(proc_write("0x2f", 3), 3);
    EXPECT_EQ(yaffs_trace_mask, 0xf0000012u);

    // A buffer that faults: nothing changes.
    char buf[16] = "+gc +os";
    yaffs_trace_mask = 0xf0000010;
    // The fault starts after "+gc ", so the first name could be copied. The mask must still not
    // change: a write that fails is not applied in part.
    kx_uaccess_fault_range(buf + 4, 4);
    EXPECT_EQ(proc_write(buf, strlen(buf)), -EFAULT);
    kx_uaccess_reset();
    EXPECT_EQ(yaffs_trace_mask, 0xf0000010u);

    // Mode 0444: only a caller that overrides permissions may write.
    kx_set_cred(1000, 1000, false);
    EXPECT_EQ(proc_write("+os"), -EACCES);
    // Reading stays open to the caller that was refused the write.
    EXPECT_NE(read_file("/proc/yaffs").find("Multi-version YAFFS"), std::string::npos);
    // Restored before the test ends, since the credentials would otherwise apply to whatever runs
    // next.
    kx_set_cred(0, 0, true);
    EXPECT_EQ(yaffs_trace_mask, 0xf0000010u);
}

TEST(YaffsProc, DebugCommandsShowBlocksAndChunks)
{
    MaskSaver saved;
    MountedFlash fl(Geo::nand_2k, 4);
    ASSERT_EQ(fl.mount(), 0);
    write_file("/mnt/f", pattern(3 * 2048, 2));
    ASSERT_EQ(kx_vfs_mkdir("/mnt/d", 0755), 0);
    struct kstat st = {};
    ASSERT_EQ(kx_vfs_stat("/mnt/f", &st), 0);
    yaffs_dev *dev = fl.dev();
    // Held while the object and its block are looked up, so that the chunk numbers and the
    // expected line describe one and the same moment.
    yaffs_gross_lock(dev);
    yaffs_obj *obj = yaffs_find_by_number(dev, (u32)st.ino);
    ASSERT_NE(obj, nullptr);
    int hdr = obj->hdr_chunk;
    int second = yaffs_find_chunk_in_file(obj, 2, nullptr);
    // Chunks are numbered through the whole device, so the division gives the block: with 64
    // chunks to a block, chunk 130 would be in block 2.
    int blk = second / (int)dev->param.chunks_per_block;
    yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    char block_line[80];
    snprintf(block_line, sizeof(block_line), "Block %d: state %d, retire 0, use %d, seq %d\n", blk,
             (int)bi->block_state, bi->pages_in_use, (int)bi->seq_number);
    yaffs_gross_unlock(dev);
    ASSERT_GT(second, 0);
    struct kstat dst = {};
    ASSERT_EQ(kx_vfs_stat("/mnt/d", &dst), 0);

    int id = (int)st.ino;
    int dir_id = (int)dst.ino;
    // The first number past the device's last block, which tests the upper edge of the range
    // check.
    int past_end = dev->internal_end_block + 1;
    // The search goes up from here until no object has the number, so the "No obj" row does not
    // depend on which ids are in use.
    int missing = 4000;
    while (yaffs_find_by_number(dev, (u32)missing))
        missing++;
    struct Case {
        std::string cmd;
        std::string line; // the one line printed, "" for none
    };
    // ".b" takes a block and ".c" an object with an optional chunk. Without a chunk the index is
    // 0, which stands for the object's header; an index past the end or below zero gives -1.
    // Numbers may be hexadecimal, as in ".c1,0x10". An unknown letter or a lone dot is accepted
    // and prints nothing.
    const Case cases[] = {
        {".b" + std::to_string(blk), block_line},
        {".b" + std::to_string(past_end),
         "yaffs: **>> yaffs: get_block_info block " + std::to_string(past_end) + " is not valid\n"},
        {".b-1", "yaffs: **>> yaffs: get_block_info block -1 is not valid\n"},
        {".c" + std::to_string(id) + ",2",
         "Nand chunk for " + std::to_string(id) + ":2 is " + std::to_string(second) + "\n"},
        {".c" + std::to_string(id),
         "Nand chunk for " + std::to_string(id) + ":0 is " + std::to_string(hdr) + "\n"},
        {".c" + std::to_string(id) + ",9", "Nand chunk for " + std::to_string(id) + ":9 is -1\n"},
        {".c" + std::to_string(id) + ",-5",
         "Nand chunk for " + std::to_string(id) + ":-5 is -1\n"},
        {".c" + std::to_string(dir_id) + ",1", "Obj " + std::to_string(dir_id) + " is not a file\n"},
        {".c1,0x10", "Obj 1 is not a file\n"},
        {".c" + std::to_string(missing), "No obj " + std::to_string(missing) + "\n"},
        {".x5", ""},
        {".", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.cmd);
        // Remembered because a command goes through the same file as the mask edits and must not
        // be taken for one.
        unsigned mask = yaffs_trace_mask;
        log_reset();
        EXPECT_EQ(proc_write(c.cmd), (ssize_t)c.cmd.size());
        EXPECT_EQ(yaffs_trace_mask, mask);
        std::vector<printk_record> recs = log_records();
        if (c.line.empty()) {
            EXPECT_TRUE(recs.empty());
            continue;
        }
        ASSERT_EQ(recs.size(), 1u);
        EXPECT_EQ(std::string(recs[0].text), c.line);
        // Trace lines go at debug level; the command's own lines carry no level.
        EXPECT_EQ(recs[0].level_given, c.line.rfind("yaffs: ", 0) == 0);
    }
    // Without the error bit the range check says nothing.
    yaffs_trace_mask = 0;
    log_reset();
    // Block 99 is out of range on this 32-block device, yet the write still reports its 4 bytes.
    EXPECT_EQ(proc_write(".b99"), 4);
    EXPECT_TRUE(log_records().empty());
}

TEST(YaffsProc, DebugCommandsRunOnEveryDevice)
{
    MountedFlash a(Geo::nand_2k, 4, "/m1");
    MountedFlash b(Geo::nand_2k, 8, "/m2");
    ASSERT_EQ(a.mount(), 0);
    ASSERT_EQ(b.mount(), 0);
    log_reset();
    // Block 40 exists only on the second device, 64 blocks against 32. One write therefore gives
    // two different lines, in mount order, and the failure on the first device does not stop the
    // second from being asked.
    EXPECT_EQ(proc_write(".b40"), 4);
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(recs.size(), 2u);
    EXPECT_STREQ(recs[0].text, "yaffs: **>> yaffs: get_block_info block 40 is not valid\n");
    EXPECT_STREQ(recs[1].text, "Block 40: state 3, retire 0, use 0, seq 0\n");
}

TEST(YaffsParams, SixFilesUnderSysModule)
{
    register_yaffs();
    ASSERT_EQ(param_sysfs_init(), 0);
    MaskSaver saved;
    struct Case {
        const char *name;
        const char *value;
    };
    // These are the values at start, so the test relies on others putting back what they change.
    // The mask is shown in decimal: 4026531856 is 0xf0000010.
    const Case cases[] = {
        {"inband_tags", "0\n"},         {"yaffs_bg_enable", "1\n"},
        {"yaffs_gc_control", "1\n"},    {"yaffs_auto_checkpoint", "0\n"},
        {"yaffs_wr_attempts", "320\n"}, {"yaffs_trace_mask", "4026531856\n"},
    };
    for (const Case &c : cases) {
        std::string path = std::string("/sys/module/yaffs/parameters/") + c.name;
        SCOPED_TRACE(path);
        EXPECT_EQ(read_file(path), c.value);
        struct kstat st = {};
        ASSERT_EQ(kx_vfs_stat(path.c_str(), &st), 0);
        EXPECT_EQ(st.mode & 0777, 0644u);
    }
    MountedFlash fl(Geo::nand_2k);
    ASSERT_EQ(fl.mount(), 0);
    write_file("/sys/module/yaffs/parameters/yaffs_gc_control", "0\n");
    // The device asks for the parameter through its callback, so a write takes effect on a mounted
    // file system without a remount.
    EXPECT_EQ(fl.dev()->param.gc_control_fn(fl.dev()), 0u);
    write_file("/sys/module/yaffs/parameters/yaffs_gc_control", "3");
    EXPECT_EQ(fl.dev()->param.gc_control_fn(fl.dev()), 3u);
    // Hexadecimal is accepted here although the file shows decimal, and the final newline may be
    // missing.
    write_file("/sys/module/yaffs/parameters/yaffs_trace_mask", "0xf0000002");
    EXPECT_EQ(yaffs_trace_mask, 0xf0000002u);
    // Text that is not a number is refused, and the old value must survive the attempt.
    EXPECT_EQ(kx_vfs_write_file("/sys/module/yaffs/parameters/yaffs_bg_enable", "x", 1), -EINVAL);
    EXPECT_EQ(yaffs_bg_enable, 1u);
    // MaskSaver covers just the trace mask, so this parameter is set back by hand.
    write_file("/sys/module/yaffs/parameters/yaffs_gc_control", "1");
}

} // namespace
