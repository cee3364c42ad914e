#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "core/gbk.h"
#include "core/ini_file.h"
#include "tests/support/temp_dir.h"

namespace qv {
namespace {

using test::ReadFileBytes;
using test::TempDir;
using test::WriteFileBytes;

std::string WriteError(const std::function<void()>& write) {
    try {
        write();
    } catch (const std::runtime_error& e) {
        return e.what();
    }
    return "no error";
}

class IniFile : public ::testing::Test {
protected:
    TempDir dir;
    std::string ini = dir.file("config.ini");
};

TEST_F(IniFile, BooleanValuesParseAsIntegersOrGiveTheDefault) {
    struct Case {
        const char* stored;
        int expected;  // 1 true, 0 false, -1 the caller's default
    };
    const Case cases[] = {
        // decimal, sign and leading blanks (blanks around a value are trimmed anyway)
        {"1", 1}, {"0", 0}, {" -3", 1}, {"+0", 0}, {"-0", 0}, {"007", 1}, {"000", 0},
        {"99999999999999999999", 1},  // only zero or non-zero matters, not the range
        // hex after "$", "x" or "0x", either case
        {"0x1", 1}, {"0X0", 0}, {"$0", 0}, {"$fF", 1}, {"x1", 1}, {"X0", 0}, {"-0x1", 1},
        // does not parse
        {"", -1}, {"yes", -1}, {"true", -1}, {"1abc", -1}, {"0x", -1}, {"$", -1}, {"-", -1},
        {"1.0", -1}, {"0xG", -1}, {"- 1", -1}, {"1 2", -1}, {"\xA3\xB1", -1} /* fullwidth 1 */,
    };
    std::string file = "[Options]\n";
    for (size_t i = 0; i < std::size(cases); ++i)
        file += "k" + std::to_string(i) + "=" + cases[i].stored + "\n";
    WriteFileBytes(ini, file);
    for (size_t i = 0; i < std::size(cases); ++i) {
        std::string key = "k" + std::to_string(i);
        SCOPED_TRACE(std::string("stored '") + cases[i].stored + "'");
        bool when_true = TIniFileEx::ReadBool(ini, "Options", key, true);
        bool when_false = TIniFileEx::ReadBool(ini, "Options", key, false);
        if (cases[i].expected < 0) {
            EXPECT_TRUE(when_true);
            EXPECT_FALSE(when_false);
        } else {
            EXPECT_EQ(when_true, cases[i].expected == 1);
            EXPECT_EQ(when_false, cases[i].expected == 1);
        }
    }
}

TEST_F(IniFile, MissingFileSectionOrKeyGivesDefaults) {
    using namespace settings;
    EXPECT_TRUE(ReadSetting(ini, kShowToolbar));
    EXPECT_TRUE(ReadSetting(ini, kShowStatusbar));
    EXPECT_FALSE(ReadSetting(ini, kCollectCompanyDetail));
    EXPECT_EQ(TIniFileEx::ReadString(ini, kSearchHistorySection, "1", "none"), "none");
    WriteFileBytes(ini, "[Searchs]\n1=\n2=abc\n");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "1", "none"), "");  // present, empty
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "3", "none"), "none");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Other", "2", "none"), "none");
    EXPECT_FALSE(std::filesystem::exists(dir.file("config.ini.lock")));  // reads lock nothing
}

TEST_F(IniFile, NamesIgnoreAsciiCaseAndBlanksAreTrimmed) {
    WriteFileBytes(ini, "  [ mainwindow ]  \n  SHOWTOOLBAR  =  0  \n"
                        "[OPTIONS]\nCollectCompanyDetail=0\n");
    EXPECT_FALSE(TIniFileEx::ReadBool(ini, "MainWindow", "ShowToolbar", true));
    TIniFileEx::WriteBool(ini, "options", "collectcompanydetail", true);
    EXPECT_EQ(ReadFileBytes(ini), "  [ mainwindow ]  \n  SHOWTOOLBAR  =  0  \n"
                                  "[OPTIONS]\nCollectCompanyDetail=1\n");
}

TEST_F(IniFile, GbkNamesAreComparedByCharacterNotByByte) {
    // 乚 is 81 5D: its trail byte is ']'. 丄 (81 41) and 乤 (81 61) differ only in a trail
    // byte that looks like 'A' / 'a', so ASCII case folding must not join them.
    WriteFileBytes(ini, "[\x81\x5D]\n\x81\x41=upper\n");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "乚", "丄", "-"), "upper");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "乚", "乤", "-"), "-");
}

TEST_F(IniFile, FirstWriteCreatesFileAndChineseIsStoredAsGbk) {
    const std::string text = "浙江 杭州（电话）";
    TIniFileEx::WriteString(ini, "Searchs", "1", text);
    TIniFileEx::WriteBool(ini, "MainWindow", "ShowToolbar", false);
    EXPECT_EQ(ReadFileBytes(ini),
              "[Searchs]\n1=" + Utf8ToGbk(text) + "\n[MainWindow]\nShowToolbar=0\n");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "1", ""), text);
    // Only the file and its lock file remain: no temporary file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 2);
}

