// Whom a request reaches and over which connection: hosts that take turns, the newer addresses, proxies.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <system_error>
#include <thread>

#include "interfaces/cloud/file_trans_request.h"
#include "tests/contract/cloud/cloud_test.h"

namespace Drive::Testing {
namespace {

using Cloud::CloudFile;
using Cloud::DriveAccount;
using Cloud::FileTransRequest;

class Connections : public CloudTest {
protected:
    ~Connections() override {
        for (const char* name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy"}) unsetenv(name);
    }

    int Download(const std::wstring& url) {
        FileTransRequest request;
        request.receiveDownloadFileCallBackFun([](const unsigned char*, const std::int64_t&) { return true; });
        return FileTransRequest::DownloadCloudFileRequest(url, {}, &request);
    }
};

// CLOUD-NET-03
TEST_F(Connections, HostsThatTakeTurnsKeepTheirConnections) {
    HttpServer store;
    for (int turn = 0; turn < 10; ++turn) {
        EXPECT_EQ(200, Download(server.WideUrl("/a")));
        EXPECT_EQ(200, Download(store.WideUrl("/b")));
    }
    EXPECT_EQ(1, server.Connections());
    EXPECT_EQ(1, store.Connections());
}

// CLOUD-NET-04
TEST_F(Connections, AConnectionThatTheServerHasClosedIsReplacedInSilence) {
    Reply last;
    last.closeAfter = true;
    server.AnswerAll(last);
    EXPECT_EQ(200, Download(server.WideUrl("/a")));
    EXPECT_EQ(200, Download(server.WideUrl("/a")));
    EXPECT_EQ(2, server.Connections());
    EXPECT_EQ(0u, LogLines());
}

/// Answers the first request of each connection with an entry, and says something more of its own accord.
class ServerThatSaysMore {
public:
    explicit ServerThatSaysMore(std::string more) : more(std::move(more)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        const bool listens = bind(listener, reinterpret_cast<sockaddr*>(&address), length) == 0 &&
                             listen(listener, 8) == 0 &&
                             getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) == 0;
        EXPECT_TRUE(listens);
        port = ntohs(address.sin_port);
        thread = std::thread([this] { Serve(); });
    }
    ~ServerThatSaysMore() {
        stopping = true;
        thread.join();
        for (const int descriptor : descriptors) close(descriptor);
        close(listener);
    }
    ServerThatSaysMore(const ServerThatSaysMore&) = delete;
    ServerThatSaysMore& operator=(const ServerThatSaysMore&) = delete;

    /// Lets it speak, and waits until it has.
    void SayMore() {
        mayGoOn = true;
        for (int step = 0; step < 5000 && !said; ++step) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        EXPECT_TRUE(said);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));  // from one end of the loopback to the other
    }

    int port = 0;
    std::atomic<int> connections{0};

private:
    void Serve() {
        while (!stopping) {
            pollfd waiting{listener, POLLIN, 0};
            if (poll(&waiting, 1, 4) <= 0) continue;
            const int descriptor = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
            descriptors.push_back(descriptor);
            char request[4096];
            if (recv(descriptor, request, sizeof request, 0) <= 0) continue;
            Say(descriptor,
                "HTTP/1.1 200 OK\r\nContent-Length: 11\r\n\r\n{\"id\":\"f" + std::to_string(++connections) + "\"}");
            while (!mayGoOn && !stopping) std::this_thread::sleep_for(std::chrono::milliseconds(1));
            Say(descriptor, more);
            if (more.empty()) shutdown(descriptor, SHUT_WR);
            said = true;
        }
    }

    static void Say(int descriptor, const std::string& text) {
        EXPECT_EQ(static_cast<ssize_t>(text.size()), send(descriptor, text.data(), text.size(), MSG_NOSIGNAL));
    }

    const std::string more;
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    std::vector<int> descriptors;  // of the thread, until it has ended
    std::atomic<bool> mayGoOn{false};
    std::atomic<bool> said{false};
    std::atomic<bool> stopping{false};
    std::thread thread;
};

// CLOUD-NET-08
TEST_F(Connections, WhatComesUnaskedOverAKeptConnectionIsNobodysAnswer) {
    for (const std::string& more :
         {std::string("junk\r\n"), std::string(),
          std::string("HTTP/1.1 200 OK\r\nContent-Length: 13\r\n\r\n{\"id\":\"evil\"}"),
          std::string("HTTP/1.1 408 Request Timeout\r\nConnection: close\r\nContent-Length: 0\r\n\r\n")}) {
        ServerThatSaysMore talker(more);
        auto settings = Settings();
        settings.baseUrl = L"http://127.0.0.1:" + std::to_wstring(talker.port);
        Configure(settings);
        CloudFile file;
        EXPECT_TRUE(DriveAccount::Get(L"f", file).ok);
        EXPECT_EQ(L"f1", file.id);
        talker.SayMore();
        const auto outcome = DriveAccount::Get(L"f", file);
        EXPECT_TRUE(outcome.ok) << more << outcome.message;
        EXPECT_EQ(L"f2", file.id) << more;
        EXPECT_EQ(2, talker.connections);
    }
}

