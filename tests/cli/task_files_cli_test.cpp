// Data files on the command line that are broken, refused, read-only or misplaced: one
// broken task never stops the others, a refused run changes nothing, a file the user may
// only read is read without writing, and settings get their folder.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "core/data_files.h"
#include "core/database.h"
#include "core/run_journal.h"
#include "core/run_lock.h"
#include "tests/cli/cli_runner.h"
#include "tests/cli/portable_profile.h"
#include "tests/support/file_state.h"
#include "tests/support/member_files.h"
#include "tests/support/mini_site.h"
#include "tests/support/temp_dir.h"
#include "tests/support/unprivileged.h"

namespace qv {
namespace {

namespace fs = std::filesystem;
using test::Mode;
using test::Rows;
using test::SideFiles;

std::string LastLine(const std::string& text) {
    std::string last, line;
    std::istringstream lines(text);
    while (std::getline(lines, line)) last = line;
    return last;
}

using TaskFilesCli = test::PortableProfileCli;

TEST_F(TaskFilesCli, ABrokenTaskAmongSavedTasksIsNamedAndLeftOutAndTheOthersRun) {
    test::MiniSite site(3);
    for (const char* name : {"甲", "空", "乱", "表", "锁", "乙"}) ASSERT_EQ(Cli({"add-task", name, site.SearchUrl(name)}), 0);
    test::WriteFileBytes(File("空"), "");
    std::string noise(8192, '\0');
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 7919 + 13) % 251);
    test::WriteFileBytes(File("乱"), noise);
    fs::remove(File("表"));
    ASSERT_TRUE(CreateDatabaseFile(File("表"), false));
    ExecuteOnDatabaseFile(File("表"), "CREATE TABLE Notes (x TEXT)");
    const std::string table_bytes = test::ReadFileBytes(File("表"));
    DataFileRunLock other = DataFileRunLock::TryAcquire(File("锁"));  // another program's run
    const std::string locked_bytes = test::ReadFileBytes(File("锁"));

    for (std::vector<std::string> run : {std::vector<std::string>{"crawl", "--all-tasks"},
                                         std::vector<std::string>{"crawl", "--all-tasks", "--new-only"},
                                         std::vector<std::string>{"crawl", "--all-tasks", "--resume"},
                                         std::vector<std::string>{"crawl", "--all-tasks", "--refresh"}}) {
        EXPECT_EQ(Cli(run), 1) << run.back();
        EXPECT_EQ(Rows(File("甲")), 3) << run.back() << err;
        EXPECT_EQ(Rows(File("乙")), 3) << run.back();
        EXPECT_NE(err.find("任务“空”没有运行，数据文件 " + File("空") + "：文件是空的（0 字节），不是数据文件"),
                  std::string::npos) << err;
        EXPECT_NE(err.find("任务“乱”没有运行，数据文件 " + File("乱") + "：不是数据文件（"), std::string::npos) << err;
        EXPECT_NE(err.find("任务“表”没有运行，数据文件 " + File("表") + "：文件里没有 DataList 表"), std::string::npos);
        EXPECT_NE(err.find("任务“锁”没有运行，数据文件 " + File("锁") + "：另一个程序正在采集这个任务"), std::string::npos);
        EXPECT_EQ(LastLine(err), "crawl: 4 个任务没有运行：空、乱、表、锁");

        EXPECT_EQ(test::ReadFileBytes(File("空")), "");
        EXPECT_EQ(test::ReadFileBytes(File("乱")), noise);
        EXPECT_EQ(test::ReadFileBytes(File("表")), table_bytes);
        EXPECT_EQ(test::ReadFileBytes(File("锁")), locked_bytes);
        for (const char* name : {"空", "乱", "表", "锁"}) EXPECT_EQ(SideFiles(File(name)), "") << name;
    }
    // Asked for by name, the same.
    EXPECT_EQ(Cli({"crawl", "--task", "空", "--task", "甲"}), 1);
    EXPECT_EQ(LastLine(err), "crawl: 1 个任务没有运行：空");
}

TEST_F(TaskFilesCli, ARefusedOrFailedRunLeavesTheFileByteForByte) {
    test::MiniSite site(3);
    const std::string out_dir = dir.file("out");
    fs::create_directories(out_dir);
    // A file of an older version, in rollback-journal mode, with records and no saved run.
    const std::string old = out_dir + "/旧.db";
    test::MakeDataFile(old, {test::Member("甲公司", "m1"), test::Member("乙公司", "m2")});
    Connection(old, DatabaseKind::Project).Query("PRAGMA journal_mode=DELETE");
    const std::string old_bytes = test::ReadFileBytes(old);
    EXPECT_EQ(Cli({"crawl", "--resume", "--out", out_dir, "旧=" + site.SearchUrl("q")}), 1);
    EXPECT_NE(out.find("旧：这个任务没有可以继续的抓取，数据文件没有改变"), std::string::npos) << out;
    EXPECT_EQ(test::ReadFileBytes(old), old_bytes);
    EXPECT_EQ(SideFiles(old), "");

    // Nothing to retry: the same.
    EXPECT_EQ(Cli({"crawl", "--retry-failed", "--out", out_dir, "旧=" + site.SearchUrl("q")}), 0) << err;
    EXPECT_EQ(test::ReadFileBytes(old), old_bytes);

    // A 0-byte file named on the command line fails and is not initialised.
    test::WriteFileBytes(out_dir + "/零.db", "");
    EXPECT_EQ(Cli({"crawl", "--out", out_dir, "零=" + site.SearchUrl("q")}), 1);
    EXPECT_EQ(test::ReadFileBytes(out_dir + "/零.db"), "");
    EXPECT_EQ(SideFiles(out_dir + "/零.db"), "");
    EXPECT_EQ(site.contacts(), 0) << "nothing was collected";
}