TEST_F(IniFile, RewriteKeepsEveryOtherLineAndItsEnding) {
    using namespace std::string_literals;
    const std::string junk = "garbage \x00\xFF\xFE no equals\n[broken\n; comment=1\n"s;
    WriteFileBytes(ini, junk +
                            "[Options]\r\nA=1\r\n\r\n[Searchs]\r\n1=x");
    TIniFileEx::WriteString(ini, "Options", "B", "2");   // after the last key of the section
    TIniFileEx::WriteString(ini, "Searchs", "1", "y");   // in place
    TIniFileEx::WriteString(ini, "MainWindow", "C", "3");  // new section at the end
    EXPECT_EQ(ReadFileBytes(ini), junk +
                                      "[Options]\r\nA=1\r\nB=2\r\n\r\n[Searchs]\r\n1=y\n"
                                      "[MainWindow]\r\nC=3\r\n");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Options", "A", ""), "1");
}

TEST_F(IniFile, LineBreakInValueCannotAddLines) {
    TIniFileEx::WriteString(ini, "Searchs", "1", "a\r\n[Options]\nCollectCompanyDetail=1");
    EXPECT_FALSE(ReadSetting(ini, settings::kCollectCompanyDetail));
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "1", ""),
              "a  [Options] CollectCompanyDetail=1");
}

TEST_F(IniFile, NumberSettingsOutsideTheirRangeOrNotWholeReadAsTheDefault) {
    const IntSetting& n = settings::kConnectionsPerTask;
    EXPECT_EQ(ReadSetting(ini, n), 1);
    for (const char* text : {"8", "3"}) {
        TIniFileEx::WriteString(ini, "Options", "ConnectionsPerTask", text);
        EXPECT_EQ(ReadSetting(ini, n), std::stoi(text));
    }
    for (const char* text : {"0", "9", "-2", "4x", "", "99999999999999999999"}) {
        TIniFileEx::WriteString(ini, "Options", "ConnectionsPerTask", text);
        EXPECT_EQ(ReadSetting(ini, n), 1) << text;
    }
    WriteSetting(ini, n, 6);
    EXPECT_EQ(ReadSetting(ini, n), 6);
}

TEST_F(IniFile, FileWithUtf8ByteOrderMarkStaysUtf8) {
    WriteFileBytes(ini, "\xEF\xBB\xBF[Searchs]\n1=中文\n");
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "1", ""), "中文");
    TIniFileEx::WriteString(ini, "Searchs", "2", "杭州");
    EXPECT_EQ(ReadFileBytes(ini), "\xEF\xBB\xBF[Searchs]\n1=中文\n2=杭州\n");
}

TEST_F(IniFile, WriteThroughSymbolicLinkChangesTheTarget) {
    std::filesystem::create_symlink("real.ini", ini);
    TIniFileEx::WriteBool(ini, "Options", "CollectCompanyDetail", true);
    EXPECT_TRUE(std::filesystem::is_symlink(ini));
    EXPECT_EQ(ReadFileBytes(dir.file("real.ini")), "[Options]\nCollectCompanyDetail=1\n");
}

TEST_F(IniFile, UnreadableFileReadsDefaultsAndIsNotReplaced) {
    std::filesystem::create_directory(ini);  // unreadable even for root
    EXPECT_TRUE(TIniFileEx::ReadBool(ini, "MainWindow", "ShowToolbar", true));
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Searchs", "1", "d"), "d");
    EXPECT_EQ(WriteError([&] { TIniFileEx::WriteString(ini, "Searchs", "1", "x"); }),
              "无法写入设置文件 " + ini + "：不是普通文件");
    EXPECT_TRUE(std::filesystem::is_directory(ini));
}

TEST_F(IniFile, FifoOrDeviceReadsDefaultsAtOnceAndIsNotWritten) {
    // Opening a FIFO that has no writer used to wait for ever.
    ASSERT_EQ(::mkfifo(ini.c_str(), 0644), 0);
    EXPECT_TRUE(TIniFileEx::ReadBool(ini, "MainWindow", "ShowToolbar", true));
    EXPECT_EQ(TIniFileEx::ReadString(ini, "Options", "SearchHost", "d"), "d");
    EXPECT_EQ(WriteError([&] { TIniFileEx::WriteBool(ini, "Options", "X", true); }),
              "无法写入设置文件 " + ini + "：不是普通文件");
    EXPECT_TRUE(std::filesystem::is_fifo(ini));
    EXPECT_EQ(TIniFileEx::ReadString("/dev/zero", "A", "b", "d"), "d");
}