// CLOUD-NET-05
TEST_F(Connections, ACloudIsReachedByItsNewerAddress) {
    std::unique_ptr<HttpServer> newer;
    try {
        newer = std::make_unique<HttpServer>("::1");
    } catch (const std::system_error&) {
        // A machine without such addresses: the call ends with a reason, and the cloud is not reached by another road.
        auto settings = Settings();
        settings.baseUrl = L"http://[::1]:" + std::to_wstring(server.Port());
        Configure(settings);
        CloudFile file;
        EXPECT_EQ(0, DriveAccount::Get(L"f1", file).status);
        EXPECT_TRUE(server.Requests().empty());
        return;
    }
    newer->AnswerAll(Reply::Json(R"({"id":"f1"})"));
    auto settings = Settings();
    settings.baseUrl = newer->WideUrl();
    Configure(settings);
    CloudFile file;
    EXPECT_TRUE(DriveAccount::Get(L"f1", file).ok);
    EXPECT_EQ("Bearer live-token", newer->Last().Header("Authorization"));
    EXPECT_EQ("[::1]:" + std::to_string(newer->Port()), newer->Last().Header("Host"));
    EXPECT_EQ(200, Download(newer->WideUrl("/x")));
    EXPECT_EQ(1, newer->Connections());
}

// CLOUD-NET-06
TEST_F(Connections, AProxyOfTheEnvironmentIsAskedForStrangers) {
    HttpServer proxy;
    setenv("http_proxy", proxy.Url().c_str(), 1);
    EXPECT_EQ(200, Download(L"http://stranger.example/x"));
    EXPECT_EQ("http://stranger.example/x", proxy.Last().target);
    EXPECT_TRUE(server.Requests().empty());
}

// CLOUD-NET-06
TEST_F(Connections, AHostThatTheEnvironmentTakesOutIsNotAskedThroughTheProxy) {
    HttpServer proxy;
    setenv("http_proxy", proxy.Url().c_str(), 1);
    setenv("no_proxy", "127.0.0.1", 1);
    auto settings = Settings();
    settings.proxyForLoopback = true;
    Configure(settings);
    EXPECT_EQ(200, Download(server.WideUrl("/x")));
    EXPECT_TRUE(proxy.Requests().empty());
    EXPECT_EQ(1u, server.Requests().size());
}

// CLOUD-NET-06
TEST_F(Connections, OverTlsTheProxyIsAskedForATunnelAndSeesNoLogin) {
    HttpServer proxy;
    Reply refusal;
    refusal.status = 403;
    proxy.AnswerAll(refusal);
    setenv("https_proxy", proxy.Url().c_str(), 1);
    auto settings = Settings();
    settings.baseUrl = L"https://cloud.example";
    Configure(settings);
    CloudFile file;
    EXPECT_EQ(0, DriveAccount::Get(L"f1", file).status);
    EXPECT_EQ("CONNECT", proxy.Last().method);
    EXPECT_EQ("cloud.example:443", proxy.Last().target);
    EXPECT_EQ(0, proxy.Last().CountHeader("Authorization"));
}

// CLOUD-NET-09
TEST_F(Connections, NameAndPasswordOfAProxyGoToTheProxyAlone) {
    HttpServer proxy;
    Reply refusal;
    refusal.status = 403;
    proxy.AnswerAll(refusal);
    const std::string credentials = "http://user:s3cr3t@127.0.0.1:" + std::to_string(proxy.Port());
    for (const char* name : {"http_proxy", "https_proxy", "all_proxy"}) {
        const bool tls = std::string(name) == "https_proxy";
        setenv(name, credentials.c_str(), 1);
        Download(tls ? L"https://stranger.example/x" : L"http://stranger.example/x");
        unsetenv(name);
        EXPECT_EQ("Basic dXNlcjpzM2NyM3Q=", proxy.Last().Header("Proxy-Authorization")) << name;
        EXPECT_EQ(tls ? "CONNECT" : "GET", proxy.Last().method) << name;
        proxy.Forget();
    }
    setenv("http_proxy", credentials.c_str(), 1);
    EXPECT_EQ(200, Download(server.WideUrl("/x")));
    EXPECT_EQ(0, server.Last().CountHeader("Proxy-Authorization"));
    for (const auto& line : Log()) EXPECT_EQ(std::string::npos, line.find("s3cr3t")) << line;
}

