// /proc/yaffs: reading lists every mounted device with its parameters, block-state counts and
// statistics; writing edits the trace mask by bit names or numbers, or runs a debug command (a text
// that begins with ".": "b" shows a block, "c" the flash chunk of an object's chunk).
#include <cstring>

#include "flashfs/yaffs_trace.h"
#include "flashfs/yaffs_vfs.h"
#include "platform/kernel/fs/proc_fs.h"
#include "platform/kernel/fs/seq_file.h"
#include "platform/kernel/kstrtox.h"
#include "platform/kernel/string.h"
#include "platform/kernel/uaccess.h"

namespace {

// The most bytes one write takes; a longer text is taken in pieces by the writer's next writes.
constexpr size_t PROC_WRITE_MAX = 128;
// Debug commands are read from at most this many bytes.
constexpr int DEBUG_CMD_MAX = 99;
// A bit name is at most this long; a longer run of name characters names nothing.
constexpr size_t TRACE_NAME_MAX = 40;

struct yaffs_trace_name {
    const char *name;
    u32 bits;
};

// Serves both the parser and the listing after a write, which prints in this order. Order does not
// affect lookup, because the lengths must match too: "gc" cannot hit "gc_detail". A new name may
// hold only characters that is_name_char accepts, and at most TRACE_NAME_MAX of them, or the
// parser can never reach it.
const struct yaffs_trace_name yaffs_trace_names[] = {
    {"allocate", YAFFS_TRACE_ALLOCATE},
    {"always", YAFFS_TRACE_ALWAYS},
    {"background", YAFFS_TRACE_BACKGROUND},
    {"bad_blocks", YAFFS_TRACE_BAD_BLOCKS},
    {"buffers", YAFFS_TRACE_BUFFERS},
    {"bug", YAFFS_TRACE_BUG},
    {"checkpt", YAFFS_TRACE_CHECKPOINT},
    {"deletion", YAFFS_TRACE_DELETION},
    {"erase", YAFFS_TRACE_ERASE},
    {"error", YAFFS_TRACE_ERROR},
    {"gc_detail", YAFFS_TRACE_GC_DETAIL},
    {"gc", YAFFS_TRACE_GC},
    {"lock", YAFFS_TRACE_LOCK},
    {"mtd", YAFFS_TRACE_MTD},
    {"nandaccess", YAFFS_TRACE_NANDACCESS},
    {"os", YAFFS_TRACE_OS},
    {"scan_debug", YAFFS_TRACE_SCAN_DEBUG},
    {"scan", YAFFS_TRACE_SCAN},
    {"mount", YAFFS_TRACE_MOUNT},
    {"tracing", YAFFS_TRACE_TRACING},
    {"sync", YAFFS_TRACE_SYNC},
    {"write", YAFFS_TRACE_WRITE},
    {"verify", YAFFS_TRACE_VERIFY},
    {"verify_nand", YAFFS_TRACE_VERIFY_NAND},
    {"verify_full", YAFFS_TRACE_VERIFY_FULL},
    {"verify_all", YAFFS_TRACE_VERIFY_ALL},
    {"all", 0xffffffffu},
    {"none", 0},
};

// Digits, capitals and signs end a name, so "gc+write" splits into "gc" and "+write" without a
// space between them.
bool is_name_char(char c)
{
    return (c >= 'a' && c <= 'z') || c == '_';
}

// The name is a run inside a longer text, with no end mark of its own, so the lengths are compared
// before the bytes. An empty run matches no entry and gives null.
const struct yaffs_trace_name *find_trace_name(const char *name, size_t len)
{
    for (const struct yaffs_trace_name &t : yaffs_trace_names)
        if (strlen(t.name) == len && !memcmp(t.name, name, len))
            return &t;
    return nullptr;
}

// The caller holds the device's gross lock, so the figures of one device belong together. The two
// by-state lines index bs by hand up to 9, so there must be at least ten block states.
void show_dev(struct seq_file *m, struct yaffs_dev *dev, int n)
{
    const struct yaffs_param *p = &dev->param;
    int bs[YAFFS_NUMBER_OF_BLOCK_STATES];
    yaffs_count_blocks_by_state(dev, bs);

    seq_printf(m, "\nDevice %d \"%s\"\n", n, p->name);
    seq_printf(m, "start_block.......... %d\n", (int)p->start_block);
    seq_printf(m, "end_block............ %d\n", (int)p->end_block);
    seq_printf(m, "total_bytes_per_chunk %d\n", (int)p->total_bytes_per_chunk);
    seq_printf(m, "use_nand_ecc......... %d\n", p->use_nand_ecc);
    seq_printf(m, "no_tags_ecc.......... %d\n", p->no_tags_ecc);
    seq_printf(m, "is_yaffs2............ %d\n", p->is_yaffs2);
    seq_printf(m, "inband_tags.......... %d\n", p->inband_tags);
    seq_printf(m, "empty_lost_n_found... %d\n", p->empty_lost_n_found);
    seq_printf(m, "disable_lazy_load.... %d\n", p->disable_lazy_load);
    seq_printf(m, "disable_bad_block_mrk %d\n", p->disable_bad_block_mrk);
    seq_printf(m, "refresh_period....... %d\n", p->refresh_period);
    seq_printf(m, "n_caches............. %d\n", p->n_caches);
    seq_printf(m, "n_reserved_blocks.... %d\n", (int)p->n_reserved_blocks);
    seq_printf(m, "n_bad_blocks......... %u\n", (unsigned)bs[YAFFS_BLOCK_STATE_DEAD]);
    seq_printf(m, "always_check_erased.. %d\n", p->always_check_erased);
    seq_puts(m, "\n");
    seq_puts(m, "block count by state\n");
    seq_printf(m, "0:%d 1:%d 2:%d 3:%d 4:%d\n", bs[0], bs[1], bs[2], bs[3], bs[4]);
    seq_printf(m, "5:%d 6:%d 7:%d 8:%d 9:%d\n", bs[5], bs[6], bs[7], bs[8], bs[9]);
    seq_printf(m, "max file size....... %lld\n", (long long)yaffs_max_file_size(dev));
    seq_printf(m, "data_bytes_per_chunk. %d\n", (int)dev->data_bytes_per_chunk);
    seq_printf(m, "chunk_grp_bits....... %d\n", (int)dev->chunk_grp_bits);
    seq_printf(m, "chunk_grp_size....... %d\n", (int)dev->chunk_grp_size);
    seq_printf(m, "n_erased_blocks...... %d\n", dev->n_erased_blocks);
    seq_printf(m, "blocks_in_checkpt.... %d\n", dev->blocks_in_checkpt);
    seq_puts(m, "\n");
    seq_printf(m, "n_tnodes............. %d\n", dev->n_tnodes);
    seq_printf(m, "n_obj................ %d\n", dev->n_obj);
    seq_printf(m, "n_free_chunks........ %d\n", dev->n_free_chunks);
    seq_puts(m, "\n");
    seq_printf(m, "n_page_writes........ %u\n", dev->n_page_writes);
    seq_printf(m, "n_page_reads......... %u\n", dev->n_page_reads);
    seq_printf(m, "n_erasures........... %u\n", dev->n_erasures);
    seq_printf(m, "n_gc_copies.......... %u\n", dev->n_gc_copies);
    seq_printf(m, "all_gcs.............. %u\n", dev->all_gcs);
    seq_printf(m, "passive_gc_count..... %u\n", dev->passive_gc_count);
    seq_printf(m, "oldest_dirty_gc_count %u\n", dev->oldest_dirty_gc_count);
    seq_printf(m, "n_gc_blocks.......... %u\n", dev->n_gc_blocks);
    seq_printf(m, "bg_gcs............... %u\n", dev->bg_gcs);
    seq_printf(m, "n_retried_writes..... %u\n", dev->n_retried_writes);
    seq_printf(m, "n_retired_blocks..... %u\n", dev->n_retired_blocks);
    seq_printf(m, "n_ecc_fixed.......... %u\n", dev->n_ecc_fixed);
    seq_printf(m, "n_ecc_unfixed........ %u\n", dev->n_ecc_unfixed);
    seq_printf(m, "n_tags_ecc_fixed..... %u\n", dev->n_tags_ecc_fixed);
    seq_printf(m, "n_tags_ecc_unfixed... %u\n", dev->n_tags_ecc_unfixed);
    seq_printf(m, "cache_hits........... %u\n", dev->cache_hits);
    seq_printf(m, "n_deleted_files...... %u\n", (unsigned)dev->n_deleted_files);
    seq_printf(m, "n_unlinked_files..... %u\n", (unsigned)dev->n_unlinked_files);
    seq_printf(m, "refresh_count........ %u\n", dev->refresh_count);
    seq_printf(m, "n_bg_deletions....... %u\n", (unsigned)dev->n_bg_deletions);
    seq_printf(m, "tags_used............ %u\n", dev->tags_used);
    seq_printf(m, "summary_used......... %u\n", dev->summary_used);
}

void debug_block(struct yaffs_dev *dev, int blk)
{
    // The number comes from typed text, and yaffs_get_block_info calls BUG() on a block outside
    // the range, so it is checked here first and only logged. Both ends of the range are valid
    // blocks.
    if (blk < dev->internal_start_block || blk > dev->internal_end_block) {
        yaffs_trace(YAFFS_TRACE_ERROR, "**>> yaffs: get_block_info block %d is not valid", blk);
        return;
    }
    struct yaffs_block_info *bi = yaffs_get_block_info(dev, blk);
    printk("Block %d: state %d, retire %d, use %d, seq %d\n", blk, (int)bi->block_state,
           bi->needs_retiring, bi->pages_in_use,
           (int)bi->seq_number);
}

// Only a file has a chunk map; any other object answers for its header alone.
void debug_chunk(struct yaffs_dev *dev, int obj_id, int chunk)
{
    struct yaffs_obj *obj = yaffs_find_by_number(dev, (u32)obj_id);
    if (!obj) {
        printk("No obj %d\n", obj_id);
        return;
    }
    if (chunk && obj->variant_type != YAFFS_OBJECT_TYPE_FILE) {
        printk("Obj %d is not a file\n", obj_id);
        return;
    }
    // Chunk 0 stands for the object header, whose place is kept in the object itself; any other
    // number is looked up in the file.
    int nand_chunk = chunk ? yaffs_find_chunk_in_file(obj, chunk, nullptr) : obj->hdr_chunk;
    printk("Nand chunk for %d:%d is %d\n", obj_id, chunk, nand_chunk);
}

// Edits a copy of the trace mask by the items of text (len bytes); the parse never reads at or
// past text[len], which the caller has zeroed.
u32 parse_trace_items(const char *text, size_t len, u32 mask)
{
    size_t pos = 0;
    for (;;) {
        while (pos < len && kx_isspace(text[pos]))
            pos++;
        if (pos >= len)
            break;
        char op = text[pos];
        if (op == '+' || op == '-' || op == '=')
            pos++;
        else
            op = '+';
        char *end;
        // Base 0 takes decimal, 0x hex and leading-0 octal. An end that has not moved means no
        // number stood here; letters without 0x are not digits, so "deletion" goes on to the name
        // lookup.
        u32 value = simple_strtoul(text + pos, &end, 0);
        if (end > text + pos) {
            pos = (size_t)(end - text);
        } else {
            size_t start = pos;
            while (pos < len && pos - start < TRACE_NAME_MAX && is_name_char(text[pos]))
                pos++;
            const struct yaffs_trace_name *t = find_trace_name(text + start, pos - start);
            // An unknown name, an empty run or a stray character ends the parse and keeps the
            // edits made so far. Going on would loop forever on a character such as '?', which
            // nothing consumes.
            if (!t)
                break;
            value = t->bits;
        }
        // Items apply from left to right, and '=' drops all that came before it: from any mask,
        // "=0x6 +1 -2" goes 6, 7, 5.
        if (op == '-')
            mask &= ~value;
        else if (op == '=')
            mask = value;
        else
            mask |= value;
    }
    return mask;
}

ssize_t proc_write_op(struct file *file, const char __user *buf, size_t count, loff_t *ppos)
{
    return yaffs_proc_write(file, buf, count, ppos);
}

int yaffs_proc_open(struct inode *, struct file *file)
{
    return single_open(file, yaffs_proc_show, nullptr);
}

// single_open allocates what single_release frees, so the two must stay paired; seq_read and
// seq_lseek work on the seq_file it sets up.
const struct proc_ops yaffs_proc_ops = {
    .proc_open = yaffs_proc_open,
    .proc_read = seq_read,
    .proc_write = proc_write_op,
    .proc_lseek = seq_lseek,
    .proc_release = single_release,
    .proc_poll = nullptr,
    .proc_ioctl = nullptr,
};

} // namespace

