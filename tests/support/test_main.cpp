// Test entry. A test boots the board once, as the kernel does, so every test needs a board of its
// own: run whole (or shuffled, filtered, repeated), the program gives each selected test a process
// of its own, forked from this one before anything booted, and sums up their results. Listing, a
// single selected test (ctest's way) and death-test children run in this process as usual;
// KX_TEST_ONE_PROCESS=1 runs everything in this one process, to look for state that leaks.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/kernel/ratelimit.h"

namespace {

// What the stand-in keeps process-wide and a test may use up: reset before every test, so a test
// meets it as at boot whichever tests ran before it in this process.
class FreshGlobals : public testing::EmptyTestEventListener {
    void OnTestStart(const testing::TestInfo &) override { kx_ratelimit_reset_all(); }
};

// Reads the selected tests in the order gtest would run them (filter and shuffle applied), then
// ends the planning process before any test runs.
class Planner : public testing::EmptyTestEventListener {
public:
    explicit Planner(int fd) : fd_(fd) {}
    void OnTestIterationStart(const testing::UnitTest &unit, int) override
    {
        std::string out = std::to_string(unit.random_seed()) + "\n";
        for (int i = 0; i < unit.total_test_suite_count(); i++) {
            const testing::TestSuite *s = unit.GetTestSuite(i);
            for (int j = 0; j < s->total_test_count(); j++) {
                const testing::TestInfo *t = s->GetTestInfo(j);
                if (t->should_run())
                    out += std::string(s->name()) + "." + t->name() + "\n";
            }
        }
        for (size_t off = 0; off < out.size();) {
            ssize_t n = write(fd_, out.data() + off, out.size() - off);
            if (n <= 0)
                _exit(2);
            off += (size_t)n;
        }
        _exit(0);
    }

private:
    int fd_;
};

struct Plan {
    bool ok = false;
    unsigned seed = 0;
    std::vector<std::string> tests;
};

// Forks a process that writes to the pipe whose reading end the parent keeps in *rd; returns the
// pid (0 in the child, where *wr is the writing end) or -1.
pid_t fork_with_pipe(int *rd, int *wr)
{
    int fds[2];
    if (pipe(fds))
        return -1;
    fflush(stdout);
    fflush(stderr);
    pid_t pid = fork();
    if (pid < 0) {
        close(fds[0]);
        close(fds[1]);
        return -1;
    }
    if (pid == 0) {
        close(fds[0]);
        *wr = fds[1];
    } else {
        close(fds[1]);
        *rd = fds[0];
    }
    return pid;
}

Plan plan_tests()
{
    Plan plan;
    int rd = -1, wr = -1;
    pid_t pid = fork_with_pipe(&rd, &wr);
    if (pid < 0)
        return plan;
    if (pid == 0) {
        testing::TestEventListeners &l = testing::UnitTest::GetInstance()->listeners();
        delete l.Release(l.default_result_printer());
        delete l.Release(l.default_xml_generator());
        l.Append(new Planner(wr));
        int rc = RUN_ALL_TESTS();
        _exit(rc ? rc : 2); // no iteration started: nothing to plan
    }
    std::string text;
    char buf[4096];
    ssize_t n;
    while ((n = read(rd, buf, sizeof(buf))) > 0)
        text.append(buf, (size_t)n);
    close(rd);
    int status;
    if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return plan;
    size_t pos = text.find('\n');
    if (pos == std::string::npos)
        return plan;
    plan.seed = (unsigned)strtoul(text.substr(0, pos).c_str(), nullptr, 10);
    for (size_t start = pos + 1; start < text.size(); start = pos + 1) {
        pos = text.find('\n', start);
        if (pos == std::string::npos)
            break;
        plan.tests.push_back(text.substr(start, pos - start));
    }
    plan.ok = true;
    return plan;
}

// In a test's own process: the default printer's lines for the test itself only, and the outcome
// sent to the parent.
class OneTestPrinter : public testing::EmptyTestEventListener {
public:
    OneTestPrinter(testing::TestEventListener *inner, int fd) : inner_(inner), fd_(fd) {}
    ~OneTestPrinter() override { delete inner_; }
    void OnTestStart(const testing::TestInfo &t) override { inner_->OnTestStart(t); }
    void OnTestPartResult(const testing::TestPartResult &r) override { inner_->OnTestPartResult(r); }
    void OnTestEnd(const testing::TestInfo &t) override
    {
        inner_->OnTestEnd(t);
        const testing::TestResult *r = t.result();
        char outcome = r->Failed() ? 'F' : r->Skipped() ? 'S' : 'P';
        if (write(fd_, &outcome, 1) != 1)
            _exit(2);
    }

private:
    testing::TestEventListener *inner_;
    int fd_;
};

enum class Outcome { passed, skipped, failed };

struct Result {
    Outcome outcome;
    std::string why; // for a failure the test itself did not report
};

Result run_in_own_process(const std::string &name)
{
    int rd = -1, wr = -1;
    pid_t pid = fork_with_pipe(&rd, &wr);
    if (pid < 0)
        return {Outcome::failed, "cannot fork"};
    if (pid == 0) {
        GTEST_FLAG_SET(filter, name);
        GTEST_FLAG_SET(shuffle, false);
        GTEST_FLAG_SET(repeat, 1);
        testing::TestEventListeners &l = testing::UnitTest::GetInstance()->listeners();
        delete l.Release(l.default_xml_generator());
        l.Append(new OneTestPrinter(l.Release(l.default_result_printer()), wr));
        int rc = RUN_ALL_TESTS();
        fflush(stdout);
        exit(rc); // the exit handlers run as at the end of any test process (leak checks too)
    }
    char outcome = 0;
    ssize_t n;
    do
        n = read(rd, &outcome, 1);
    while (n < 0 && errno == EINTR);
    close(rd);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status))
        return {Outcome::failed, std::string("the process died of signal ") +
                                     std::to_string(WTERMSIG(status)) + " (" +
                                     strsignal(WTERMSIG(status)) + ")"};
    int code = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (n != 1)
        return {Outcome::failed, "the process ended (status " + std::to_string(code) +
                                     ") before the test finished"};
    if (outcome == 'F')
        return {Outcome::failed, ""};
    if (code != 0)
        return {Outcome::failed, "the test finished, but its process ended with status " +
                                     std::to_string(code)};
    return {outcome == 'S' ? Outcome::skipped : Outcome::passed, ""};
}