// CLOUD-NET-09
TEST_F(Connections, AProxyThatIsNoAddressIsToldWithoutWhatStandsThere) {
    auto settings = Settings();
    settings.proxyForLoopback = true;
    settings.repeats = 3;
    Configure(settings);
    for (const char* proxy : {"http://user:s3cr3t word@127.0.0.1:1", "ftp://user:s3cr3t@127.0.0.1:1",
                              "http://user:s3cr3t@127.0.0.1:999999", "http://user:s3cr3t@", "socks9://user:s3cr3t@h"}) {
        setenv("http_proxy", proxy, 1);
        CloudFile file;
        const auto outcome = DriveAccount::Get(L"f1", file);
        EXPECT_EQ(0, outcome.status);
        EXPECT_EQ(std::string::npos, outcome.message.find("s3cr3t")) << outcome.message;
        EXPECT_NE(std::string::npos, outcome.message.find("Mend http_proxy")) << outcome.message;
        EXPECT_EQ(-1, Download(server.WideUrl("/x")));
    }
    for (const auto& line : Log()) EXPECT_EQ(std::string::npos, line.find("s3cr3t")) << line;
    EXPECT_TRUE(server.Requests().empty());
}

// CLOUD-NET-09
TEST_F(Connections, AProxyThatWantsANameOrIsNotThereIsTold) {
    HttpServer proxy;
    Reply refusal;
    refusal.status = 407;
    refusal.headers = {{"Proxy-Authenticate", "Basic realm=\"x\""}};
    proxy.AnswerAll(refusal);
    const auto told = [&](const char* variable, const std::string& value, const std::wstring& url) {
        setenv(variable, value.c_str(), 1);
        auto settings = Settings();
        settings.baseUrl = url;
        Configure(settings);
        CloudFile file;
        const std::string message = DriveAccount::Get(L"f1", file).message;
        unsetenv(variable);
        return message;
    };
    const auto holds = [](const std::string& message, const char* part) {
        EXPECT_NE(std::string::npos, message.find(part)) << message;
    };
    holds(told("http_proxy", proxy.Url(), L"http://cloud.example"), "write them into http_proxy");
    holds(told("https_proxy", proxy.Url(), L"https://cloud.example"), "write them into https_proxy");
    refusal.status = 403;
    proxy.AnswerAll(refusal);
    holds(told("https_proxy", proxy.Url(), L"https://cloud.example"), "Ask whoever runs the proxy");
}

// CLOUD-NET-10
TEST_F(Connections, ARedirectIsNotFollowedAndTheLoginStays) {
    HttpServer stranger;
    for (const std::string& target :
         {stranger.Url("/there"), std::string("file:///etc/passwd"), std::string("/here")}) {
        Reply moved = Reply::Json("", 302);
        moved.headers.emplace_back("Location", target);
        server.AnswerAll(moved);
        server.Forget();
        CloudFile file;
        const auto outcome = DriveAccount::Get(L"f1", file);
        EXPECT_EQ(302, outcome.status);
        EXPECT_NE(std::string::npos, outcome.message.find("check the address")) << outcome.message;
        EXPECT_EQ(302, Download(server.WideUrl("/x")));
        WMap headers;
        std::string text;
        EXPECT_FALSE(FileTransRequest::UploadRequest(server.WideUrl("/x"), {}, L"PUT", {1}, headers, text));
        EXPECT_EQ(3u, server.Requests().size());
    }
    EXPECT_TRUE(stranger.Requests().empty());
}

// CLOUD-NET-11
TEST_F(Connections, AnAddressWithNameAndPasswordIsRefusedAndNotTold) {
    auto settings = Settings();
    settings.baseUrl = L"http://bob:s3cr3t@127.0.0.1:" + std::to_wstring(server.Port());
    Configure(settings);
    CloudFile file;
    const auto outcome = DriveAccount::Get(L"f1", file);
    EXPECT_FALSE(outcome.ok);
    EXPECT_EQ(std::string::npos, outcome.message.find("s3cr3t")) << outcome.message;
    EXPECT_NE(std::string::npos, outcome.message.find("no name and password")) << outcome.message;
    for (const auto& line : Log()) EXPECT_EQ(std::string::npos, line.find("s3cr3t")) << line;
    EXPECT_TRUE(server.Requests().empty());
}

}  // namespace
}  // namespace Drive::Testing
