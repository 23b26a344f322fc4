// The yaffs2 tagger over the driver table: the packing and protection of the tags by the free OOB
// bytes of the MTD device, inband tags, the merge of the driver's ECC result, the block query.
#include "flashfs/yaffs_tagsmarshall.h"

#include <cstring>

#include "flashfs/yaffs_core.h"
#include "flashfs/yaffs_packedtags2.h"
#include "flashfs/yaffs_trace.h"
#include "platform/kernel/mtd/mtd.h"

namespace {

// Bigger than any OOB read the tagger makes.
constexpr int spare_buffer_size = 100;

// Number of OOB bytes the MTD device leaves free for the tags, or 0 when the device has no MTD
// context. Both the write and the read use it, so they agree on the room the packed tags have.
int oob_avail(struct yaffs_dev *dev)
{
    const struct mtd_info *mtd = (const struct mtd_info *)dev->driver_context;
    return mtd ? (int)mtd->oobavail : 0;
}

int tags_ecc_on(struct yaffs_dev *dev)
{
    return !dev->param.no_tags_ecc;
}

} // namespace

int yaffs_tags_marshall_write(struct yaffs_dev *dev, int nand_chunk, const u8 *data,
                              const struct yaffs_ext_tags *tags)
{
    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_tags_marshall_write chunk %d data %p tags %p",
                nand_chunk, (const void *)data, (const void *)tags);

    if (dev->param.inband_tags) {
        // Inband tags travel behind the data in the same buffer, so without a buffer there is no
        // place to put them.
        if (!data) {
            yaffs_trace(YAFFS_TRACE_ERROR, "inband tags need a chunk buffer");
            return YAFFS_FAIL;
        }
        // The caller's buffer is a whole chunk; its last 16 bytes are the tags' place.
        u8 *chunk = const_cast<u8 *>(data);
        struct yaffs_packed_tags2_tags_only pt;
        yaffs_pack_tags2_tags_only(dev, &pt, tags);
        // This changes the caller's buffer in spite of its const type: the bytes from
        // data_bytes_per_chunk on are overwritten. The single driver write then carries data and
        // tags together, with no spare.
        memcpy(chunk + dev->data_bytes_per_chunk, &pt, sizeof(pt));
        return dev->drv.write_chunk(dev, nand_chunk, data,
                                    (int)dev->param.total_bytes_per_chunk, nullptr, 0);
    }

    struct yaffs_packed_tags2 pt;
    // The packer returns how many bytes of pt to store, and exactly that many go to the driver as
    // the spare.
    int n = yaffs_pack_tags2(dev, &pt, tags, tags_ecc_on(dev), oob_avail(dev));
    return dev->drv.write_chunk(dev, nand_chunk, data,
                                (int)dev->param.total_bytes_per_chunk, (const u8 *)&pt, n);
}