// The list lock is taken first and each device's gross lock inside it, the same order as in
// yaffs_proc_debug_write; reversing one of them could deadlock. seq_file may run this again with a
// larger buffer when the text did not fit, so it must change nothing.
int yaffs_proc_show(struct seq_file *m, void *)
{
    seq_puts(m, "Multi-version YAFFS\n\n");
    mutex_lock(&yaffs_context_lock);
    int n = 0;
    struct yaffs_linux_context *lc;
    list_for_each_entry(lc, &yaffs_context_list, context_list) {
        // Read under the mount's lock: the background thread and writers change these.
        yaffs_gross_lock(lc->dev);
        show_dev(m, lc->dev, n);
        yaffs_gross_unlock(lc->dev);
        // Devices are numbered 0, 2, 4 and so on, in list order.
        n += 2;
    }
    mutex_unlock(&yaffs_context_lock);
    return 0;
}

// Runs one command on every mounted device in turn. In ".c257,3" text[1] is the command, the first
// number stops at the comma and gives 257, and the second gives 3. An unknown letter prints
// nothing.
int yaffs_proc_debug_write(const char *buf, int count)
{
    char text[DEBUG_CMD_MAX + 1] = {};
    int len = count < DEBUG_CMD_MAX ? count : DEBUG_CMD_MAX;
    if (len > 0)
        memcpy(text, buf, (size_t)len);
    char cmd = text[1];
    // text[1] is the last byte a one-byte command may hold; from text[2] on all is zeroed.
    int p0 = (int)simple_strtol(text + 2, nullptr, 0);
    // Without a comma the second number is 0, which asks debug_chunk for the object header.
    const char *comma = strchr(text + 2, ',');
    int p1 = comma ? (int)simple_strtol(comma + 1, nullptr, 0) : 0;

    mutex_lock(&yaffs_context_lock);
    struct yaffs_linux_context *lc;
    list_for_each_entry(lc, &yaffs_context_list, context_list) {
        struct yaffs_dev *dev = lc->dev;
        yaffs_gross_lock(dev);
        if (cmd == 'b')
            debug_block(dev, p0);
        else if (cmd == 'c')
            debug_chunk(dev, p0, p1);
        yaffs_gross_unlock(dev);
    }
    mutex_unlock(&yaffs_context_lock);
    // The full count is returned even when the command was cut: with less, the writer would send
    // the rest again, and it could be parsed as trace items.
    return count;
}

