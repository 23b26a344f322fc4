// Generic decoding of 32-bit inode-number file handles into dentries.
#include "platform/kernel/fs/exportfs.h"

#include "platform/kernel/export.h"

namespace {

struct dentry *ino_to_dentry(struct super_block *sb, u32 ino, u32 gen, kx_get_inode_fn get)
{
    struct inode *inode = get(sb, ino, gen);
    if (!inode)
        return (struct dentry *)ERR_PTR(-ESTALE);
    if (IS_ERR(inode))
        return (struct dentry *)inode;
    return d_obtain_alias(inode);
}

} // namespace

extern "C" {

struct dentry *generic_fh_to_dentry(struct super_block *sb, struct fid *fid, int fh_len,
                                    int fh_type, kx_get_inode_fn get_inode)
{
    if (fh_len < 2 || (fh_type != FILEID_INO32_GEN && fh_type != FILEID_INO32_GEN_PARENT))
        return nullptr;
    return ino_to_dentry(sb, fid->i32.ino, fid->i32.gen, get_inode);
}

struct dentry *generic_fh_to_parent(struct super_block *sb, struct fid *fid, int fh_len,
                                    int fh_type, kx_get_inode_fn get_inode)
{
    if (fh_len <= 2 || fh_type != FILEID_INO32_GEN_PARENT)
        return nullptr;
    return ino_to_dentry(sb, fid->i32.parent_ino, fh_len > 3 ? fid->i32.parent_gen : 0,
                         get_inode);
}

} // extern "C"

EXPORT_SYMBOL(generic_fh_to_dentry);
EXPORT_SYMBOL(generic_fh_to_parent);
