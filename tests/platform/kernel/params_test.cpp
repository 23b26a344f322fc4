// Boot parameters (__setup, early_param, the unknown-parameter path to init) and module
// parameters set from the command line, by name at run time, and from load arguments.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/kernel/cmdline.h"
#include "platform/kernel/errno.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/string.h"

// Must come before the include, so that the header sees it when the parameters below are declared.
// It gives them their prefix: mask is addressed as "kxtest.mask".
#define KX_MODULE_NAME "kxtest"
#include "platform/kernel/moduleparam.h"

namespace {

// The handlers append a label and their argument here, which lets a test check which of them ran,
// in what order and with what text. boot() empties it.
std::vector<std::string> calls;

// For a __setup handler, 1 means the argument was consumed and 0 passes it on to init, as
// refuse_setup does. Early handlers differ: 0 is success and a negative value marks the option as
// malformed.
int val_setup(char *s) { calls.push_back(std::string("val:") + s); return 1; }
int flag_setup(char *s) { calls.push_back(std::string("flag:") + s); return 1; }
int refuse_setup(char *s) { calls.push_back(std::string("refuse:") + s); return 0; }
// s is null when the option stands without a value, and a std::string must not be built from a
// null pointer.
int early_setup(char *s) { calls.push_back(std::string("early:") + (s ? s : "(null)")); return 0; }
int bad_early_setup(char *) { calls.push_back("bad"); return -EINVAL; }

// The '=' belongs to the matched prefix, so a bare "kxtval" does not match. "kxt-flag" has none,
// and its handler gets whatever follows the prefix, such as "=1".
__setup("kxtval=", val_setup);
__setup("kxt-flag", flag_setup);
__setup("kxtrefuse=", refuse_setup);
early_param("kxtearly", early_setup);
early_param("kxtbad", bad_early_setup);

// boot() does not restore these variables, so a value set by one line or test stays until
// something else sets it.
unsigned int mask = 0xf0000010;
int count = 7;
bool flag;
char *name;
unsigned long big = 1;
unsigned char small = 2;
unsigned short port;
unsigned int wr_attempts = 320;
module_param(mask, uint, 0644);
module_param(count, int, 0644);
module_param(flag, bool, 0644);
module_param(name, charp, 0444);
module_param(big, ulong, 0644);
module_param(small, byte, 0644);
module_param(port, ushort, 0644);
module_param(wr_attempts, uint, 0644);
MODULE_PARM_DESC(mask, "trace bits");

// Runs a whole boot parse from a clean state. The early pass comes first, then the line is saved,
// then the remaining arguments go to parameters, handlers or init. Calls and log are cleared
// before parsing, so tests see only what this line caused.
void boot(const char *line)
{
    cmdline_reset();
    calls.clear();
    log_ring_clear();
    strlcpy(boot_command_line, line, COMMAND_LINE_SIZE);
    parse_early_param();
    setup_command_line(boot_command_line);
    parse_boot_params();
}

// Copies a null-terminated pointer array such as argv_init, without the terminator.
std::vector<std::string> list(const char *const *v)
{
    std::vector<std::string> out;
    for (; *v; v++)
        out.push_back(*v);
    return out;
}

// Uses the record's length, not its terminator, so the text keeps its trailing newline and tests
// can match it.
std::vector<std::string> log_lines()
{
    std::vector<std::string> out;
    printk_record rec;
    for (u64 s = log_ring_first_seq(); s < log_ring_next_seq(); s++)
        if (log_ring_read(s, &rec))
            out.push_back(std::string(rec.text, rec.len));
    return out;
}

// Looks at one record at a time; text spread over two records is not found.
bool log_has(const std::string &text)
{
    for (const std::string &l : log_lines())
        if (l.find(text) != std::string::npos)
            return true;
    return false;
}

} // namespace