ssize_t yaffs_proc_write(struct file *, const char __user *buf, size_t count, loff_t *)
{
    // Stays zeroed past the copied bytes, so a number at the very end of the text stops at
    // text[len].
    char text[PROC_WRITE_MAX + 1] = {};
    size_t len = count < PROC_WRITE_MAX ? count : PROC_WRITE_MAX;
    if (copy_from_user(text, buf, len))
        return -EFAULT;
    if (text[0] == '.')
        return yaffs_proc_debug_write(text, (int)len);

    u32 m = parse_trace_items(text, len, yaffs_trace_mask);
    // YAFFS_TRACE_ALWAYS is put back whatever the text asked for, while m keeps the text's own
    // result. After "=none" m is 0, so the stored mask is just that bit and the listing below is
    // left out.
    yaffs_trace_mask = m | YAFFS_TRACE_ALWAYS;
    printk(KERN_DEBUG "new trace = 0x%08X\n", yaffs_trace_mask);
    // A name gets '+' only when all its bits are set, so "all" needs the full mask, and "none",
    // having no bits, shows '+' every time.
    if (m & YAFFS_TRACE_ALWAYS)
        for (const struct yaffs_trace_name &t : yaffs_trace_names)
            printk(KERN_DEBUG "%c%s\n", (m & t.bits) == t.bits ? '+' : '-', t.name);
    return (ssize_t)len;
}

int yaffs_proc_init(void)
{
    return proc_create("yaffs", 0444, nullptr, &yaffs_proc_ops) ? 0 : -1;
}
