// Proxies: the entries users give, the pool tasks take them from, and crawls through real
// proxy servers (tinyproxy, microsocks) that rotate when a proxy dies or the site blocks it.
#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/database.h"
#include "core/run_journal.h"
#include "engine/crawl.h"
#include "engine/fetcher.h"
#include "engine/proxy.h"
#include "sim/site_server.h"
#include "tests/support/data_file_rows.h"
#include "tests/support/proxy_servers.h"
#include "tests/support/test_http_server.h"
#include "tests/support/scheduled_crawl.h"
#include "tests/support/temp_dir.h"

namespace qv {
namespace {

using test::ProxyServer;

TEST(ProxyEntries, TheFourSchemesWithOrWithoutCredentials) {
    Proxy p = ParseProxy("  SOCKS5h://user:p@ss@proxy.example.com:1080/ ");
    EXPECT_EQ(p.scheme, "socks5h");
    EXPECT_EQ(p.user, "user");
    EXPECT_TRUE(p.has_password);
    EXPECT_EQ(p.host, "proxy.example.com");
    EXPECT_EQ(p.port, 1080);
    EXPECT_EQ(p.url, "SOCKS5h://user:p@ss@proxy.example.com:1080/");
    EXPECT_EQ(p.Shown(), "user:***@proxy.example.com:1080");
    EXPECT_EQ(ParseProxy("http://10.0.0.1:3128").Shown(), "10.0.0.1:3128");
    EXPECT_EQ(ParseProxy("https://[::1]:8443").Shown(), "[::1]:8443");
    EXPECT_EQ(ParseProxy("socks5://u@h:1").Shown(), "u@h:1");

    auto fault = [](const char* text) {
        try {
            ParseProxy(text);
        } catch (const ProxyError& e) {
            EXPECT_EQ(std::string(e.what()).find("secret"), std::string::npos) << "an error repeats the password";
            return e.fault();
        }
        ADD_FAILURE() << text << " was taken";
        return ProxyFault::Blank;
    };
    EXPECT_EQ(fault("proxy.example.com:3128"), ProxyFault::Scheme);
    EXPECT_EQ(fault("ftp://h:21"), ProxyFault::Scheme);
    EXPECT_EQ(fault("socks4://h:1080"), ProxyFault::Scheme);
    EXPECT_EQ(fault("http://u:secret@:3128"), ProxyFault::Host);
    EXPECT_EQ(fault("http://u:secret@h"), ProxyFault::Port);
    EXPECT_EQ(fault("http://h:0"), ProxyFault::Port);
    EXPECT_EQ(fault("http://h:65536"), ProxyFault::Port);
    EXPECT_EQ(fault("http://h:80x"), ProxyFault::Port);
    EXPECT_EQ(fault("http://h:80/path"), ProxyFault::Path);
    EXPECT_EQ(fault("http://u:sec ret@h:80"), ProxyFault::Blank);
    EXPECT_EQ(fault("http://"), ProxyFault::Host);
}

TEST(ProxyEntries, AListSkipsCommentsAndNamesItsBadLine) {
    const std::vector<Proxy> list =
        ParseProxyList("# office\n\nhttp://a:1\n  socks5://b:2  \r\n#http://c:3\n");
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[1].url, "socks5://b:2");
    EXPECT_EQ(JoinProxySetting(list), "http://a:1 socks5://b:2");
    EXPECT_EQ(ProxySettingLines("  http://a:1   socks5://b:2 "), "http://a:1\nsocks5://b:2");
    try {
        ParseProxyList("http://a:1\n# note\nhttp://u:secret@b\n");
        ADD_FAILURE() << "a bad third line was taken";
    } catch (const ProxyError& e) {
        EXPECT_EQ(e.line(), 3);
        EXPECT_EQ(e.fault(), ProxyFault::Port);
        EXPECT_EQ(std::string(e.what()).rfind("line 3: ", 0), 0u);
    }
}

TEST(ProxyPool, TasksTakeProxiesInTurnAndABlockedOneRests) {
    ProxyPool pool;
    EXPECT_TRUE(pool.empty());
    EXPECT_FALSE(pool.Next());
    const Proxy a = ParseProxy("http://a:1"), b = ParseProxy("http://b:2"), c = ParseProxy("http://c:3");
    pool.Set({a, b, c});
    EXPECT_EQ(pool.Next()->url, a.url);
    EXPECT_EQ(pool.Next()->url, b.url);
    EXPECT_EQ(pool.Next()->url, c.url);
    EXPECT_EQ(pool.Next()->url, a.url);
    pool.Rest(b);
    EXPECT_EQ(pool.Next()->url, c.url);
    EXPECT_EQ(pool.Next(c)->url, a.url) << "a task moving on does not take its own proxy again";
    pool.Set({c, b});  // the list changed: b keeps resting
    EXPECT_EQ(pool.Next()->url, c.url);
    EXPECT_EQ(pool.Next()->url, c.url);
    pool.Rest(c);
    EXPECT_FALSE(pool.Next());
}

// Each failing try through a proxy says what failed, so that a dead proxy reads apart from
// a dead site.
TEST(ProxyCauses, ADeadProxyWrongCredentialsAndADeadSiteReadApart) {
    SiteServer site(SiteOptions{});
    auto tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2", "u", "right");
    auto socks = ProxyServer::Start(ProxyServer::Kind::Socks5, "127.0.0.3", "u", "right");
    if (!tiny || !socks) GTEST_SKIP() << "tinyproxy or microsocks is not installed";
    auto cause = [&](const std::string& proxy_url, const std::string& url) {
        HttpClient client;
        const Proxy proxy = ParseProxy(proxy_url);
        client.SetProxy(&proxy);
        return FetchPage(url, client).cause;
    };
    const std::string dead = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    EXPECT_EQ(cause(dead, site.BaseUrl() + "/"), "proxy refused");
    // A proxy that wants other credentials answers 407 (tinyproxy answers 401, which a
    // site may answer too, so it stays the site's).
    test::TestHttpServer demanding;
    demanding.server().set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.status = 407;
        res.set_header("Proxy-Authenticate", "Basic realm=\"proxy\"");
        return httplib::Server::HandlerResponse::Handled;
    });
    demanding.Start();
    EXPECT_EQ(cause("http://u:wrong@127.0.0.1:" + std::to_string(demanding.port()), site.BaseUrl() + "/"),
              "proxy auth");
    EXPECT_EQ(cause(socks->Url("u", "wrong"), site.BaseUrl() + "/"), "proxy auth");
    EXPECT_EQ(cause(tiny->Url("u", "right"), site.BaseUrl() + "/"), "");
    EXPECT_EQ(cause(socks->Url("u", "right"), site.BaseUrl() + "/"), "");
    const std::string no_site = "http://127.0.0.1:" + std::to_string(test::FreeLoopbackPort()) + "/";
    EXPECT_EQ(cause(socks->Url("u", "right"), no_site), "proxy cannot connect to the site");
    EXPECT_EQ(cause(tiny->Url("u", "right"), site.BaseUrl() + "/nothing-here"), "HTTP 404");
}

