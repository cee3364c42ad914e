#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTableWidget>

#include <sys/stat.h>

#include <algorithm>

#include "core/app_info.h"
#include "core/ini_file.h"
#include "tests/support/proxy_servers.h"
#include "tests/ui/gui_fixture.h"
#include "ui/main_window.h"
#include "tasks/task_pages.h"
#include "ui/options_dialog.h"

namespace qv::test {
namespace {

class ProxyOptionsTest : public MainWindowFixture {
protected:
    // Opens the options dialog, runs `act` on it, and leaves it with `ok` or Cancel.
    void InDialog(const std::function<void(ui::TOptionsFrm*)>& act, bool ok) {
        WhenShown<ui::TOptionsFrm>([&](ui::TOptionsFrm* d) {
            act(d);
            if (ok) d->findChild<QPushButton*>(QStringLiteral("OkBTN"))->click();
            if (d->isVisible()) d->reject();
        });
        window->action("actOptions")->trigger();
    }
    static QPlainTextEdit* Box(ui::TOptionsFrm* d) { return d->findChild<QPlainTextEdit*>(QStringLiteral("ProxiesMEM")); }
};

TEST_F(ProxyOptionsTest, AMalformedEntryIsRefusedByItsLineAndNothingIsWritten) {
    bool still_open = false;
    InDialog(
        [&](ui::TOptionsFrm* d) {
            Box(d)->setPlainText(QStringLiteral("http://a:1\n\nhttp://buyer:hunter2@b\n"));
            d->findChild<QPushButton*>(QStringLiteral("OkBTN"))->click();
            still_open = d->isVisible();
        },
        false);
    EXPECT_TRUE(still_open) << "the dialog stays for the mend";
    EXPECT_EQ(messages.Last(), "代理服务器第 3 行有误：缺少端口，或端口不是 1 到 65535 之间的数字");
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "Proxies", "none"), "none");
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "CollectCompanyDetail", "none"), "none")
        << "nothing of the dialog is written";
}

TEST_F(ProxyOptionsTest, ProxiesAreKeptOnOneLineAndTheFileIsTheOwnersWithOrWithoutAPassword) {
    InDialog([](ui::TOptionsFrm* d) { Box(d)->setPlainText(QStringLiteral("http://10.0.0.1:3128\n")); }, true);
    struct stat st {};
    ASSERT_EQ(stat(AppInfo->SettingsFile.c_str(), &st), 0);
    const mode_t without_password = st.st_mode & 0777;

    InDialog(
        [](ui::TOptionsFrm* d) {
            Box(d)->setPlainText(QStringLiteral("# 办公室\nsocks5://buyer:hunter2@127.0.0.1:1080\n  http://10.0.0.1:3128 \n"));
        },
        true);
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "Proxies", ""),
              "socks5://buyer:hunter2@127.0.0.1:1080 http://10.0.0.1:3128");
    ASSERT_EQ(stat(AppInfo->SettingsFile.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "a file holding a proxy password is its owner's alone";
    EXPECT_EQ(without_password, 0600u) << "and so is one without";

    QString shown;
    InDialog([&](ui::TOptionsFrm* d) { shown = Box(d)->toPlainText(); }, false);
    EXPECT_EQ(shown, QStringLiteral("# 办公室\nsocks5://buyer:***@127.0.0.1:1080\n  http://10.0.0.1:3128"));
}

// The box keeps what the user wrote around the entries: comment lines, and a note after an
// entry; a password never shows, and OK on the masked line keeps the saved one.
TEST_F(ProxyOptionsTest, CommentsAreKeptAndAPasswordShowsMaskedButIsKept) {
    InDialog(
        [](ui::TOptionsFrm* d) {
            Box(d)->setPlainText(QStringLiteral("# 办公室的两条线路\nsocks5://buyer:p%40ss#1@127.0.0.1:1080 # 电信\n"
                                                "http://10.0.0.1:3128\t# 联通 100%\n\n"));
        },
        true);
    EXPECT_EQ(messages.shown.size(), 0u) << "a note after an entry is no fault";
    const std::string saved = "socks5://buyer:p%40ss#1@127.0.0.1:1080 http://10.0.0.1:3128";
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "Proxies", ""), saved);
    const std::string lines = TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "ProxyLines", "");
    EXPECT_NE(lines.find("# 电信"), std::string::npos) << lines;
    EXPECT_EQ(lines.find("p%40ss"), std::string::npos) << "the kept lines hold no password";

    const QString masked = QStringLiteral("# 办公室的两条线路\nsocks5://buyer:***@127.0.0.1:1080 # 电信\n"
                                          "http://10.0.0.1:3128\t# 联通 100%");
    QString shown;
    InDialog([&](ui::TOptionsFrm* d) { shown = Box(d)->toPlainText(); }, true);
    EXPECT_EQ(shown, masked);
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "Proxies", ""), saved)
        << "OK on the masked box keeps the password";

    // A new entry beside the masked ones leaves their passwords as they were.
    InDialog(
        [&](ui::TOptionsFrm* d) {
            Box(d)->setPlainText(masked + QStringLiteral("\nhttp://new:secret@127.0.0.1:3129"));
        },
        true);
    EXPECT_EQ(TIniFileEx::ReadString(AppInfo->SettingsFile, "Options", "Proxies", ""),
              saved + " http://new:secret@127.0.0.1:3129");

    // A list changed elsewhere (quorvane-cli setting) is shown as it now is.
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", "http://10.0.0.9:8080 socks5://u:pw@h:1");
    InDialog([&](ui::TOptionsFrm* d) { shown = Box(d)->toPlainText(); }, false);
    EXPECT_EQ(shown, QStringLiteral("http://10.0.0.9:8080\nsocks5://u:***@h:1"));
}

