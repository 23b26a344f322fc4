// Device initialisation: the geometry, driver and state checks, the derived geometry, the cache
// cut, exact unwinding after every allocation failure, and teardown.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>

#include "flashfs/yaffs_trace.h"
#include "platform/kernel/slab.h"
#include "platform/kernel/vmalloc.h"
#include "tests/flashfs/scan/scan_fixture.h"
#include "tests/support/log_capture.h"

namespace {

// A driver over no flash: every chunk reads erased, so a device of any size mounts empty.
int erased_read(yaffs_dev *dev, int, u8 *data, int data_len, u8 *oob, int oob_len,
                yaffs_ecc_result *ecc)
{
    (void)dev;
    // Erased flash reads as all ones, so 0xff in data and spare bytes makes the scan take the
    // chunk as unused. Either buffer may be absent, and only those passed are filled.
    if (data)
        memset(data, 0xff, (size_t)data_len);
    if (oob)
        memset(oob, 0xff, (size_t)oob_len);
    if (ecc)
        *ecc = YAFFS_ECC_RESULT_NO_ERROR;
    return 1;
}
// These stubs report success and store nothing, so written data never reads back. As check_bad,
// ok_block's 1 means that the block is good.
int ok_write(yaffs_dev *, int, const u8 *, int, const u8 *, int) { return 1; }
int ok_block(yaffs_dev *, int) { return 1; }
int failing_init(yaffs_dev *) { return 0; }

// Clearing the whole structure lets one yaffs_dev be used again, but a mounted one must be
// deinitialised first, or the pointers to its allocations are lost. The end block is inclusive: 64
// blocks give 0 to 63.
void null_flash(yaffs_dev *dev, u32 chunk, u32 cpb, u32 blocks, int yaffs2, int inband)
{
    *dev = {};
    dev->param.name = "null";
    dev->param.total_bytes_per_chunk = chunk;
    dev->param.chunks_per_block = cpb;
    dev->param.end_block = blocks - 1;
    dev->param.n_reserved_blocks = 5;
    dev->param.is_yaffs2 = yaffs2;
    dev->param.inband_tags = inband;
    dev->param.no_tags_ecc = 1;
    dev->drv.read_chunk = erased_read;
    dev->drv.write_chunk = ok_write;
    dev->drv.erase = ok_block;
    dev->drv.mark_bad = ok_block;
    dev->drv.check_bad = ok_block;
}

TEST(YaffsInit, LowLevelChecksRefuseWithTheirMessage)
{
    struct Case {
        const char *name;
        u32 chunk, cpb, blocks;
        int yaffs2, inband, reserved;
        bool drop_erase, failing_nand_init;
        const char *message;
    };
    const Case cases[] = {
        {"yaffs1 with inband tags", 512, 32, 64, 0, 1, 5, false, false,
         "NAND geometry problems: chunk size 512, type is yaffs, inband_tags 1 "},
        {"yaffs2 chunk too small", 512, 32, 64, 1, 0, 5, false, false,
         "NAND geometry problems: chunk size 512, type is yaffs2, inband_tags 0 "},
        {"yaffs1 chunk too small", 256, 32, 64, 0, 0, 5, false, false, "NAND geometry problems"},
        {"one chunk per block", 2048, 1, 64, 1, 0, 5, false, false, "NAND geometry problems"},
        {"one reserved block", 2048, 64, 64, 1, 0, 1, false, false, "NAND geometry problems"},
        {"too few blocks", 2048, 64, 8, 1, 0, 5, false, false, "NAND geometry problems"},
        {"no erase", 2048, 64, 64, 1, 0, 5, true, false, "device function(s) missing or wrong"},
        {"driver init fails", 2048, 64, 64, 1, 0, 5, false, true, "InitialiseNAND failed"},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.name);
        // Clearing the log for each row ensures that the message found below came from this row's
        // refusal.
        log_reset();
        long live = kx_kmalloc_live();
        yaffs_dev dev;
        null_flash(&dev, k.chunk, k.cpb, k.blocks, k.yaffs2, k.inband);
        // The overrides must follow null_flash, which sets five reserved blocks and a working
        // erase function.
        dev.param.n_reserved_blocks = (u32)k.reserved;
        if (k.drop_erase)
            dev.drv.erase = nullptr;
        if (k.failing_nand_init)
            dev.drv.initialise = failing_init;
        EXPECT_EQ(yaffs_guts_initialise(&dev), 0);
        EXPECT_TRUE(log_contains(k.message)) << log_text();
        EXPECT_EQ(dev.is_mounted, 0);
        EXPECT_EQ(kx_kmalloc_live(), live);
    }
    // yaffs2 with inband tags has no chunk-size limit.
    yaffs_dev dev;
    null_flash(&dev, 512, 32, 64, 1, 1);
    ASSERT_EQ(yaffs_guts_initialise(&dev), 1);
    // Inband tags take 16 bytes out of every chunk: 512 - 16 = 496.
    EXPECT_EQ(dev.data_bytes_per_chunk, 496u);
    yaffs_deinitialise(&dev);
}