TEST_F(TaskFilesCli, AnOutFolderThatIsAFileIsSaidInWords) {
    const std::string plain = dir.file("plain");
    test::WriteFileBytes(plain, "mine");
    EXPECT_EQ(Cli({"crawl", "--out", plain, "甲=http://127.0.0.1:9/s"}), 1);
    EXPECT_EQ(err, "crawl: --out " + plain + " 不是文件夹（那里是一个文件），无法在其中保存数据文件\n");
    EXPECT_EQ(test::ReadFileBytes(plain), "mine");
    EXPECT_EQ(Cli({"crawl", "--out", plain + "/sub", "甲=http://127.0.0.1:9/s"}), 1);
    EXPECT_EQ(err.rfind("crawl: 无法建立 --out 文件夹 " + plain + "/sub：路径中有一段不是文件夹", 0), 0u) << err;
}

TEST_F(TaskFilesCli, DataFilesTheUserMayOnlyReadAreReadWithoutWritingAnything) {
    fs::permissions(dir.path(), fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
    const std::string folder = dir.file("shared");
    fs::create_directory(folder);
    const std::string file = folder + "/t.db";
    test::MakeDataFile(file, {test::Member("甲公司", "m1"), test::Member("乙公司", "m2")});
    {
        Connection db(file, DatabaseKind::DataFile);
        BeginRun(db, "http://m/search", RunMode::Fresh);
        RunStep failed;
        failed.failure = FailedPage{};
        failed.failure->url = "http://m/c3";
        failed.failure->cause = "timeout";
        failed.failure->kind = kFailedContactPage;
        CommitRunStep(db, failed);
    }
    auto read_all = [&] {
        std::string o, e, seen;
        auto lines = [&] { return std::to_string(std::count(o.begin(), o.end(), '\n')); };
        const int dump = test::RunCli({"dump", file}, o, e);
        seen += std::to_string(dump) + ":" + lines() + e;
        const int failures = test::RunCli({"failures", file}, o, e);
        seen += " " + std::to_string(failures) + ":" + o + e;
        const int find = test::RunCli({"find", "乙公司", file}, o, e);
        seen += std::to_string(find) + ":" + lines() + e;
        return seen + SideFiles(file);
    };
    const std::string expected = "0:2 0:http://m/c3\ttimeout\n0:1";
    ::chmod(file.c_str(), 0644);     // shared for reading
    ::chmod(folder.c_str(), 0555);  // in a read-only folder
    QV_RUN_UNPRIVILEGED(in_readonly_folder, read_all);
    EXPECT_EQ(in_readonly_folder, expected);
    ::chmod(folder.c_str(), 0777);
    ::chmod(file.c_str(), 0444);  // a read-only file in a folder open to all
    QV_RUN_UNPRIVILEGED(readonly_file, read_all);
    EXPECT_EQ(readonly_file, expected);
    EXPECT_EQ(SideFiles(file), "");
}

TEST_F(TaskFilesCli, SettingMakesTheMissingFolderOrSaysWhyAndKeepsTheFileTheOwners) {
    const std::string config = dir.file("home/.config/quorvane/config.ini");
    ASSERT_EQ(Cli({"setting", "--file", config, "Options", "Proxies", "http://u:S3cretPw@127.0.0.1:9"}), 0) << err;
    EXPECT_EQ(Mode(dir.file("home/.config/quorvane")), 0700u);
    EXPECT_EQ(Mode(config), 0600u);
    ::chmod(config.c_str(), 0644);
    ASSERT_EQ(Cli({"setting", "--file", config, "Options", "RequestInterval", "200"}), 0) << err;
    EXPECT_EQ(Mode(config), 0600u) << "an older file open to everyone is closed";
    ASSERT_EQ(Cli({"setting", "--file", config, "Options", "Proxies"}), 0);
    EXPECT_EQ(out, "http://u:S3cretPw@127.0.0.1:9\n");

    test::WriteFileBytes(dir.file("plain"), "");
    EXPECT_EQ(Cli({"setting", "--file", dir.file("plain/config.ini"), "Options", "X", "1"}), 1);
    EXPECT_EQ(err, "无法写入设置文件 " + dir.file("plain/config.ini") + "：" + dir.file("plain") + " 不是文件夹\n");
}

}  // namespace
}  // namespace qv