int run_each_in_own_process(const Plan &plan)
{
    const std::string filter = GTEST_FLAG_GET(filter);
    if (filter != "*")
        printf("Note: Google Test filter = %s\n", filter.c_str());
    if (GTEST_FLAG_GET(shuffle))
        printf("Note: Randomizing tests' orders with a seed of %u .\n", plan.seed);
    int repeat = GTEST_FLAG_GET(repeat);
    int total = 0, skipped = 0;
    std::vector<std::string> failed;
    auto start = std::chrono::steady_clock::now();
    for (int iter = 0; repeat < 0 || iter < repeat; iter++) {
        if (repeat != 1)
            printf("\nRepetition %d of %d ...\n\n", iter + 1, repeat);
        printf("[==========] Running %zu tests, each in a process of its own.\n", plan.tests.size());
        for (const std::string &name : plan.tests) {
            Result r = run_in_own_process(name);
            total++;
            if (r.outcome == Outcome::skipped)
                skipped++;
            if (r.outcome != Outcome::failed)
                continue;
            if (!r.why.empty())
                printf("[  FAILED  ] %s: %s\n", name.c_str(), r.why.c_str());
            failed.push_back(r.why.empty() ? name : name + ": " + r.why);
            if (GTEST_FLAG_GET(fail_fast))
                break;
        }
        if (!failed.empty() && GTEST_FLAG_GET(fail_fast))
            break;
    }
    long ms = (long)std::chrono::duration_cast<std::chrono::milliseconds>(
                  std::chrono::steady_clock::now() - start)
                  .count();
    printf("[==========] %d tests ran. (%ld ms total)\n", total, ms);
    printf("[  PASSED  ] %d tests.\n", total - skipped - (int)failed.size());
    if (skipped)
        printf("[  SKIPPED ] %d tests.\n", skipped);
    if (!failed.empty()) {
        printf("[  FAILED  ] %zu tests, listed below:\n", failed.size());
        for (const std::string &f : failed)
            printf("[  FAILED  ] %s\n", f.c_str());
        printf("\n%zu FAILED TESTS\n", failed.size());
    }
    fflush(stdout);
    return failed.empty() ? 0 : 1;
}

bool one_process()
{
    const char *env = getenv("KX_TEST_ONE_PROCESS");
    return (env && *env && strcmp(env, "0")) || GTEST_FLAG_GET(list_tests) ||
           !GTEST_FLAG_GET(internal_run_death_test).empty();
}

} // namespace

int main(int argc, char **argv)
{
    testing::InitGoogleTest(&argc, argv);
    testing::UnitTest::GetInstance()->listeners().Append(new FreshGlobals);
    if (one_process())
        return RUN_ALL_TESTS();
    Plan plan = plan_tests();
    if (!plan.ok || (plan.tests.size() <= 1 && GTEST_FLAG_GET(repeat) == 1))
        return RUN_ALL_TESTS();
    return run_each_in_own_process(plan);
}