TEST_F(ProxyOptionsTest, TheDialogGrowsAndItsPartsWithIt) {
    QSize box_before, box_after, results_before, results_after;
    bool fixed = true;
    InDialog(
        [&](ui::TOptionsFrm* d) {
            fixed = d->minimumSize() == d->maximumSize();
            d->findChild<QTabWidget*>()->setCurrentIndex(1);
            ProcessFor(std::chrono::milliseconds(20));
            auto* results = d->findChild<QTableWidget*>(QStringLiteral("ProxyResultsSG"));
            box_before = Box(d)->size();
            results_before = results->size();
            d->resize(d->width() + 300, d->height() + 300);
            ProcessFor(std::chrono::milliseconds(20));
            box_after = Box(d)->size();
            results_after = results->size();
        },
        false);
    EXPECT_FALSE(fixed);
    EXPECT_GT(box_after.width(), box_before.width() + 250);
    EXPECT_GT(box_after.height() + results_after.height(), box_before.height() + results_before.height() + 250);
    EXPECT_GT(results_after.height(), results_before.height() + 100) << "more result rows show";
}

// 测试代理 reads the marketplace's search page through each proxy off the window's thread
// and shows the time taken or the cause; a password shows as ***.
TEST_F(ProxyOptionsTest, TheTestButtonShowsEachProxysTimeOrCause) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    if (!tiny) GTEST_SKIP() << "tinyproxy is not installed";
    const int dead = FreeLoopbackPort();
    QStringList proxies, results;
    InDialog(
        [&](ui::TOptionsFrm* d) {
            Box(d)->setPlainText(QString::fromStdString(tiny->Url() + "\nhttp://buyer:hunter2@127.0.0.1:" +
                                                        std::to_string(dead)));
            d->findChild<QPushButton*>(QStringLiteral("TestProxyBTN"))->click();
            auto* grid = d->findChild<QTableWidget*>(QStringLiteral("ProxyResultsSG"));
            RunUntil([&] {
                return d->findChild<QPushButton*>(QStringLiteral("TestProxyBTN"))->isEnabled();
            });
            for (int row = 0; row < grid->rowCount(); ++row) {
                proxies << grid->item(row, 0)->text();
                results << grid->item(row, 1)->text();
            }
        },
        false);
    ASSERT_EQ(results.size(), 2);
    EXPECT_EQ(proxies[0], QStringLiteral("127.0.0.1:%1").arg(tiny->port()));
    EXPECT_TRUE(results[0].startsWith(QStringLiteral("可用，用时 "))) << results[0].toStdString();
    EXPECT_EQ(proxies[1], QStringLiteral("buyer:***@127.0.0.1:%1").arg(dead));
    EXPECT_EQ(results[1], QStringLiteral("不可用：代理服务器拒绝连接"));
}

class ProxiedTaskTest : public MainWindowFixture {
protected:
    ProxiedTaskTest() : MainWindowFixture(Logged()) {}
    static SiteOptions Logged() {
        SiteOptions options = SiteWith(12, 0);
        options.log_requests = true;
        return options;
    }
};

