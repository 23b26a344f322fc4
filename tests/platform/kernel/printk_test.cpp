// The log ring (levels, continuation records, the console, the readers' format), the formatter
// and the rate limits.
#include <gtest/gtest.h>

#include <cstring>
#include <initializer_list>
#include <string>
#include <thread>
#include <vector>

#include "platform/kernel/jiffies.h"
#include "platform/kernel/printk.h"
#include "platform/kernel/ratelimit.h"
#include "tests/support/log_capture.h"

namespace {

// Runs vsnprintf_k into a 512-byte buffer and returns the text. The attribute has the compiler
// match arguments to the format, which is why deliberately odd formats go through F_unchecked.
__attribute__((format(printf, 1, 2))) std::string F(const char *fmt, ...)
{
    char buf[512];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf_k(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}

// For formats the compiler would refuse or question.
std::string F_unchecked(const char *fmt, ...)
{
    char buf[256];
    va_list ap;
    va_start(ap, fmt);
    vsnprintf_k(buf, sizeof(buf), fmt, ap);
    va_end(ap);
    return buf;
}

// Joins pieces (plain operator+ chains trip a false restrict warning of the cross compiler).
std::string cat(std::initializer_list<std::string> parts)
{
    std::string s;
    for (const std::string &p : parts)
        s.append(p);
    return s;
}

// The text expected from a plain %p: lowercase hex padded with zeros to two digits per pointer
// byte, so 16 digits for an 8-byte pointer, and all zeros for null.
std::string hex_ptr(const void *p)
{
    char buf[32];
    snprintf(buf, sizeof(buf), "%0*lx", (int)(2 * sizeof(void *)), (unsigned long)p);
    return buf;
}

} // namespace

TEST(Printk, LevelPrefixes)
{
    // given separates an explicit level from the default 4. Plain text and KERN_DEFAULT both end
    // at level 4 with given false; only level_char tells them apart, 0 against 'd'.
    struct Case { const char *in; int level; bool given; char level_char; const char *text; };
    // Every leading level prefix is stripped from the text, but the first real level decides:
    // KERN_INFO KERN_ERR gives 6. KERN_DEFAULT does not count as one, so a KERN_CRIT after it
    // still sets 2. An unknown letter after \001 is no prefix and stays in the text.
    const Case cases[] = {
        {"plain\n", 4, false, 0, "plain\n"},
        {KERN_ERR "err\n", 3, true, '3', "err\n"},
        {KERN_EMERG "emerg\n", 0, true, '0', "emerg\n"},
        {KERN_DEBUG "debug\n", 7, true, '7', "debug\n"},
        {KERN_DEFAULT "dflt\n", 4, false, 'd', "dflt\n"},
        {KERN_INFO KERN_ERR "first wins\n", 6, true, '6', "first wins\n"},
        {KERN_DEFAULT KERN_CRIT "after default\n", 2, true, '2', "after default\n"},
        {"\001z not a level\n", 4, false, 0, "\001z not a level\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        log_reset();
        // The prefix arrives through %s, so the level has to be parsed from the formatted text and
        // not from the format string.
        printk("%s", c.in);
        std::vector<printk_record> recs = log_records();
        ASSERT_EQ(1u, recs.size());
        EXPECT_EQ(c.level, recs[0].level);
        EXPECT_EQ(c.given, recs[0].level_given);
        EXPECT_EQ(c.level_char, recs[0].level_char);
        EXPECT_STREQ(c.text, recs[0].text);
        EXPECT_TRUE(recs[0].closed);
    }
}

TEST(Printk, ContinuationRecords)
{
    // calls are the printk pieces in order; texts and levels run in parallel, one entry for each
    // record expected.
    struct Case {
        std::vector<const char *> calls;
        std::vector<const char *> texts;
        std::vector<int> levels;
    };
    // A level that follows KERN_CONT is dropped when the piece joins an open record: "b" with
    // KERN_ERR lands in the KERN_INFO record, which stays at 6. An empty continuation neither adds
    // text nor closes the record, so "x" still takes the newline after it.
    const Case cases[] = {
        {{KERN_INFO "a", KERN_CONT "b", KERN_CONT "c\n"}, {"abc\n"}, {6}},
        // A finished record takes no continuation: the piece starts its own, at the default.
        {{KERN_ERR "a\n", KERN_CONT "b\n"}, {"a\n", "b\n"}, {3, 4}},
        // A record without a newline is finished by the next record that is no continuation.
        {{"a", KERN_NOTICE "b\n"}, {"a", "b\n"}, {4, 5}},
        {{KERN_INFO "a", KERN_CONT KERN_ERR "b\n"}, {"ab\n"}, {6}},
        {{KERN_CONT "lonely\n"}, {"lonely\n"}, {4}},
        {{"x", KERN_CONT "", KERN_CONT "\n"}, {"x\n"}, {4}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.texts[0]);
        log_reset();
        for (const char *s : c.calls)
            printk("%s", s);
        std::vector<printk_record> recs = log_records();
        ASSERT_EQ(c.texts.size(), recs.size());
        for (size_t i = 0; i < recs.size(); i++) {
            EXPECT_STREQ(c.texts[i], recs[i].text);
            EXPECT_EQ(c.levels[i], recs[i].level);
        }
    }
}

TEST(Printk, ContinuationOfAnotherCallerStartsANewRecord)
{
    printk(KERN_INFO "mine");
    // Joined at once, so the other thread's record is sure to lie between the two pieces of this
    // one. It closes "mine", and " more" then finds no open record of its own caller and starts a
    // third.
    std::thread([] { printk(KERN_CONT "theirs\n"); }).join();
    printk(KERN_CONT " more\n");
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(3u, recs.size());
    EXPECT_STREQ("mine", recs[0].text);
    EXPECT_TRUE(recs[0].closed);
    EXPECT_STREQ("theirs\n", recs[1].text);
    EXPECT_NE(recs[0].caller_id, recs[1].caller_id);
    EXPECT_STREQ(" more\n", recs[2].text);
}

TEST(Printk, ReturnsTheStoredLengthWithoutNewline)
{
    // The count leaves out the level prefix and the newline. A continuation reports its own piece
    // only: "fg\n" gives 2, not the 4 characters the record then holds.
    EXPECT_EQ(3, printk(KERN_ERR "abc\n"));
    EXPECT_EQ(2, printk("de"));
    EXPECT_EQ(2, printk(KERN_CONT "fg\n"));
}

TEST(Printk, LongTextIsCut)
{
    // Longer than LOG_LINE_MAX, so the record is cut to exactly that length; the rest is not
    // carried into a second record.
    std::string s(2000, 'x');
    printk(KERN_INFO "%s\n", s.c_str());
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(1u, recs.size());
    EXPECT_EQ((u32)LOG_LINE_MAX, recs[0].len);
}

namespace {
// At namespace scope because the writer is a plain function that is handed the record and no
// context pointer.
std::vector<std::string> g_console;
void console(const printk_record *rec) { g_console.emplace_back(rec->text, rec->len); }
} // namespace

TEST(Printk, ConsoleGetsFinishedRecordsInOrder)
{
    register_console_writer(console);
    printk("one\n");
    // Without a newline the record stays open and the writer is not called yet, hence still one
    // entry. The continuation finishes it and both halves arrive as one text.
    printk("two");
    EXPECT_EQ(1u, g_console.size());
    printk(KERN_CONT " halves\n");
    // Closed by the next record instead of by a newline, so it reaches the writer as "open" with
    // no newline added, and ahead of "three".
    printk("open");
    printk("three\n");
    // Unregistering keeps "unseen" out of g_console and stops output of later tests from reaching
    // this writer.
    register_console_writer(nullptr);
    printk("unseen\n");
    EXPECT_EQ((std::vector<std::string>{"one\n", "two halves\n", "open", "three\n"}), g_console);
}

TEST(Printk, ReaderFormatOfRecords)
{
    // One record with two lines; the reader's format repeats the prefix on each of them. The
    // record after it holds just a newline and still gets a prefix.
    printk("first\nsecond\n");
    printk("\n");
    std::vector<printk_record> recs = log_records();
    ASSERT_EQ(2u, recs.size());
    char tid[16], caller[32];
    // The expected prefix is built from the record's real caller id, right-aligned to six
    // characters: id 42 gives "[   T42] ".
    snprintf(tid, sizeof(tid), "T%u", recs[0].caller_id);
    snprintf(caller, sizeof(caller), "[%6s] ", tid);
    std::string c = caller;
    char stamp[32];
    // Nanoseconds become seconds and whole microseconds, the remainder cut off: 1234567890 gives
    // "[    1.234567]". No space follows, as the caller field comes directly after.
    snprintf(stamp, sizeof(stamp), "[%5llu.%06llu]", recs[0].ts_nsec / 1000000000ull,
             recs[0].ts_nsec % 1000000000ull / 1000);
    std::string t = stamp;

    struct Case { int rec; bool time; size_t size; std::string want; };
    // "first\n" takes 6 characters after the prefix and "second\n" takes 7, so the third case is
    // one byte short of both lines and keeps only the first. A size of c.size() + 6 fits the first
    // line exactly; one byte less yields nothing, as lines are not split.
    const Case cases[] = {
        {0, false, 200, cat({c, "first\n", c, "second\n"})},
        {0, true, 200, cat({t, c, "first\n", t, c, "second\n"})},
        // A line that does not fit is dropped with the rest; no zero needed at the very end.
        {0, false, c.size() + 6 + c.size() + 6, cat({c, "first\n"})},
        {0, false, c.size() + 6, cat({c, "first\n"})},
        {0, false, c.size() + 5, ""},
        {1, false, 200, cat({c, "\n"})},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(k.want);
        char buf[256];
        // The filler shows how far the formatter wrote: buf[k.size] must still be '#'.
        memset(buf, '#', sizeof(buf));
        size_t n = log_record_format(&recs[k.rec], k.time, buf, k.size);
        // Built from the returned length, because the buffer has no terminating zero when the text
        // fills it exactly.
        EXPECT_EQ(k.want, std::string(buf, n));
        if (n < k.size) {
            EXPECT_EQ(0, buf[n]);
        }
        EXPECT_EQ('#', buf[k.size]);
    }
}

TEST(Printk, SyslogClearMovesTheReadersStart)
{
    printk("old\n");
    EXPECT_EQ(0u, log_ring_clear_seq());
    // Moves only the mark that log_ring_clear_seq returns. Reading at that mark gives the first
    // record written afterwards.
    syslog_clear();
    printk("new\n");
    printk_record rec;
    ASSERT_TRUE(log_ring_read(log_ring_clear_seq(), &rec));
    EXPECT_STREQ("new\n", rec.text);
    EXPECT_EQ(2u, log_records().size()); // the records themselves stay
}

TEST(Vsprintf, Conversions)
{
    struct Case { std::string got; const char *want; };
    // Some results differ from standard C: %.0d of 0 prints "0" instead of nothing, and %08.3d
    // still pads with zeros. The h forms cut the value first: 257 as %hhu is 1, and 65543 as %hu
    // is 7. A negative * width aligns left, so -4 with 9 gives "9   ". Width never shortens, so
    // "(null)" overflows %5s. A tiny non-null address prints "(efault)" instead of being read. An
    // unknown conversion ends the output there, dropping the later %d too.
    const Case cases[] = {
        {F("%d %i %u", -5, 7, 3000000000u), "-5 7 3000000000"},
        {F("[%5d|%-5d|%05d]", 42, 42, -42), "[   42|42   |-0042]"},
        {F_unchecked("%+d % d % 4u", 5, 5, 7u), "+5  5    7"},
        {F("%x %X %o", 255, 255, 8), "ff FF 10"},
        // The kernel's '#': 0x even for zero; a lone 0 for octal zero.
        {F("%#x %#o %#X", 0, 0, 0xabu), "0x0 0 0XAB"},
        {F("%#08x|%#-8x|", 0xab, 0xab), "0x0000ab|0xab    |"},
        {F_unchecked("%.3d %.0d %08.3d", 5, 0, 7), "005 0 00000007"},
        {F("%lx %lu %ld", (unsigned long)0xdeadbeef, (unsigned long)4000000000u, -1L),
         "deadbeef 4000000000 -1"},
        {F("%llx %lld %llu", 0x123456789abcdefull, -9000000000ll, ~0ull),
         "123456789abcdef -9000000000 18446744073709551615"},
        {F("%zu %zd %zx", (size_t)12, (ssize_t)-3, (size_t)255), "12 -3 ff"},
        {F("%hhu %hhd %hd %hu", 257, 255, 65535, 65536 + 7), "1 -1 -1 7"},
        {F("%c|%3c|%-3c|", 'a', 'b', 'c'), "a|  b|c  |"},
        {F("%s|%6s|%-6s|%.2s|", "abc", "abc", "abc", "abc"), "abc|   abc|abc   |ab|"},
        {F("%*s|%-*s|%.*s|%*d", 5, "ab", 4, "cd", 1, "ef", -4, 9), "   ab|cd  |e|9   "},
        {F_unchecked("%s %5s", (const char *)nullptr, (const char *)nullptr), "(null) (null)"},
        {F("%s", (const char *)16), "(efault)"},
        {F("100%% %c", '!'), "100% !"},
        {F_unchecked("up to here%y %d", 5), "up to here"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, c.got);
}

TEST(Vsprintf, PointerExtensions)
{
    const u8 mac[6] = {0x00, 0x11, 0x22, 0xaa, 0xbb, 0xcc};
    const u8 ip4[4] = {192, 168, 1, 7};
    const u8 loop6[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Two zero runs of equal length, words 2-3 and 5-6; only the first may become "::".
    const u8 doc6[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 1};
    // A single zero word is written as 0 and not shortened to "::".
    const u8 one0[16] = {0x20, 0x01, 0x0d, 0xb8, 0, 0, 0, 1, 0, 1, 0, 1, 0, 1, 0, 1};
    const u8 tail6[16] = {0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    const u8 zero6[16] = {};
    // The ::ffff: prefix makes %pI6c print the last four bytes as a dotted IPv4 address.
    const u8 mapped[16] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0xff, 0xff, 192, 0, 2, 1};
    const u8 bytes[4] = {0x01, 0x02, 0xff, 0x80};
    // %pa takes the address of the value, not the value itself.
    phys_addr_t phys = 0x1e000000;
    int x = 0;
    const void *p = &x;

    struct Case { std::string got; std::string want; };
    // For %ph the * argument is a byte count, not a padding width: 3 with C gives "01:02:ff", 0
    // gives nothing, and no count means one byte. %pMR reverses the byte order, and %pI6 without c
    // writes all eight words in full.
    const Case cases[] = {
        {F("%p", p), hex_ptr(p)},
        {F("%px|%pK", p, p), cat({hex_ptr(p), "|", hex_ptr(p)})},
        {F("%px", (void *)nullptr), hex_ptr(nullptr)},
        {F("%pM", mac), "00:11:22:aa:bb:cc"},
        {F("%pm", mac), "001122aabbcc"},
        {F("%pMR", mac), "cc:bb:aa:22:11:00"},
        {F("%pMF", mac), "00-11-22-aa-bb-cc"},
        {F("[%20pM]", mac), "[   00:11:22:aa:bb:cc]"},
        {F("%pM", (void *)nullptr), "(null)"},
        {F("%pI4:%d", ip4, 80), "192.168.1.7:80"},
        {F("%pi4", ip4), "192.168.001.007"},
        {F("%pI6c", loop6), "::1"},
        {F("%pI6c", doc6), "2001:db8::1:0:0:1"},
        {F("%pI6c", one0), "2001:db8:0:1:1:1:1:1"},
        {F("%pI6c", tail6), "1::"},
        {F("%pI6c", zero6), "::"},
        {F("%pI6c", mapped), "::ffff:192.0.2.1"},
        {F("%pI6", doc6), "2001:0db8:0000:0000:0001:0000:0000:0001"},
        {F("%pi6", loop6), "00000000000000000000000000000001"},
        {F("%*ph", 4, bytes), "01 02 ff 80"},
        {F("%*phC|%*phD|%*phN", 3, bytes, 2, bytes, 4, bytes), "01:02:ff|01-02|0102ff80"},
        {F("%ph|%*ph|", bytes, 0, bytes), "01||"},
        {F("%pa", &phys), "0x1e000000"},
        // All letters and digits after %p belong to the conversion.
        {F("%pI4abc.", ip4), "192.168.1.7."},
    };
    for (const Case &c : cases)
        EXPECT_EQ(c.want, c.got);
}

namespace {
std::string va_format_of(const char *fmt, ...)
{
    va_list ap;
    va_start(ap, fmt);
    // vaf only points at ap, so va_end has to wait until F has consumed the nested arguments. The
    // closing ">" shows that the outer format carries on after them.
    struct va_format vaf = {fmt, &ap};
    std::string s = F("<%pV>", &vaf);
    va_end(ap);
    return s;
}

// fmt points at the registered letter, so fmt[1] is the one after it: 'F' for %pOF.
int node_ext(char *buf, size_t size, const void *ptr, const char *fmt)
{
    return snprintf(buf, size, "%s/%c", (const char *)ptr, fmt[1]);
}
} // namespace

TEST(Vsprintf, NestedFormatAndRegisteredExtension)
{
    EXPECT_EQ("<x=5 y>", va_format_of("x=%d %s", 5, "y"));
    // The plain pointer until a letter is registered.
    const char *name = "/soc/spi";
    EXPECT_EQ(hex_ptr(name), F("%pOF", name));
    // This has to follow the plain-pointer check above, since from here on %pO goes to node_ext.
    ASSERT_EQ(0, vsprintf_register_pointer_ext('O', node_ext));
    EXPECT_EQ("[/soc/spi/F]", F("[%pOF]", name));
}

TEST(Vsprintf, BoundsAndLengths)
{
    char buf[8];
    memset(buf, '#', sizeof(buf));
    // snprintf_k returns the length the full text needs, 10, though only 4 characters and the zero
    // fit. scnprintf returns what was stored, 4. With size 0 the first can measure into a null
    // buffer and the second returns 0.
    EXPECT_EQ(10, snprintf_k(buf, 5, "%s", "abcdefghij"));
    EXPECT_STREQ("abcd", buf);
    EXPECT_EQ('#', buf[5]);
    EXPECT_EQ(4, scnprintf(buf, 5, "%s", "abcdefghij"));
    EXPECT_EQ(3, scnprintf(buf, 5, "%s", "abc"));
    EXPECT_EQ(0, scnprintf(buf, 0, "%s", "abc"));
    EXPECT_EQ(6, snprintf_k(nullptr, 0, "%d", 123456));
}

namespace {
// The suppression message names the function that calls __ratelimit, so the expected lines depend
// on this wrapper's name.
int limited_call(struct ratelimit_state *rs) { return __ratelimit(rs); }
} // namespace

TEST(Ratelimit, WindowsAndSuppressedCounts)
{
    struct Step { u32 at; int calls; int passed; const char *line; };
    struct Case { u32 start; std::vector<Step> steps; };
    // With interval 100 and burst 3, five calls at 1000 pass 3 and miss 2, and the call at 1100
    // makes 3 missed. The first call at 1101 opens a new window and reports them. In the second
    // case 0xffffffc0 + 100 wraps to 0x24, which is still inside the window, so 0x25 is the first
    // tick of the next.
    const Case cases[] = {
        {1000, {{1000, 5, 3, nullptr},
                {1100, 1, 0, nullptr}, // begin + interval is not yet after the window
                {1101, 4, 3, "limited_call: 3 callbacks suppressed\n"},
                {1300, 2, 2, "limited_call: 1 callbacks suppressed\n"},
                {1500, 1, 1, nullptr}}},
        // The same across the wrap of the 32-bit counter.
        {0xffffffc0u, {{0xffffffc0u, 4, 3, nullptr},
                       {0x00000024u, 1, 0, nullptr},
                       {0x00000025u, 1, 1, "limited_call: 2 callbacks suppressed\n"}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.start);
        DEFINE_RATELIMIT_STATE(rs, 100, 3);
        for (const Step &s : c.steps) {
            SCOPED_TRACE(s.at);
            // Emptied for each step, so a record found below is the report of this step alone.
            log_reset();
            jiffies = s.at;
            int passed = 0;
            for (int i = 0; i < s.calls; i++)
                passed += limited_call(&rs);
            EXPECT_EQ(s.passed, passed);
            std::vector<printk_record> recs = log_records();
            ASSERT_EQ(s.line ? 1u : 0u, recs.size());
            if (s.line) {
                EXPECT_STREQ(s.line, recs[0].text);
                EXPECT_EQ(LOGLEVEL_WARNING, recs[0].level);
            }
        }
    }
}

TEST(Ratelimit, IntervalAndBurstZero)
{
    struct ratelimit_state rs;
    // Interval 0 turns limiting off, even with a burst of 0. A real interval with burst 0 lets
    // nothing through and counts each refusal in missed.
    ratelimit_state_init(&rs, 0, 0);
    for (int i = 0; i < 50; i++)
        EXPECT_EQ(1, limited_call(&rs));
    ratelimit_state_init(&rs, 5 * HZ, 0);
    EXPECT_EQ(0, limited_call(&rs));
    EXPECT_EQ(1, rs.missed);
}

TEST(Ratelimit, NetworkLimitIsTenPerFiveSeconds)
{
    jiffies = 5000;
    int passed = 0;
    for (int i = 0; i < 15; i++)
        passed += net_ratelimit();
    EXPECT_EQ(10, passed);
    // The first tick past the window. The passing call reports the 15 - 10 = 5 calls refused
    // before it.
    jiffies = 5000 + 5 * HZ + 1;
    EXPECT_EQ(1, net_ratelimit());
    EXPECT_EQ("net_ratelimit: 5 callbacks suppressed\n", log_text());
}

TEST(Ratelimit, PrintkRatelimited)
{
    jiffies = 200;
    // One call site, so all passes share one limit. jiffies stands still, so the window cannot
    // end: 0 to 9 are printed, 10 and 11 are not.
    for (int i = 0; i < 12; i++)
        printk_ratelimited(KERN_ERR "spam %d\n", i);
    EXPECT_EQ(10, log_count("spam"));
    EXPECT_FALSE(log_contains("spam 10"));
}