using test::ExpectedRecords;
using test::FileRecords;
using test::SameRecords;

std::set<std::string> ClientAddresses(const SiteServer& site) {
    std::set<std::string> addresses;
    for (const SiteRequest& r : site.RequestLog()) addresses.insert(r.remote_addr);
    return addresses;
}

// Crawls through real proxies, at 1, 4 and 8 connections.
class ProxiedCrawl : public ::testing::TestWithParam<int> {
protected:
    void SetUp() override {
        tiny = ProxyServer::Start(ProxyServer::Kind::Http, "127.0.0.2");
        socks = ProxyServer::Start(ProxyServer::Kind::Socks5, "127.0.0.3");
        if (!tiny || !socks) GTEST_SKIP() << "tinyproxy or microsocks is not installed";
    }
    test::CrawlSettings Settings(std::vector<std::string> proxies, RunKind kind = RunKind::Fresh) const {
        test::CrawlSettings s;
        s.connections = GetParam();
        s.detail = true;
        s.kind = kind;
        s.proxies = std::move(proxies);
        return s;
    }
    std::string NewFile(const std::string& name) { return test::NewDataFile(dir.path().string(), name); }
    std::unique_ptr<ProxyServer> tiny, socks;
    test::TempDir dir;
};

TEST_P(ProxiedCrawl, ThroughEitherProxyTheRecordsAreThoseOfADirectCrawl) {
    for (ProxyServer* proxy : {tiny.get(), socks.get()}) {
        SiteOptions options;
        options.companies = 45;
        options.log_requests = true;
        SiteServer site(options);
        const std::string file = NewFile("through " + std::to_string(proxy->port()));
        const test::ScheduledRun run = test::RunTask(site.SearchUrl("阀门"), file, Settings({proxy->Url()}));
        EXPECT_EQ(run.result_code, 0);
        EXPECT_TRUE(SameRecords(FileRecords(file), ExpectedRecords(site.CompaniesFor("阀门"), 45, true)));
        EXPECT_EQ(ClientAddresses(site),
                  std::set<std::string>{proxy == tiny.get() ? "127.0.0.2" : "127.0.0.3"})
            << "every request went through the proxy";
    }
}

