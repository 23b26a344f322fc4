// A long random run of file and directory operations, checked against a plain model of the tree
// after every remount, on every format. The seed is fixed; KX_MODEL_STEPS sets the length
// (a longer run for fuzzing), KX_MODEL_SEED another seed.
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

#include "flashfs/yaffs_core.h"
#include "tests/flashfs/vfs/vfs_fixture.h"

namespace {

// One object of the model, apart from its name. The permissions of a symlink are kept but not
// compared.
struct Node {
    enum Kind { file, dir, symlink } kind;
    umode_t perm;
    std::string data; // file content or symlink target
};

struct Model {
    // Paths that are hard links to one file share a Node, so a change through one name shows under
    // the others. The map is sorted, which makes the candidate lists, and with them the random
    // choices, the same for the same seed.
    std::map<std::string, std::shared_ptr<Node>> paths; // below /mnt, without lost+found

    std::vector<std::string> of_kind(Node::Kind k) const
    {
        std::vector<std::string> v;
        for (const auto &[p, n] : paths)
            if (n->kind == k)
                v.push_back(p);
        return v;
    }
    // /mnt itself is not in paths and is added here, so the result is never empty and can be
    // passed to any() unchecked.
    std::vector<std::string> dirs() const
    {
        std::vector<std::string> v = of_kind(Node::dir);
        v.push_back("/mnt");
        return v;
    }
    bool empty_dir(const std::string &d) const
    {
        // Whatever lies below d sorts directly after "d/", so looking at one entry is enough. For
        // an empty /mnt/n1 the next key may be /mnt/n10, which does not begin with "/mnt/n1/" and
        // so does not count.
        auto it = paths.upper_bound(d + "/");
        return it == paths.end() || it->first.compare(0, d.size() + 1, d + "/") != 0;
    }
    // Counts the paths that point to the same Node, which is the link count expected of the file.
    int links(const std::shared_ptr<Node> &n) const
    {
        int c = 0;
        for (const auto &[p, m] : paths)
            c += m == n;
        return c;
    }
    // Moves a path and everything below it.
    void move(const std::string &from, const std::string &to)
    {
        // Renamed entries are gathered in a map of their own and inserted after the loop, so the
        // loop cannot meet them again under their new names.
        std::map<std::string, std::shared_ptr<Node>> moved;
        for (auto it = paths.begin(); it != paths.end();) {
            // The slash in the prefix keeps /mnt/n10 in place when /mnt/n1 moves.
            if (it->first == from || it->first.compare(0, from.size() + 1, from + "/") == 0) {
                // Keeps the part after the old prefix: moving /mnt/n1 to /mnt/n3/n7 turns
                // /mnt/n1/n2 into /mnt/n3/n7/n2.
                moved[to + it->first.substr(from.size())] = it->second;
                it = paths.erase(it);
            } else {
                ++it;
            }
        }
        for (auto &[p, n] : moved)
            paths[p] = n;
    }
};

int collect(void *ctx, const char *name, int len, u64, unsigned)
{
    std::string n(name, (size_t)len);
    if (n != "." && n != "..")
        ((std::vector<std::string> *)ctx)->push_back(n);
    return 0;
}

// The tree as the file system shows it, in the model's terms.
void walk(const std::string &dir, std::map<std::string, std::string> &out)
{
    // All names are collected before any is looked at, so the recursion does not run inside the
    // readdir callback.
    std::vector<std::string> names;
    kx_vfs_readdir(dir.c_str(), collect, &names);
    for (const std::string &name : names) {
        std::string path = dir + "/" + name;
        // The model knows nothing of lost+found, so it is left out here as well.
        if (path == "/mnt/lost+found")
            continue;
        struct kstat st = {};
        // lstat describes a symlink itself; the targets made by the test need not exist. A failure
        // is entered as text, so that it shows up as a mismatch under its path.
        if (kx_vfs_lstat(path.c_str(), &st)) {
            out[path] = "<lstat failed>";
            continue;
        }
        // The bits are printed in decimal, 0644 as 420, just as expected() prints them. The mask
        // is wider than 0777, so a stray setuid, setgid or sticky bit makes the strings differ.
        std::string d = std::to_string(st.mode & 07777);
        if (S_ISREG(st.mode))
            d = "file " + d + " links " + std::to_string(st.nlink) + " " + read_file(path);
        else if (S_ISDIR(st.mode))
            d = "dir " + d;
        else if (S_ISLNK(st.mode)) {
            char target[256] = {};
            int n = kx_vfs_readlink(path.c_str(), target, sizeof(target) - 1);
            d = "symlink " + std::string(target, n > 0 ? (size_t)n : 0);
        }
        out[path] = d;
        if (S_ISDIR(st.mode))
            walk(path, out);
    }
}

// Must build its strings exactly as walk() does, down to the spaces, because the two maps are
// compared as text. A change of format belongs in both.
std::map<std::string, std::string> expected(const Model &m)
{
    std::map<std::string, std::string> out;
    for (const auto &[p, n] : m.paths) {
        switch (n->kind) {
        case Node::file:
            out[p] = "file " + std::to_string(n->perm) + " links " + std::to_string(m.links(n)) +
                     " " + n->data;
            break;
        case Node::dir: out[p] = "dir " + std::to_string(n->perm); break;
        case Node::symlink: out[p] = "symlink " + n->data; break;
        }
    }
    return out;
}

unsigned env_or(const char *name, unsigned dflt)
{
    // An unset or empty variable gives the default. Base 0 also takes hexadecimal and octal, so
    // "0x20" is 32 and "010" is 8.
    const char *v = getenv(name);
    return v && *v ? (unsigned)strtoul(v, nullptr, 0) : dflt;
}

std::string listing(const std::string &dir)
{
    std::vector<std::string> names;
    kx_vfs_readdir(dir.c_str(), collect, &names);
    std::string s;
    for (const std::string &n : names)
        s += n + " ";
    return s;
}

class ModelRun : public ::testing::TestWithParam<FlashFormat> {};

TEST_P(ModelRun, MatchesAPlainModelAcrossRemounts)
{
    const FlashFormat &f = GetParam();
    const unsigned steps = env_or("KX_MODEL_STEPS", 160);
    std::mt19937 rng(env_or("KX_MODEL_SEED", 20260101));
    // Gives 0 to n - 1. n must not be 0, so any() needs a list with at least one entry. Taking the
    // remainder of the generator's output gives the same choices with every standard library.
    auto pick = [&](int n) { return (int)(rng() % (unsigned)n); };
    auto any = [&](const std::vector<std::string> &v) { return v[(size_t)pick((int)v.size())]; };

    MountedFlash fl(f.geo);
    ASSERT_EQ(fl.mount(f.type, f.opts), 0);
    Model m;
    int next_name = 0;
    // The counter only goes up, so a name is not used again even after its file is gone, and a new
    // object cannot collide with an old one.
    auto fresh = [&](const std::string &dir) { return dir + "/n" + std::to_string(next_name++); };
    bool deep_done = false;

    for (unsigned step = 0; step < steps; step++) {
        // The run ends where the device would need garbage collection to go on: nothing but
        // the reserve left erased.
        yaffs_dev *dev = fl.dev();
        if (dev->n_erased_blocks <= (int)dev->param.n_reserved_blocks + 3) {
            break;
        }
        std::vector<std::string> files = m.of_kind(Node::file);
        std::vector<std::string> dirs = m.dirs();
        int op = pick(12);
        std::string what = "step " + std::to_string(step) + " op " + std::to_string(op);
        SCOPED_TRACE(what);
        // Also taken when there are no files, whatever op was drawn, so the branches below can
        // pick from files without a check.
        if (op == 0 || files.empty()) { // create
            std::string p = fresh(any(dirs));
            std::string data = pattern((size_t)pick(3000), step);
            write_file(p, data);
            m.paths[p] = std::make_shared<Node>(Node{Node::file, 0644, data});
        } else if (op == 1) { // write somewhere, maybe past the end
            std::string p = any(files);
            auto n = m.paths[p];
            // The offset can lie up to 2999 bytes past the end, which leaves a hole.
            size_t off = (size_t)pick((int)n->data.size() + 3000);
            std::string data = pattern((size_t)pick(2500) + 1, step);
            struct file *w = kx_vfs_open(p.c_str(), O_WRONLY, 0);
            ASSERT_FALSE(IS_ERR(w)) << p;
            ASSERT_EQ(kx_vfs_lseek(w, (loff_t)off, 0), (loff_t)off);
            ASSERT_EQ(kx_vfs_write(w, data.data(), data.size()), (ssize_t)data.size());
            ASSERT_EQ(kx_vfs_close(w), 0);
            // Growing with zeros first fills the hole. With 100 old bytes and 10 new ones at
            // offset 250, the data grows to 260 and bytes 100 to 249 are zero.
            if (n->data.size() < off + data.size())
                n->data.resize(off + data.size(), '\0');
            n->data.replace(off, data.size(), data);
        } else if (op == 2) { // truncate up or down
            std::string p = any(files);
            auto n = m.paths[p];
            size_t size = (size_t)pick((int)n->data.size() * 2 + 9000);
            ASSERT_EQ(kx_vfs_truncate(p.c_str(), (loff_t)size), 0) << p;
            n->data.resize(size, '\0');
        } else if (op == 3) { // rename a file, onto a new name or over another file
            std::string from = any(files);
            // Two times in three the target is a new name, otherwise an existing file that gets
            // replaced.
            std::string to = pick(3) ? fresh(any(dirs)) : any(files);
            // Skips a rename onto itself or onto another link of the same file, where both names
            // would stay. For a new name the lookup inserts an empty pointer, which differs from
            // the source and is overwritten after the rename.
            if (m.paths[to] == m.paths[from])
                continue;
            ASSERT_EQ(kx_vfs_rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
            m.paths[to] = m.paths[from];
            m.paths.erase(from);
        } else if (op == 4) { // rename a directory, never into itself
            std::vector<std::string> own = m.of_kind(Node::dir);
            if (own.empty())
                continue;
            std::string from = any(own);
            std::string into = any(dirs);
            // Rejects the directory itself and everything below it; the slash still lets /mnt/n1
            // move into /mnt/n10.
            if (into == from || into.compare(0, from.size() + 1, from + "/") == 0)
                continue;
            std::string to = fresh(into);
            ASSERT_EQ(kx_vfs_rename(from.c_str(), to.c_str()), 0) << from << " -> " << to;
            m.move(from, to);
        } else if (op == 5) { // hard link
            std::string from = any(files);
            std::string to = fresh(any(dirs));
            ASSERT_EQ(kx_vfs_link(from.c_str(), to.c_str()), 0);
            m.paths[to] = m.paths[from];
        } else if (op == 6) { // unlink a file or a symlink
            std::vector<std::string> v = files;
            for (const std::string &s : m.of_kind(Node::symlink))
                v.push_back(s);
            std::string p = any(v);
            ASSERT_EQ(kx_vfs_unlink(p.c_str()), 0) << p;
            // Drops one name only. The Node lives on while another link holds it, and the count
            // expected for that link falls by one.
            m.paths.erase(p);
        } else if (op == 7) { // mkdir
            std::string p = fresh(any(dirs));
            ASSERT_EQ(kx_vfs_mkdir(p.c_str(), 0755), 0);
            m.paths[p] = std::make_shared<Node>(Node{Node::dir, 0755, ""});
        } else if (op == 8) { // rmdir of an empty directory
            std::vector<std::string> empty;
            // The model decides which directories are empty. If the file system still sees an
            // entry in one, rmdir fails and the message lists what is there.
            for (const std::string &d : m.of_kind(Node::dir))
                if (m.empty_dir(d))
                    empty.push_back(d);
            if (empty.empty())
                continue;
            std::string p = any(empty);
            ASSERT_EQ(kx_vfs_rmdir(p.c_str()), 0) << p << ": " << listing(p);
            m.paths.erase(p);
        } else if (op == 9) { // chmod
            std::vector<std::string> v = files;
            for (const std::string &d : m.of_kind(Node::dir))
                v.push_back(d);
            std::string p = any(v);
            auto n = m.paths[p];
            umode_t perm = (umode_t)(rng() & 0777);
            // Directories keep all owner bits, so later steps can still work inside them.
            if (n->kind == Node::dir)
                perm |= 0700;
            ASSERT_EQ(kx_vfs_chmod(p.c_str(), perm), 0) << p;
            n->perm = perm;
        } else if (op == 10) { // symlink
            std::string p = fresh(any(dirs));
            std::string target = "t" + std::to_string(pick(1000)) + "/x";
            ASSERT_EQ(kx_vfs_symlink(target.c_str(), p.c_str()), 0);
            m.paths[p] = std::make_shared<Node>(Node{Node::symlink, 0777, target});
        } else if (!deep_done) { // a deep tree, once
            deep_done = true;
            std::string p = any(dirs);
            // The name z cannot clash: every other name starts with n, and this branch runs once.
            for (int i = 0; i < 105; i++) {
                p += "/z";
                ASSERT_EQ(kx_vfs_mkdir(p.c_str(), 0755), 0);
                m.paths[p] = std::make_shared<Node>(Node{Node::dir, 0755, ""});
            }
            write_file(p + "/deep", "at the bottom");
            m.paths[p + "/deep"] = std::make_shared<Node>(Node{Node::file, 0644, "at the bottom"});
        }

        // With the default 160 steps this holds at 19, 39 and so on up to 159. The second half
        // covers the last step of other lengths, such as step 49 of 50.
        if (step % 20 == 19 || step + 1 == steps) {
            ASSERT_EQ(kx_vfs_sync(), 0);
            ASSERT_EQ(fl.umount(), 0);
            ASSERT_EQ(fl.mount(f.type, f.opts), 0);
            std::map<std::string, std::string> got;
            walk("/mnt", got);
            std::map<std::string, std::string> want = expected(m);
            // Equal sizes, together with every wanted path being found below, also rule out paths
            // that should not exist.
            ASSERT_EQ(got.size(), want.size());
            for (const auto &[p, d] : want) {
                ASSERT_EQ(got.count(p), 1u) << "missing " << p;
                ASSERT_EQ(got[p], d) << p;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Formats, ModelRun, ::testing::ValuesIn(flash_formats),
                         [](const ::testing::TestParamInfo<FlashFormat> &i) {
                             // The format's name becomes part of the test name, so it must be
                             // unique and made of letters, digits and underscores.
                             return std::string(i.param.name);
                         });

} // namespace
