#include <gtest/gtest.h>

#include <QPlainTextEdit>
#include <QPushButton>
#include <QTableWidget>

#include <sys/stat.h>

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
    EXPECT_EQ(shown, QStringLiteral("socks5://buyer:hunter2@127.0.0.1:1080\nhttp://10.0.0.1:3128"));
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

}  // namespace
}  // namespace qv::test