// The first proxy is not there: after three failed tries the task moves to the next one
// and ends with every record, none lost to the dead proxy. Passwords never show.
TEST_P(ProxiedCrawl, ADeadProxyIsLeftForTheNextAfterThreeFailures) {
    auto authed = ProxyServer::Start(ProxyServer::Kind::Socks5, "127.0.0.4", "u", "secret2");
    SiteOptions options;
    options.companies = 30;
    options.log_requests = true;
    SiteServer site(options);
    const std::string dead = "http://u:secret1@127.0.0.1:" + std::to_string(test::FreeLoopbackPort());
    const std::string file = NewFile("dead first");
    const test::ScheduledRun run =
        test::RunTask(site.SearchUrl("灯具"), file, Settings({dead, authed->Url("u", "secret2")}));
    EXPECT_EQ(run.result_code, 0);
    EXPECT_TRUE(SameRecords(FileRecords(file), ExpectedRecords(site.CompaniesFor("灯具"), 30, true)));
    EXPECT_EQ(ClientAddresses(site), std::set<std::string>{"127.0.0.4"});
    EXPECT_TRUE(run.Says("切换代理：停用 u:***@127.0.0.1:" + dead.substr(dead.rfind(':') + 1) +
                         "，改用 u:***@127.0.0.1:" + std::to_string(authed->port()) +
                         "（代理连续 3 次失败：代理服务器拒绝连接）"))
        << ::testing::PrintToString(run.log);
    for (const std::string& line : run.log) EXPECT_EQ(line.find("secret"), std::string::npos) << line;
    Connection db(file, DatabaseKind::DataFile);
    EXPECT_TRUE(ReadFailedPages(db).empty());
}

// The site blocks each client address after a number of requests: the task moves to the
// next proxy where it stood and ends with exactly the records of a clean crawl.
TEST_P(ProxiedCrawl, ABlockedProxyIsLeftForTheNextAndNothingIsLostOrDoubled) {
    SiteOptions options;
    options.companies = 60;
    // The second proxy must be able to finish: at eight connections the first one's block
    // is found up to a dozen companies before the place it reached, and those are read again
    // through the second. A block in a crawl's last four pages is never five signs, and its
    // pages stay failed pages, as with one connection.
    options.block_after = 90;
    options.block_per_client = true;
    SiteServer site(options);
    const std::string file = NewFile("blocked first");
    const test::ScheduledRun run =
        test::RunTask(site.SearchUrl("纸箱"), file, Settings({tiny->Url(), socks->Url()}));
    EXPECT_EQ(run.result_code, 0);
    EXPECT_TRUE(run.Says("切换代理：停用 127.0.0.1:" + std::to_string(tiny->port()) + "，改用 127.0.0.1:" +
                         std::to_string(socks->port()) + "（网站可能拦截了采集）"))
        << ::testing::PrintToString(run.log);
    EXPECT_FALSE(run.Says(kSiteBlockedMessage));
    std::string log;
    for (const std::string& line : run.log) log += line + "\n";
    EXPECT_TRUE(SameRecords(FileRecords(file), ExpectedRecords(site.CompaniesFor("纸箱"), 60, true))) << log;
}

// Every proxy blocked: the task stops as a blocked task does, keeping its place, and a
// later continue completes the run.
TEST_P(ProxiedCrawl, WithEveryProxyBlockedTheTaskStopsAndAContinueCompletesIt) {
    SiteOptions options;
    options.companies = 60;
    options.block_after = 30;
    options.block_per_client = true;
    SiteServer site(options);
    const std::string file = NewFile("all blocked");
    const test::ScheduledRun run =
        test::RunTask(site.SearchUrl("纸箱"), file, Settings({tiny->Url(), socks->Url()}));
    EXPECT_EQ(run.result_code, AliSpider::kSiteBlocked);
    EXPECT_TRUE(run.Says(kSiteBlockedMessage));
    {
        Connection db(file, DatabaseKind::DataFile);
        const SavedRun saved = ReadSavedRun(db);
        ASSERT_TRUE(saved.position);
        EXPECT_FALSE(saved.position->finished);
        EXPECT_GT(saved.rows, 0);
    }
    site.SetBlockAfter(-1);
    test::RunTask(site.SearchUrl("纸箱"), file, Settings({tiny->Url(), socks->Url()}, RunKind::Continue));
    EXPECT_TRUE(SameRecords(FileRecords(file), ExpectedRecords(site.CompaniesFor("纸箱"), 60, true)));
}

INSTANTIATE_TEST_SUITE_P(Connections, ProxiedCrawl, ::testing::Values(1, 4, 8),
                         [](const ::testing::TestParamInfo<int>& info) {
                             return "N" + std::to_string(info.param);
                         });

}  // namespace
}  // namespace qv