// Reads a chunk, its tags, or both. The driver's bytes are first unpacked into the tags, which
// sets the tags' own ECC result, and the driver's ECC result is merged in afterwards. Unfixed data
// makes the call fail even though the tags have been filled in.
int yaffs_tags_marshall_read(struct yaffs_dev *dev, int nand_chunk, u8 *data,
                             struct yaffs_ext_tags *tags)
{
    int read_size = YAFFS_PACKED_TAGS2_TAGS_ONLY_SIZE;
    // With tag ECC the read takes what the OOB area offers, clamped between 0 and the full
    // protected size. Without it the size is that of the bare tags, whatever the OOB area offers.
    if (tags_ecc_on(dev)) {
        read_size = oob_avail(dev);
        if (read_size > YAFFS_PACKED_TAGS2_HAMMING_SIZE)
            read_size = YAFFS_PACKED_TAGS2_HAMMING_SIZE;
        if (read_size < 0)
            read_size = 0;
    }

    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_tags_marshall_read chunk %d data %p tags %p", nand_chunk,
                (const void *)data, (const void *)tags);

    bool inband = dev->param.inband_tags != 0;
    u8 *buffer = data;
    u8 *borrowed = nullptr;
    // Inband tags can be reached only by reading the whole chunk, so a tags-only call borrows a
    // buffer for the data it will drop.
    if (inband && !data) {
        borrowed = yaffs_get_temp_buffer(dev);
        if (!borrowed) {
            // yaffs_get_temp_buffer raises temp_in_use even when it returns null; releasing a null
            // buffer lowers the count again and frees nothing.
            yaffs_release_temp_buffer(dev, nullptr);
            return YAFFS_FAIL;
        }
        buffer = borrowed;
    }

    enum yaffs_ecc_result ecc_result = YAFFS_ECC_RESULT_UNKNOWN;
    u8 spare[spare_buffer_size];
    int retval;
    if (inband || !tags) {
        retval = dev->drv.read_chunk(dev, nand_chunk, buffer,
                                     (int)dev->param.total_bytes_per_chunk, nullptr, 0,
                                     &ecc_result);
    } else {
        // The fill pattern stands in for bytes the driver does not deliver, as the spare buffer is
        // larger than the read.
        memset(spare, YAFFS_PACKED_TAGS2_FILL, sizeof(spare));
        retval = dev->drv.read_chunk(dev, nand_chunk, data,
                                     data ? (int)dev->param.total_bytes_per_chunk : 0,
                                     spare, read_size, &ecc_result);
    }

    if (!retval) {
        if (borrowed)
            yaffs_release_temp_buffer(dev, borrowed);
        return YAFFS_FAIL;
    }

    if (tags) {
        if (inband) {
            struct yaffs_packed_tags2_tags_only pt;
            // The packed tags are copied out before the borrowed buffer is released below.
            memcpy(&pt, buffer + dev->data_bytes_per_chunk, sizeof(pt));
            yaffs_unpack_tags2_tags_only(dev, tags, &pt);
        } else {
            struct yaffs_packed_tags2 pt;
            // When read_size is smaller than the packed structure, the rest of it holds the fill
            // pattern instead of stack contents.
            memset(&pt, YAFFS_PACKED_TAGS2_FILL, sizeof(pt));
            memcpy(&pt, spare, (size_t)read_size);
            yaffs_unpack_tags2(dev, tags, &pt, tags_ecc_on(dev), read_size);
        }
    }

    if (borrowed)
        yaffs_release_temp_buffer(dev, borrowed);

    // The merge has to follow the unpacking, which would otherwise overwrite the driver's verdict.
    // The device counters move only when the caller asked for tags.
    if (tags) {
        if (ecc_result == YAFFS_ECC_RESULT_UNFIXED) {
            tags->ecc_result = YAFFS_ECC_RESULT_UNFIXED;
            dev->n_ecc_unfixed++;
        }
        if (ecc_result == YAFFS_ECC_RESULT_FIXED) {
            // A repaired data error raises only a result of at most NO_ERROR; a higher result from
            // the tags' own code is kept.
            if (tags->ecc_result <= YAFFS_ECC_RESULT_NO_ERROR)
                tags->ecc_result = YAFFS_ECC_RESULT_FIXED;
            dev->n_ecc_fixed++;
        }
    }

    return ecc_result == YAFFS_ECC_RESULT_UNFIXED ? YAFFS_FAIL : YAFFS_OK;
}

int yaffs_tags_marshall_query_block(struct yaffs_dev *dev, int block_no,
                                    enum yaffs_block_state *state, u32 *seq_number)
{
    yaffs_trace(YAFFS_TRACE_MTD, "yaffs_tags_marshall_query_block %d", block_no);

    *seq_number = 0;
    if (dev->drv.check_bad(dev, block_no) != YAFFS_OK) {
        yaffs_trace(YAFFS_TRACE_MTD, "block is bad");
        *state = YAFFS_BLOCK_STATE_DEAD;
    } else {
        // Only the tags of the block's first chunk are read. If that chunk is used, its sequence
        // number stands for the whole block; otherwise the sequence number stays 0.
        struct yaffs_ext_tags t = {};
        yaffs_tags_marshall_read(dev, block_no * (int)dev->param.chunks_per_block, nullptr, &t);
        if (t.chunk_used) {
            *seq_number = t.seq_number;
            *state = YAFFS_BLOCK_STATE_NEEDS_SCAN;
        } else {
            *state = YAFFS_BLOCK_STATE_EMPTY;
        }
    }

    yaffs_trace(YAFFS_TRACE_MTD, "block query returns  seq %d state %d", *seq_number, *state);
    return YAFFS_OK;
}

int yaffs_tags_marshall_mark_bad(struct yaffs_dev *dev, int block_no)
{
    return dev->drv.mark_bad(dev, block_no);
}

void yaffs_tags_marshall_install(struct yaffs_dev *dev)
{
    struct yaffs_tags_handler *tagger = &dev->tagger;

    if (!dev->param.is_yaffs2)
        return;
    if (!tagger->write_chunk_tags)
        tagger->write_chunk_tags = yaffs_tags_marshall_write;
    if (!tagger->read_chunk_tags)
        tagger->read_chunk_tags = yaffs_tags_marshall_read;
    if (!tagger->query_block)
        tagger->query_block = yaffs_tags_marshall_query_block;
    if (!tagger->mark_bad)
        tagger->mark_bad = yaffs_tags_marshall_mark_bad;
}
