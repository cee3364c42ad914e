#include <gtest/gtest.h>

#include <set>
#include <string>

#include "core/ini_file.h"
#include "core/profile.h"
#include "sim/site_server.h"
#include "tests/cli/cli_runner.h"
#include "tests/support/data_file_dump.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/temp_dir.h"
#include "tests/support/test_http_server.h"

namespace qv {
namespace {

using test::ProxyServer;
using test::RunCli;

// Eight connections through a proxy store what one does, and every request goes through it.
TEST(CrawlThroughProxies, EightConnectionsThroughAProxyStoreWhatOneDoes) {
    auto socks = ProxyServer::Start(ProxyServer::Kind::Socks5, "127.0.0.3");
    if (!socks) GTEST_SKIP() << "microsocks is not installed";
    SiteOptions options;
    options.companies = 50;
    options.log_requests = true;
    SiteServer site(options);
    test::TempDir one, eight;
    std::string out, err;
    ASSERT_EQ(RunCli({"crawl", "--detail", "--proxy", socks->Url(), "--out", one.path().string(),
                      "t=" + site.SearchUrl("灯具")},
                     out, err),
              0)
        << err;
    ASSERT_EQ(RunCli({"crawl", "--detail", "--connections", "8", "--proxy", socks->Url(), "--out",
                      eight.path().string(), "t=" + site.SearchUrl("灯具")},
                     out, err),
              0)
        << err;
    EXPECT_EQ(test::DumpDataFile(one.file("t.db")), test::DumpDataFile(eight.file("t.db")));
    EXPECT_EQ(test::Rows(one.file("t.db")), 50);
    std::set<std::string> clients;
    for (const SiteRequest& r : site.RequestLog()) clients.insert(r.remote_addr);
    EXPECT_EQ(clients, std::set<std::string>{"127.0.0.3"});
}

// A proxy that refuses the credentials: every page fails with a cause that names the proxy,
// and the password shows nowhere, neither in the messages, nor in `failures`, nor in the file.
TEST(CrawlThroughProxies, ProxyFailuresNameTheProxyAndNeverItsPassword) {
    test::TestHttpServer demanding;
    demanding.server().set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.status = 407;
        return httplib::Server::HandlerResponse::Handled;
    });
    demanding.Start();
    SiteServer site(SiteOptions{});
    test::TempDir dir;
    std::string out, err;
    const std::string proxy = "http://buyer:hunter2@127.0.0.1:" + std::to_string(demanding.port());
    EXPECT_EQ(RunCli({"crawl", "--proxy", proxy, "--out", dir.path().string(), "t=" + site.SearchUrl("灯具")},
                     out, err),
              1);
    EXPECT_NE(out.find("没有可以换用的代理，buyer:***@127.0.0.1:" + std::to_string(demanding.port()) +
                       " 已停用（代理连续 3 次失败：代理服务器不接受用户名或密码）"),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("网站可能拦截了采集，任务已停止，请稍后继续抓取"), std::string::npos) << out;
    std::string failures, ferr;
    EXPECT_EQ(RunCli({"failures", dir.file("t.db")}, failures, ferr), 0) << ferr;
    for (const std::string& text : {out, err, failures, test::ReadFileBytes(dir.file("t.db"))})
        EXPECT_EQ(text.find("hunter2"), std::string::npos) << text;
}

// Without --proxy the run takes the proxies the window's options set in the profile; a
// --proxy stands in for them.
TEST(CrawlThroughProxies, TheProfilesProxiesUnlessTheRunNamesOthers) {
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
    auto socks = ProxyServer::Start(ProxyServer::Kind::Socks5, "127.0.0.3");
    if (!tiny || !socks) GTEST_SKIP() << "tinyproxy or microsocks is not installed";
    SiteOptions options;
    options.companies = 5;
    options.log_requests = true;
    SiteServer site(options);
    test::TempDir dir;
    const Profile profile = PortableProfile(dir.path().string() + "/");
    WriteSetting(profile.settings_file, settings::kProxies, tiny->Url());
    auto clients = [&](size_t from) {
        std::set<std::string> seen;
        const auto log = site.RequestLog();
        for (size_t i = from; i < log.size(); ++i) seen.insert(log[i].remote_addr);
        return seen;
    };
    std::string out, err;
    ASSERT_EQ(RunCli({"crawl", "--out", dir.path().string(), "t=" + site.SearchUrl("灯具")}, out, err, profile), 0)
        << err;
    EXPECT_EQ(clients(0), std::set<std::string>{"127.0.0.2"});
    const size_t first = site.RequestLog().size();
    ASSERT_EQ(RunCli({"crawl", "--proxy", socks->Url(), "--out", dir.path().string(), "t=" + site.SearchUrl("灯具")},
                     out, err, profile),
              0)
        << err;
    EXPECT_EQ(clients(first), std::set<std::string>{"127.0.0.3"});

    WriteSetting(profile.settings_file, settings::kProxies, "http://u:hunter2@h");
    EXPECT_EQ(RunCli({"crawl", "--out", dir.path().string(), "t=" + site.SearchUrl("灯具")}, out, err, profile), 2);
    EXPECT_NE(err.find("[Options] Proxies, proxy 1: the port is missing"), std::string::npos) << err;
    EXPECT_EQ(err.find("hunter2"), std::string::npos);
}

TEST(CrawlThroughProxies, MalformedProxiesAreRefusedByEntryOrLineWithoutTheirPassword) {
    test::TempDir dir;
    std::string out, err;
    EXPECT_EQ(RunCli({"crawl", "--proxy", "http://127.0.0.1:3128", "--proxy", "http://u:hunter2@host", "--out",
                      dir.path().string(), "t=http://127.0.0.1:1/"},
                     out, err),
              2);
    EXPECT_NE(err.find("proxy 2: the port is missing"), std::string::npos) << err;
    test::WriteFileBytes(dir.file("proxies.txt"), "# ours\nsocks5h://a:1080\n\nftp://u:hunter2@b:21\n");
    EXPECT_EQ(RunCli({"crawl", "--proxy-file", dir.file("proxies.txt"), "--out", dir.path().string(),
                      "t=http://127.0.0.1:1/"},
                     out, err),
              2);
    EXPECT_NE(err.find("line 4: it must begin with http://"), std::string::npos) << err;
    EXPECT_EQ(RunCli({"crawl", "--proxy-file", dir.file("missing.txt"), "--out", dir.path().string(),
                      "t=http://127.0.0.1:1/"},
                     out, err),
              2);
    for (const std::string& text : {out, err}) EXPECT_EQ(text.find("hunter2"), std::string::npos);
    EXPECT_FALSE(std::filesystem::exists(dir.file("t.db"))) << "nothing is made before the proxies are read";
}

}  // namespace
}  // namespace qv