TEST_F(IniFile, WriteWhereNoFileCanBeMadeRaisesWithThePath) {
    WriteFileBytes(dir.file("plain"), "");
    EXPECT_EQ(WriteError([&] { TIniFileEx::WriteBool(dir.file("missing/config.ini"), "Options", "X", true); }),
              "无法写入设置文件 " + dir.file("missing/config.ini") + "：文件夹不存在（No such file or directory）");
    EXPECT_EQ(WriteError([&] { TIniFileEx::WriteBool(dir.file("plain/config.ini"), "Options", "X", true); }),
              "无法写入设置文件 " + dir.file("plain/config.ini") + "：路径中有一段不是文件夹（Not a directory）");
}

TEST_F(IniFile, WriteInReadOnlyDirectoryRaisesWithThePath) {
    std::filesystem::path ro = dir.path() / "ro";
    std::filesystem::create_directory(ro);
    std::string file = (ro / "config.ini").string();
    WriteFileBytes(file, "[Options]\nX=0\n");
    ::chmod(dir.path().c_str(), 0755);
    ::chmod(ro.c_str(), 0555);
    // Root writes anywhere, so the attempt runs in a child process without privileges.
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        if (::geteuid() == 0 && (::setgid(65534) != 0 || ::setuid(65534) != 0)) ::_exit(2);
        std::string error = WriteError([&] { TIniFileEx::WriteBool(file, "Options", "X", true); });
        ::_exit(error == "无法写入设置文件 " + file + "：没有权限（Permission denied）" ? 0 : 1);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
    EXPECT_EQ(ReadFileBytes(file), "[Options]\nX=0\n");
}

TEST_F(IniFile, EveryWriteLeavesTheFileReadableByItsOwnerOnly) {
    auto mode = [](const std::string& path) {
        struct stat st {};
        ::stat(path.c_str(), &st);
        return st.st_mode & 07777;
    };
    // A new file, with or without a secret in it.
    TIniFileEx::WriteBool(ini, "Options", "CollectCompanyDetail", true);
    EXPECT_EQ(mode(ini), 0600u);
    // An older file open to everyone, written by the command line's setting.
    ::chmod(ini.c_str(), 0644);
    TIniFileEx::WriteString(ini, "Options", "Proxies", "http://u:S3cretPw@127.0.0.1:9");
    EXPECT_EQ(mode(ini), 0600u);
    WriteSetting(ini, settings::kProxies, "http://u:S3cretPw@127.0.0.1:9");
    EXPECT_EQ(mode(ini), 0600u);
    EXPECT_EQ(mode(ini + ".lock"), 0600u);
}

TEST_F(IniFile, ConcurrentWritersLoseNothingAndReadersSeeWholeFiles) {
    constexpr int kWriters = 4, kWrites = 60;
    TIniFileEx::WriteString(ini, "Fixed", "sentinel", "here");
    // A second process writes its own keys at the same time; it starts before any thread of
    // ours exists, so it inherits no lock held by one (the lock file keeps it out).
    pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        for (int i = 0; i < kWrites; ++i) TIniFileEx::WriteString(ini, "P", std::to_string(i), "p");
        ::_exit(0);
    }
    std::atomic<bool> done{false};
    std::atomic<int> bad_reads{0};
    std::vector<std::thread> readers;
    for (int r = 0; r < 2; ++r)
        readers.emplace_back([&] {
            std::vector<int> last(kWriters, -1);
            while (!done) {
                if (TIniFileEx::ReadString(ini, "Fixed", "sentinel", "") != "here") ++bad_reads;
                for (int w = 0; w < kWriters; ++w) {
                    // Values only grow: a reader never goes back to an older file.
                    int v = std::stoi(TIniFileEx::ReadString(ini, "W", std::to_string(w), "-1"));
                    if (v < last[w]) ++bad_reads;
                    last[w] = v;
                }
            }
        });
    std::vector<std::thread> writers;
    for (int w = 0; w < kWriters; ++w)
        writers.emplace_back([&, w] {
            for (int i = 0; i < kWrites; ++i) {
                TIniFileEx::WriteString(ini, "W", std::to_string(w), std::to_string(i));
                TIniFileEx::WriteBool(ini, "B", std::to_string(w) + "_" + std::to_string(i), true);
            }
        });
    for (auto& t : writers) t.join();
    int status = 0;
    ::waitpid(pid, &status, 0);
    done = true;
    for (auto& t : readers) t.join();
    EXPECT_EQ(bad_reads, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    for (int w = 0; w < kWriters; ++w) {
        EXPECT_EQ(TIniFileEx::ReadString(ini, "W", std::to_string(w), ""),
                  std::to_string(kWrites - 1));
        for (int i = 0; i < kWrites; ++i) {
            std::string key = std::to_string(w) + "_" + std::to_string(i);
            EXPECT_TRUE(TIniFileEx::ReadBool(ini, "B", key, false)) << key;
        }
    }
    for (int i = 0; i < kWrites; ++i)
        EXPECT_EQ(TIniFileEx::ReadString(ini, "P", std::to_string(i), ""), "p");
}

}  // namespace
}  // namespace qv