TEST(YaffsInit, DerivedGeometryNumberingAndCache)
{
    yaffs_dev dev;
    null_flash(&dev, 2048, 64, 1024, 1, 0);
    dev.param.n_caches = 25;
    ASSERT_EQ(yaffs_guts_initialise(&dev), 1);
    // A device starting at flash block 0 is numbered one block up, so blocks 0 to 1023 become 1 to
    // 1024 and flash chunk 0 becomes chunk 64. No usable block is then numbered 0.
    EXPECT_EQ(dev.internal_start_block, 1);
    EXPECT_EQ(dev.internal_end_block, 1024);
    EXPECT_EQ(dev.chunk_offset, 64);
    EXPECT_EQ(dev.block_offset, 1);
    // Chunk numbers run up to 1025 * 64 - 1 = 65599, which needs 17 bits, and the width is rounded
    // up to an even 18. As this covers every chunk, groups stay at one chunk. Sixteen entries of
    // 18 bits make the 36-byte tnode checked below.
    EXPECT_EQ(dev.tnode_width, 18u);
    EXPECT_EQ(dev.tnode_mask, 0x3ffffu);
    EXPECT_EQ(dev.chunk_grp_bits, 0);
    EXPECT_EQ(dev.chunk_grp_size, 1);
    EXPECT_EQ(dev.tnode_size, 36u);
    EXPECT_EQ(dev.chunk_shift, 11u);
    EXPECT_EQ(dev.chunk_div, 1u);
    // The request for 25 caches is cut to 20, and the parameter itself is overwritten with the
    // result.
    EXPECT_EQ(dev.param.n_caches, 20);
    EXPECT_EQ(dev.n_erased_blocks, 1024);
    EXPECT_EQ(dev.param.use_header_file_size, 1);
    EXPECT_EQ(dev.seq_number, (unsigned)YAFFS_LOWEST_SEQUENCE_NUMBER);
    int free_chunks = dev.n_free_chunks;
    EXPECT_EQ(yaffs_guts_initialise(&dev), 0);
    EXPECT_EQ(dev.is_mounted, 1) << "a second initialisation must not undo the mount";
    EXPECT_EQ(dev.n_free_chunks, free_chunks);
    EXPECT_EQ(yaffs_deinitialise(&dev), 1);
    // The second call finds nothing mounted and reports failure instead of freeing twice.
    EXPECT_EQ(yaffs_deinitialise(&dev), 0);

    // Inband tags leave 2032 data bytes: shift 4, div 127; a small device keeps width 16.
    null_flash(&dev, 2048, 64, 64, 1, 1);
    dev.param.start_block = 2;
    dev.param.end_block = 63;
    ASSERT_EQ(yaffs_guts_initialise(&dev), 1);
    // A start block above 0 needs no shift, so core and flash numbers agree here.
    EXPECT_EQ(dev.internal_start_block, 2);
    EXPECT_EQ(dev.chunk_offset, 0);
    // 2032 is 127 * 16, so a chunk index comes from shifting by 4 and dividing by 127. Offset 5000
    // gives 5000 >> 4 = 312, then 312 / 127 = 2, and chunk 2 does start at 4064.
    EXPECT_EQ(dev.chunk_shift, 4u);
    EXPECT_EQ(dev.chunk_div, 127u);
    EXPECT_EQ(dev.chunk_mask, 15u);
    EXPECT_EQ(dev.tnode_width, 16u);
    EXPECT_EQ(dev.tnode_size, 32u);
    yaffs_deinitialise(&dev);
}