TEST(BootParams, SetupHandlersByPrefix)
{
    // argv starts with "init" in each case, so any further entry is an argument that no handler
    // took.
    struct Case { const char *line; std::vector<std::string> calls; std::vector<std::string> argv; };
    const Case cases[] = {
        {"kxtval=abc", {"val:abc"}, {"init"}},
        {"kxtval=", {"val:"}, {"init"}},
        {"kxt-flag", {"flag:"}, {"init"}},
        {"kxt_flag", {"flag:"}, {"init"}},           // '-' and '_' match each other
        {"kxt-flagx", {"flag:x"}, {"init"}},         // prefix match: the rest is the handler's
        {"kxt-flag=1", {"flag:=1"}, {"init"}},
        {"kxtval", {}, {"init", "kxtval"}},          // the entry wants "kxtval="
        {"KXT-FLAG", {}, {"init", "KXT-FLAG"}},      // case matters
        {"  kxtval=1   kxt-flag  ", {"val:1", "flag:"}, {"init"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        boot(c.line);
        EXPECT_EQ(c.calls, calls);
        EXPECT_EQ(c.argv, list(argv_init));
    }
}

TEST(BootParams, HandlerReturningZeroPassesArgumentOn)
{
    boot("kxtrefuse=5 kxtrefuse=6");
    EXPECT_EQ((std::vector<std::string>{"refuse:5", "refuse:6"}), calls);
    // The later value of the same variable replaces the earlier one.
    EXPECT_EQ((std::vector<std::string>{"HOME=/", "TERM=linux", "kxtrefuse=6"}), list(envp_init));
}

TEST(BootParams, UnknownArgumentsGoToInit)
{
    // Words without '=' go to argv and assignments to the environment, where the later foo=baz
    // takes the place of foo=bar. Names with a dot, such as other.x, reach neither list. After
    // "--" everything goes to argv, even b=1.
    boot("root=/dev/ram0 quiet2 foo=bar kxtest.nosuch=1 other.x \"q=a b\" e=\"c d\" foo=baz "
         "-- b=1 c");
    EXPECT_EQ((std::vector<std::string>{"init", "quiet2", "b=1", "c"}), list(argv_init));
    EXPECT_EQ((std::vector<std::string>{"HOME=/", "TERM=linux", "root=/dev/ram0", "foo=baz",
                                        "q=a b", "e=c d"}),
              list(envp_init));
    // The message lists the argv entries before the environment ones and leaves out the defaults
    // "init", HOME and TERM.
    EXPECT_TRUE(log_has("Unknown kernel command line parameters \"quiet2 b=1 c root=/dev/ram0 "
                        "foo=baz q=a b e=c d\", will be passed to user space.\n"));
    // The saved line still has its quotes and both foo values, so parsing must not alter it.
    EXPECT_EQ(std::string("root=/dev/ram0 quiet2 foo=bar kxtest.nosuch=1 other.x \"q=a b\" "
                          "e=\"c d\" foo=baz -- b=1 c"),
              saved_command_line);

    boot("kxtval=1");
    EXPECT_FALSE(log_has("Unknown kernel command line parameters"));
}

TEST(BootParams, InitArgumentsOverflowAndInitOverride)
{
    char line[512];
    size_t len = 0;
    // Five words more than init's argument list can take.
    for (int i = 0; i < MAX_INIT_ARGS + 5; i++)
        len += (size_t)snprintf(line + len, sizeof(line) - len, "a%d ", i);
    boot(line);
    EXPECT_STREQ("init", panic_later);
    // Slot 0 is "init" and the arguments fill slots 1 to MAX_INIT_ARGS, so this is the terminator,
    // which the overflow must not overwrite.
    EXPECT_EQ(nullptr, argv_init[MAX_INIT_ARGS + 1]);

    boot("a b rdinit=/sbin/x c");
    EXPECT_STREQ("/sbin/x", ramdisk_execute_command);
    // rdinit= discards the words collected before it, a and b; only c, which follows it, remains.
    EXPECT_EQ((std::vector<std::string>{"init", "c"}), list(argv_init));
}

TEST(BootParams, EarlyParametersRunOnceInTheEarlyPass)
{
    boot("kxtearly=5 kxtearly kxtbad=1");
    EXPECT_EQ((std::vector<std::string>{"early:5", "early:(null)", "bad"}), calls);
    EXPECT_TRUE(log_has("Malformed early option 'kxtbad'\n"));
    EXPECT_EQ((std::vector<std::string>{"init"}), list(argv_init));
    // Just HOME and TERM: early options are not passed on in the main pass, even when their
    // handler failed.
    EXPECT_EQ(2u, list(envp_init).size());

    calls.clear();
    parse_early_param(); // already done
    EXPECT_TRUE(calls.empty());
}

TEST(ModuleParams, SetFromTheCommandLine)
{
    // Covers a bare bool, which means true, and '-' matching '_' in wr-attempts. 4294967296 is
    // 2^32, one past a 32-bit value, and 300 does not fit a byte; both are refused and leave the
    // initial 1 and 2 in place.
    boot("kxtest.mask=0x10 kxtest.flag kxtest.name=hello kxtest.count=-3 kxtest.port=65535 "
         "kxtest.wr-attempts=5 kxtest.big=4294967296 kxtest.small=300");
    EXPECT_EQ(0x10u, mask);
    EXPECT_TRUE(flag);
    EXPECT_STREQ("hello", name);
    EXPECT_EQ(-3, count);
    EXPECT_EQ(65535, port);
    EXPECT_EQ(5u, wr_attempts);
    EXPECT_EQ(1ul, big);  // ulong is 32 bits wide on the board
    EXPECT_EQ(2, small);
    EXPECT_TRUE(log_has("Booting kernel: `4294967296' invalid for parameter `kxtest.big'\n"));
    EXPECT_TRUE(log_has("Booting kernel: `300' invalid for parameter `kxtest.small'\n"));
    EXPECT_EQ(2u, list(envp_init).size()); // nothing of it reaches init

    // A value-taking parameter without a value is refused.
    boot("kxtest.mask kxtest.flag=n");
    // Still the value from the previous boot line, as the refused assignment must not touch it.
    EXPECT_EQ(0x10u, mask);
    EXPECT_FALSE(flag);
    EXPECT_TRUE(log_has("Booting kernel: `' invalid for parameter `kxtest.mask'\n"));
}

TEST(ModuleParams, RunTimeAccessByName)
{
    char buf[32];
    EXPECT_EQ(0, param_set_by_name("kxtest.mask", "0x20"));
    EXPECT_EQ(0x20u, mask);
    // Reading back gives decimal text with a newline, whatever base was used to set it. The result
    // 3 counts "32\n" without the NUL.
    EXPECT_EQ(3, param_get_by_name("kxtest.mask", buf, sizeof(buf)));
    EXPECT_STREQ("32\n", buf);
    EXPECT_EQ(-EINVAL, param_set_by_name("kxtest.mask", "zz"));
    // Text that is no number and a number too large give different errors, and neither changes
    // mask.
    EXPECT_EQ(-ERANGE, param_set_by_name("kxtest.mask", "4294967296"));
    EXPECT_EQ(0x20u, mask);
    EXPECT_EQ(-ENOENT, param_set_by_name("kxtest.nosuch", "1"));
    // The lookup needs the full name; without its module prefix the parameter is not found.
    EXPECT_EQ(-ENOENT, param_get_by_name("mask", buf, sizeof(buf)));

    EXPECT_EQ(0, param_set_by_name("kxtest.flag", "Y"));
    param_get_by_name("kxtest.flag", buf, sizeof(buf));
    EXPECT_STREQ("Y\n", buf);
    EXPECT_EQ(0, param_set_by_name("kxtest.name", "one"));
    EXPECT_EQ(0, param_set_by_name("kxtest.name", "two"));
    param_get_by_name("kxtest.name", buf, sizeof(buf));
    EXPECT_STREQ("two\n", buf);
    EXPECT_EQ(0, param_set_by_name("kxtest.count", "-2147483648"));
    // Four bytes leave room for three characters and the NUL, so "-2147483648" is cut to "-21".
    param_get_by_name("kxtest.count", buf, 4); // cut to the buffer
    EXPECT_STREQ("-21", buf);

    const struct kernel_param *kp = param_find_by_name("kxtest.mask");
    ASSERT_NE(nullptr, kp);
    EXPECT_EQ(0644, kp->perm);
    EXPECT_NE(nullptr, param_find_by_name("initcall_debug"));
}

namespace {

int mod_x;
bool mod_on;
// A hand-built table as a module would bring along. Its names carry no module prefix because
// parse_args() matches them as they are written in the load arguments.
const struct kernel_param mod_params[] = {
    {"x", nullptr, &param_ops_int, 0644, -1, 0, {&mod_x}},
    {"on", nullptr, &param_ops_bool, 0644, -1, 0, {&mod_on}},
};

} // namespace

TEST(ModuleParams, LoadArgumentsThroughParseArgs)
{
    // Arrays, not string literals, because parse_args() takes a writable char pointer. The result
    // points at the text after "--".
    char ok[] = "x=5 on -- left over";
    log_ring_clear();
    // The level range has to include the -1 that both table entries carry.
    char *rest = parse_args("chipswitch", ok, mod_params, 2, -32768, 32767, nullptr, nullptr);
    EXPECT_EQ(5, mod_x);
    EXPECT_TRUE(mod_on);
    ASSERT_FALSE(kx_param_is_err(rest));
    EXPECT_STREQ("left over", rest);

    // An unknown name, a bad value and then a good one: the errors are logged, x still ends up as
    // 9, and the return value reports the failure of x=zz.
    char bad[] = "zzz=1 x=zz x=9";
    rest = parse_args("chipswitch", bad, mod_params, 2, -32768, 32767, nullptr, nullptr);
    EXPECT_EQ(9, mod_x); // parsing goes on after a failure
    ASSERT_TRUE(kx_param_is_err(rest));
    EXPECT_EQ(-EINVAL, kx_param_err(rest)); // the last failure
    EXPECT_TRUE(log_has("chipswitch: Unknown parameter `zzz'\n"));
    EXPECT_TRUE(log_has("chipswitch: `zz' invalid for parameter `x'\n"));

    // Blank input is no error and has no "--" part, so the result is null, distinct from both an
    // error pointer and a remainder.
    char none[] = "   ";
    EXPECT_EQ(nullptr, parse_args("chipswitch", none, mod_params, 2, -32768, 32767, nullptr,
                                  nullptr));
}
