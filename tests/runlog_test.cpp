#include "runlog.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

using namespace tavrolin;

TEST(FormatLine, Placeholders) {
    EXPECT_EQ(format_line("", {}), "");
    EXPECT_EQ(format_line("  HTTP %s", {"200 OK"}), "  HTTP 200 OK");
    EXPECT_EQ(format_line("  служба отказала: %d %s", {std::int64_t{-9223372036854775807LL - 1}, "x"}),
              "  служба отказала: -9223372036854775808 x");
    EXPECT_EQ(format_line("%v!", {"boom"}), "boom!");
    // Values are never read for placeholders.
    EXPECT_EQ(format_line("  ответ: %s", {"%d %s %v %%"}), "  ответ: %d %s %v %%");
    EXPECT_EQ(format_line("— %s (%s)", {"a", "/b"}), "— a (/b)");
}

namespace {

// Each case runs in a fresh directory of its own, the log's home.
class RunLogDir : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/tavrolin-runlog-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        dir_ = pattern;
        ASSERT_EQ(::getcwd(previous_, sizeof previous_), previous_);
        ASSERT_EQ(::chdir(dir_.c_str()), 0);
    }
    void TearDown() override {
        ASSERT_EQ(::chdir(previous_), 0);
        std::filesystem::remove_all(dir_);
    }

    static std::string read(const char* name) {
        std::ifstream in(name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }
    static void write(const char* name, const std::string& text) {
        std::ofstream(name, std::ios::binary) << text;
    }

    std::string dir_;
    char previous_[4096] = {};
};

}  // namespace

TEST_F(RunLogDir, KeepingOldLeavesAnExistingLogAsItWas) {
    const std::string old = "Проба связи с ККМ — 2024-01-01 00:00:00\nполный отчёт\n\n";
    write(log_file_name, old);
    ::chmod(log_file_name, 0640);
    struct stat before {};
    ASSERT_EQ(::stat(log_file_name, &before), 0);

    LogOpenOutcome opened = open_run_log_keeping_old();
    ASSERT_TRUE(opened.ok) << opened.error;
    EXPECT_FALSE(opened.log.file.is_open());
    Say say(opened.log);
    say("Нужны -login и -password. Без них спросить нечего.");
    close_run_log(opened.log);

    EXPECT_EQ(read(log_file_name), old);
    struct stat after {};
    ASSERT_EQ(::stat(log_file_name, &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_mode & 0777, 0640u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
}

TEST_F(RunLogDir, KeepingOldStillKeepsAnEmptyLogUntouched) {
    write(log_file_name, "");
    LogOpenOutcome opened = open_run_log_keeping_old();
    ASSERT_TRUE(opened.ok) << opened.error;
    Say(opened.log)("строка");
    EXPECT_EQ(read(log_file_name), "");
}

TEST_F(RunLogDir, KeepingOldWritesANewLog) {
    LogOpenOutcome opened = open_run_log_keeping_old();
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_TRUE(opened.log.file.is_open());
    Say say(opened.log);
    say("первая");
    say("");
    close_run_log(opened.log);
    EXPECT_EQ(read(log_file_name), "первая\n\n");
}

TEST_F(RunLogDir, KeepingOldFollowsALinkToNothing) {
    ASSERT_EQ(::symlink("target.log", log_file_name), 0);
    LogOpenOutcome opened = open_run_log_keeping_old();
    ASSERT_TRUE(opened.ok) << opened.error;
    ASSERT_TRUE(opened.log.file.is_open());
    Say(opened.log)("в новый файл");
    close_run_log(opened.log);
    EXPECT_EQ(read("target.log"), "в новый файл\n");
}

TEST_F(RunLogDir, BothOpeningsFailAlikeForADirectoryInTheWay) {
    ASSERT_EQ(::mkdir(log_file_name, 0755), 0);
    for (auto open : {&open_run_log, &open_run_log_keeping_old}) {
        LogOpenOutcome opened = open();
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, "open tavrolin.log: is a directory");
    }
}

TEST_F(RunLogDir, BothOpeningsRefuseAReadOnlyLogAndLeaveIt) {
    if (::geteuid() == 0) GTEST_SKIP() << "root may write any file";
    write(log_file_name, "keep\n");
    ::chmod(log_file_name, 0444);
    for (auto open : {&open_run_log, &open_run_log_keeping_old}) {
        LogOpenOutcome opened = open();
        EXPECT_FALSE(opened.ok);
        EXPECT_EQ(opened.error, "open tavrolin.log: permission denied");
    }
    EXPECT_EQ(read(log_file_name), "keep\n");
}

TEST_F(RunLogDir, OpeningForARunEmptiesTheOldLog) {
    write(log_file_name, std::string(1000, 'x'));
    LogOpenOutcome opened = open_run_log();
    ASSERT_TRUE(opened.ok) << opened.error;
    Say(opened.log)("новый");
    close_run_log(opened.log);
    EXPECT_EQ(read(log_file_name), "новый\n");
}