// Each allocation of a mount of a populated image fails in turn: the mount fails, and nothing
// is left allocated or mounted, until there are enough to succeed.
TEST(YaffsInit, EveryAllocationFailureUnwindsExactly)
{
    for (Format f : {Format::yaffs2_oob, Format::yaffs1_512}) {
        SCOPED_TRACE(format_name(f));
        ScanDev d(f);
        ASSERT_EQ(d.mount(), 1);
        yaffs_obj *dir = yaffs_create_dir(d.root(), "dir", 040755, 0, 0);
        for (int i = 0; i < 120; i++) {
            char name[16];
            snprintf(name, sizeof(name), "f%d", i);
            make_file(i % 2 ? dir : d.root(), name, pattern(i, 40 + i));
        }
        yaffs_create_symlink(dir, "sl", 0120777, 0, 0, "somewhere");
        Tree expected = describe_tree(&d.dev);
        d.sync_and_unmount();

        // The baseline is taken after the unmount, so it includes whatever the fixture itself
        // still holds and each failed mount must return to exactly this level.
        long live = kx_kmalloc_live();
        u32 areas = kx_vmalloc_areas();
        int n = 1;
        for (;; n++) {
            d.prepare();
            // Each round refuses a later allocation than the one before, so successive failures
            // strike deeper into the mount, with more already built that has to be undone.
            kx_kmalloc_fail_nth((u32)n);
            int r = yaffs_guts_initialise(&d.dev);
            u32 refused = kx_kmalloc_failures();
            kx_kmalloc_fail_reset();
            if (r) {
                // The core was initialised directly and not through d.mount(), so the fixture's
                // flag has to be set by hand.
                d.mounted = true;
                break;
            }
            // A mount that fails with no allocation refused failed for some other reason, and
            // would make the unwinding checks meaningless.
            ASSERT_GT(refused, 0u) << "failed without an injected failure at " << n;
            ASSERT_EQ(d.dev.is_mounted, 0) << "allocation " << n;
            ASSERT_EQ(kx_kmalloc_live(), live) << "allocation " << n;
            ASSERT_EQ(kx_vmalloc_areas(), areas) << "allocation " << n;
            ASSERT_LT(n, 400);
        }
        // Guards against a mount that succeeds almost at once, which would leave the failure paths
        // untested.
        EXPECT_GT(n, 10);
        // The same image has been through every failed attempt, so an equal tree also shows that
        // none of them damaged it.
        EXPECT_EQ(describe_tree(&d.dev), expected);
        d.drop();
        EXPECT_EQ(kx_kmalloc_live(), live);
        EXPECT_EQ(kx_vmalloc_areas(), areas);
    }
}

TEST(YaffsInit, TidyingDeletesUnlinkedAndRehomesHangingObjects)
{
    ScanDev d(Format::yaffs2_oob);
    ASSERT_EQ(d.mount(), 1);
    // An open file that is unlinked stays in the unlinked directory until it is closed.
    yaffs_obj *open = make_file(d.root(), "open", pattern(2, 3000));
    // A non-null my_inode makes the object count as open, so the unlink only moves it. Clearing
    // the field afterwards does not delete it, which leaves that work to the next mount.
    open->my_inode = (void *)1;
    ASSERT_EQ(yaffs_unlinker(d.root(), "open"), YAFFS_OK);
    open->my_inode = nullptr;
    // The object pointer does not survive the unmount, so the id is kept to look for the object
    // afterwards.
    u32 open_id = open->obj_id;
    // Two directories whose headers name each other as parent.
    yaffs_obj *a = yaffs_create_dir(d.root(), "a", 040755, 0, 0);
    yaffs_obj *b = yaffs_create_dir(d.root(), "b", 040755, 0, 0);
    make_file(a, "in-a", pattern(1, 10));
    // Each header is written straight after its move, while the new parent is in place: first a's
    // header names b, then b's names a. From then on neither directory can be reached from the
    // root.
    yaffs_add_obj_to_dir(b, a);
    yaffs_update_oh(a, NULL, 0, 0, 0, NULL);
    yaffs_add_obj_to_dir(a, b);
    yaffs_update_oh(b, NULL, 0, 0, 0, NULL);
    d.sync_and_unmount();

    ASSERT_EQ(d.mount(), 1);
    EXPECT_EQ(yaffs_find_by_number(&d.dev, open_id), nullptr);
    Tree t = describe_tree(&d.dev);
    // The loop may be cut at either directory, so each may sit directly in lost+found or inside
    // the other. The file in-a must still be found under a in both arrangements.
    bool a_rehomed = t.count("/lost+found/a") || t.count("/lost+found/b/a");
    bool b_rehomed = t.count("/lost+found/b") || t.count("/lost+found/a/b");
    EXPECT_TRUE(a_rehomed && b_rehomed);
    EXPECT_TRUE(t.count("/lost+found/a/in-a") || t.count("/lost+found/b/a/in-a"));
    d.check_invariants();
}

} // namespace