// What the window asks of the marketplace goes through the proxies of the options; a list
// edited by hand into something malformed stops the start instead of letting the task go out
// directly.
TEST_F(ProxiedTaskTest, TasksGoThroughTheProxiesAndAMalformedListStopsTheStart) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    if (!tiny) GTEST_SKIP() << "tinyproxy is not installed";
    // The count fetch of 添加任务 goes through the proxy too.
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", tiny->Url());
    AddTaskThroughDialogs("灯具");
    SelectTask("灯具");
    const size_t before = site.RequestLog().size();
    ASSERT_GT(before, 0u);
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", "http://buyer:hunter2@127.0.0.1");
    Trigger("actStart");
    EXPECT_EQ(messages.Last(), "代理服务器第 1 行有误：缺少端口，或端口不是 1 到 65535 之间的数字，请在“选项”中改正。");
    EXPECT_EQ(window->pages().FindTaskPage(QStringLiteral("灯具")), -1) << "no run page opened";

    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", tiny->Url());
    Trigger("actStart");
    ASSERT_TRUE(RunUntil([&] { return TaskEnded("灯具"); }));
    EXPECT_EQ(PageRecords("灯具"), 12);
    const std::vector<SiteRequest> log = site.RequestLog();
    ASSERT_GT(log.size(), before);
    for (const SiteRequest& r : log) EXPECT_EQ(r.remote_addr, "127.0.0.2") << r.target;
}

// A message line that reports a failed page says why, whether the proxy or the site
// answered, and which proxy: through a proxy that reached the site, the site's answer.
TEST_F(ProxiedTaskTest, AFailedPageSaysWhoAnsweredAndNamesTheProxy) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    if (!tiny) GTEST_SKIP() << "tinyproxy is not installed";
    SiteOptions failing = SiteWith(12, 0);
    failing.fail_first = 6;  // every try of every page answers HTTP 500
    SiteServer down(failing);
    AddTaskRow("灯具", down.SearchUrl("灯具"));
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", tiny->Url());
    SelectTask("灯具");
    Trigger("actStart");
    ASSERT_TRUE(RunUntil([&] { return TaskEnded("灯具"); }));
    const std::string via = "127.0.0.1:" + std::to_string(tiny->port());
    const std::vector<std::string> texts = PageMessages("灯具");
    const auto line = std::find_if(texts.begin(), texts.end(), [](const std::string& t) {
        return t.starts_with("抓取公司列表网页时产生错误：");
    });
    ASSERT_NE(line, texts.end()) << ::testing::PrintToString(texts);
    EXPECT_NE(line->find("连接失败（网站应答 HTTP 500（服务器内部错误），经代理服务器 " + via + "）"), std::string::npos)
        << *line;
}

// A site that is down behind a proxy: the proxy answers in its own name, and the task says
// so, naming the proxy, instead of blaming the marketplace.
TEST_F(ProxiedTaskTest, ASiteDownBehindAProxyIsSaidToBeTheProxysAnswer) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    if (!tiny) GTEST_SKIP() << "tinyproxy is not installed";
    const int closed = FreeLoopbackPort();
    AddTaskRow("灯具", "http://127.0.0.1:" + std::to_string(closed) + "/search?k=1");
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies", tiny->Url());
    SelectTask("灯具");
    Trigger("actStart");
    const std::string said = "没有可以换用的代理，127.0.0.1:" + std::to_string(tiny->port()) +
                             " 已停用（代理连续 3 次失败：代理服务器应答 HTTP 500（服务器内部错误））";
    EXPECT_TRUE(RunUntil([&] {
        const std::vector<std::string> texts = PageMessages("灯具");
        return std::find(texts.begin(), texts.end(), said) != texts.end();
    })) << ::testing::PrintToString(PageMessages("灯具"));
}

// 切换代理 names the proxy left and the one taken, and the line that goes on names its task.
TEST_F(ProxiedTaskTest, ASwitchNamesBothProxiesAndTheTaskThatGoesOn) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    if (!tiny) GTEST_SKIP() << "tinyproxy is not installed";
    const int dead = FreeLoopbackPort();
    AddTaskRow("灯具", site.SearchUrl("灯具"));
    TIniFileEx::WriteString(AppInfo->SettingsFile, "Options", "Proxies",
                            "http://127.0.0.1:" + std::to_string(dead) + " " + tiny->Url());
    SelectTask("灯具");
    Trigger("actStart");
    ASSERT_TRUE(RunUntil([&] { return TaskEnded("灯具"); }));
    EXPECT_EQ(PageRecords("灯具"), 12);
    const std::vector<std::string> texts = PageMessages("灯具");
    auto says = [&](const std::string& text) { return std::find(texts.begin(), texts.end(), text) != texts.end(); };
    EXPECT_TRUE(says("切换代理：停用 127.0.0.1:" + std::to_string(dead) + "，改用 127.0.0.1:" +
                     std::to_string(tiny->port()) + "（代理连续 3 次失败：代理服务器拒绝连接）"))
        << ::testing::PrintToString(texts);
    EXPECT_TRUE(says("任务【灯具】换用代理后继续抓取：从第 1 页的第 1 个公司开始......"))
        << ::testing::PrintToString(texts);
}

}  // namespace
}  // namespace qv::test
