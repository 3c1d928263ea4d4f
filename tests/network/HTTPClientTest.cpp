/*
 * Puts two HTTP clients through good, broken, slow and missing answers from scripted servers,
 * mostly on simulated time. `Curl` tests the one built on libcurl and `PlainHTTP` the one that
 * runs over its own TCP socket. Both fixtures bind a callback to themselves that appends each
 * reported event to a string, and `Finish` lets time run and hands that string over for
 * comparison. A missing, doubled or misplaced event therefore shows as a different text. The two
 * differ in lifetime: a libcurl client serves one request and is disposed in its final event,
 * while the plain client is used again.
 */
#include "network/HTTPClient.h"

#include "Libs/Format.h"
#include "network/wHTTPClient.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/WorkerTest.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

#include <sched.h>
#include <sys/mount.h>

#include <chrono>

namespace {

using Reply = HTTPTestReply;

class Curl : public WorkerTest {
protected:
    static constexpr uint64_t kTimeoutMs = 4000;

    Curl() { EXPECT_EQ(CurlGlobal_Initialize(), 0); }
    // One test disposes the global state itself, so this may be the second disposal in a row.
    ~Curl() override { CurlGlobal_Dispose(); }

    static int OnEvent(Curl& test, HTTPClient&, HTTPClientEvent event, HTTPClientResponse& response)
    {
        // Progress leaves no trace in `outcome`. A non-zero return stops the transfer, which then
        // still gets its final event.
        if (event == HTTPClientEvent::Progress) {
            test.percent = response.progress.downloadPercent;
            return test.abort;
        }
        // Gives "event status:body". In the cases below, event 2 is a complete answer with status
        // 200, 3 a time-out and 4 any other failure. The status is 0 when no valid status line
        // arrived.
        test.outcome +=
            Format("%i %i:", ToUnderlying(event), response.code) + std::string(AsText(response.body.Data()));
        HTTPClient_Dispose(test.client);
        return 0;
    }

    HTTPClient& NewClient()
    {
        EXPECT_EQ(HTTPClient_Initialize(client), 0);
        return *client;
    }

    std::string Finish(int started)
    {
        EXPECT_EQ(started, 0);
        // `OnEvent` disposes the client with the final event, so an empty `client` marks the end
        // of the request.
        EXPECT_TRUE(RunUntil([&] { return !client; }));
        // Running on for two more time-outs gives a stray second event the chance to spoil
        // `outcome`.
        RunFor(2 * kTimeoutMs, 1000);
        // With no transfer left, the shared task must sleep until it is resumed, and not wake on a
        // leftover timer.
        EXPECT_EQ(g_CurlGlobal.task->suspendedUntil, StateMachineTask::kUntilResumed);
        return std::exchange(outcome, "");
    }

    std::string Get(const std::string& url)
    {
        return Finish(HTTPClient_GET(NewClient(), url.c_str(), onEvent, kTimeoutMs));
    }

    HTTPTestServer server;
    const std::string root = server.Url();
    const HTTPClientCallback onEvent = Bind<OnEvent>(*this);
    Owned<HTTPClient> client;
    std::string outcome;
    float percent = 0;
    bool abort = false;
};

TEST_F(Curl, OnlyAWholeAnswerWithStatus200IsDone)
{
    const struct {
        Reply reply;
        const char* outcome;
    } cases[] = {
        {Reply::Ok("body"), "2 200:body"},     {Reply::With(201), "4 201:"}, {Reply::With(404, "page"), "4 404:page"},
        {Reply::CutShort("abcd"), "4 200:ab"}, {Reply::Silence(), "3 0:"},   {{"nonsense\r\n\r\n"}, "4 0:"},
    };
    // Compared again after every kind of failure, so that a socket left open by any of them is
    // noticed.
    const size_t descriptors = CountOpenDescriptors();
    for (const auto& c : cases) {
        server.replies["/"] = c.reply;
        EXPECT_EQ(Get(root), c.outcome);
    }
    EXPECT_EQ(Get("http://127.0.0.1:9/"), "4 0:");
    EXPECT_EQ(CountOpenDescriptors(), descriptors);
    EXPECT_PRED2(Contains, server.requests[0].head, "\r\nUser-Agent: Kelp-HTTPClient/1.0\r\n");
    EXPECT_PRED2(Contains, server.requests[0].head, "\r\nConnection: close\r\n");
}

TEST_F(Curl, DataRenewsTheTimeOutAndProgressCanAbort)
{
    // The `false` keeps the connection open after the headers, so that the test can send the body
    // byte by byte.
    server.replies["/"] = {"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\n", false};
    const int started = HTTPClient_GET(NewClient(), root.c_str(), onEvent, kTimeoutMs);
    // The three waits add up to 10.5 s against a time-out of 4 s, so the request survives only
    // because each byte renews it. One byte of four is 25 percent, and each round sees the bytes
    // of the rounds before it.
    for (const float expected : {0.f, 25.f, 50.f}) {
        RunFor(kTimeoutMs - 500);
        EXPECT_EQ(percent, expected);
        server.connections.at(0).Send("x");
    }
    RunFor(100);
    // The third byte has arrived by now. Aborting ends the request as a failure that still carries
    // the three bytes.
    abort = true;
    EXPECT_EQ(Finish(started), "4 200:xxx");
}

TEST_F(Curl, ABodyThatCannotBeKeptFailsAndAFailedDownloadLeavesNoFile)
{
    const std::string body(100, 'x');
    server.replies["/"] = Reply::Ok(body);
    const int started = HTTPClient_GET(NewClient(), root.c_str(), onEvent, kTimeoutMs);
    {
        // The request has been started above, so that the failure hits the keeping of the body and
        // not the start. Status 200 alone must not make it a success.
        const FailingAllocation failure;
        EXPECT_EQ(Finish(started), "4 200:");
    }
    {
        const FailingFileCall failure(FileCall::Write);
        EXPECT_EQ(Finish(HTTPClient_Download(NewClient(), root.c_str(), "file", onEvent, kTimeoutMs)), "4 200:");
    }
    // Neither the file nor any partial one may remain. The same download then works, and its body
    // goes to the file, not to the callback.
    EXPECT_EQ(CountEntries("."), 0u);
    EXPECT_EQ(Finish(HTTPClient_Download(NewClient(), root.c_str(), "file", onEvent, kTimeoutMs)), "2 200:");
    EXPECT_EQ(ReadFile("file"), body);
}

TEST_F(Curl, SendsBodiesAndCredentials)
{
    // Echoes method and body, so that each outcome shows what the server really received.
    server.otherwise = [](const HTTPTestRequest& request) { return Reply::Ok(request.method + " " + request.body); };
    HTTPClient_SetAuthorization(NewClient(), "user", "pass");
    EXPECT_EQ(Finish(HTTPClient_POST(*client, root.c_str(), "text", onEvent, kTimeoutMs)), "2 200:POST text");
    EXPECT_PRED2(Contains, server.requests.at(0).head, "\r\nAuthorization: Basic dXNlcjpwYXNz\r\n");

    // The library's own report of a transfer goes to stderr, and would show the credentials.
    WriteFile("up", "file");
    ASSERT_EQ(HTTPClient_SetHeader(NewClient(), "Expect", ""), 0); // The server does not invite the body.
    HTTPClient_SetAuthorization(*client, "user", "pass");
    testing::internal::CaptureStderr();
    EXPECT_EQ(Finish(HTTPClient_Upload(*client, root.c_str(), "up", onEvent, kTimeoutMs)), "2 200:PUT file");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    EXPECT_PRED2(Contains, server.requests.at(1).head, "\r\nAuthorization: Basic dXNlcjpwYXNz\r\n");
}

TEST_F(Curl, VerifiesTheServer)
{
    TestAuthority authority;
    authority.InstallAsSystemBundle();
    // The second certificate names another host, and the third has the right name but comes from
    // an authority that is not in the bundle. Both fail before any HTTP status, hence the 0.
    const struct {
        TestCertificate certificate;
        const char* outcome;
    } cases[] = {
        {authority.Issue("localhost"), "2 200:secret"},
        {authority.Issue("elsewhere"), "4 0:"},
        {TestAuthority().Issue("localhost"), "4 0:"},
    };
    for (const auto& c : cases) {
        HTTPTestServer secure(0, &c.certificate);
        secure.replies["/"] = Reply::Ok("secret");
        EXPECT_EQ(Get(secure.Url()), c.outcome);
    }
}

TEST_F(Curl, ATimeOutDoesNotWaitForADeadNameServer)
{
    // Takes the queries and never answers. With the resolver's own time-out at 30 s, a client that
    // waited for the lookup would overrun the 15 s limit below.
    const UDPTestServer silent(53);
    WriteFile("etc/resolv.conf", "nameserver 127.0.0.1\noptions timeout:30 attempts:1\n");
    // A mount namespace of its own, made private, keeps the replaced /etc from showing in the rest
    // of the system. This needs the right to mount.
    ASSERT_EQ(unshare(CLONE_NEWNS), 0);
    ASSERT_EQ(mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr), 0);
    ASSERT_EQ(mount("etc", "/etc", nullptr, MS_BIND, nullptr), 0);

    // The lookup runs on a thread of the library, and so on the real clock.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    const int started = HTTPClient_GET(NewClient(), "http://dead.test/", onEvent, kTimeoutMs);
    // Simulated time must stand still until the query is out, or the request could time out before
    // the lookup has begun.
    while (silent.received.empty() && std::chrono::steady_clock::now() < limit)
        Rotate();
    EXPECT_EQ(Finish(started), "3 0:");
    EXPECT_TRUE(std::chrono::steady_clock::now() < limit);
    // The process stays in its new namespace, so the real /etc must come back for whatever runs
    // after this test.
    umount2("/etc", MNT_DETACH);
}

TEST_F(Curl, NoEventFollowsADisposalOrAFailedStart)
{
    server.replies["/"] = {Reply::CutShort("abcd").bytes, false};
    ASSERT_EQ(HTTPClient_GET(NewClient(), root.c_str(), onEvent, kTimeoutMs), 0);
    ASSERT_TRUE(RunUntil([&] { return percent == 50; }));
    // Cleared so that a progress event after the disposal would show. A disposal by the owner
    // brings no final event either.
    percent = 0;
    HTTPClient_Dispose(client);
    RunFor(2 * kTimeoutMs, 1000);
    EXPECT_TRUE(server.connections.at(0).peerClosed);

    ASSERT_EQ(HTTPClient_GET(NewClient(), root.c_str(), onEvent, kTimeoutMs), 0);
    // Takes the global state away under a running transfer. That transfer ends without an event,
    // and a new start is refused with -2, also without one.
    CurlGlobal_Dispose();
    EXPECT_EQ(HTTPClient_GET(NewClient(), root.c_str(), onEvent, kTimeoutMs), -2);
    RunFor(2 * kTimeoutMs, 1000);
    EXPECT_EQ(outcome, "");
    EXPECT_EQ(percent, 0);
}

class PlainHTTP : public WorkerTest {
protected:
    PlainHTTP() { EXPECT_EQ(wHTTPClient_Initialize("localhost", server.Port(), client), 0); }

    static int OnStatus(PlainHTTP& test, wHTTPClient& client, wHTTPClientStatus status)
    {
        // The status is the index, so the entries must stand in the order of the enumeration:
        // sent, progress, done, time-out.
        const std::string entries[] = {"sent ", Format("%.2f ", client.progress),
                                       Format("%i:%s", client.status, client.response.CString()), "timeout"};
        test.log += entries[status];
        return test.result;
    }

    std::string Finish(int started)
    {
        EXPECT_EQ(started, 0);
        // Twelve seconds outlast the time-out of a request that was started with 0. The client
        // itself lives on, but its socket must be closed.
        RunFor(12'000, 100);
        EXPECT_FALSE(client->tcp.socket);
        return std::exchange(log, "");
    }

    HTTPTestServer server;
    Owned<wHTTPClient> client;
    const wHTTPClientCallback onStatus = Bind<OnStatus>(*this);
    std::string log;
    int result = 0;
};

TEST_F(PlainHTTP, PostsAndReportsTheBodyAsItComes)
{
    server.replies["/q"] = {"HTTP/1.1 200 OK\r\ncontent-length: 4\r\n\r\n", false};
    ASSERT_EQ(wHTTPClient_SetAuthorization(*client, "user", "pass"), 0);
    const int started = wHTTPClient_POST(*client, "/q", "{}", onStatus, 5);
    // A busy client refuses a second request with 1, and the first goes on undisturbed, as the log
    // and the recorded head show.
    EXPECT_EQ(wHTTPClient_POST(*client, "/other", "other", {}, 5), 1);
    // The pieces bring the body to 1, 2 and 4 of its 4 bytes, hence the fractions 0.25, 0.50 and
    // 1.00.
    for (const char* piece : {"a", "b", "cd"}) {
        RunFor(3'500, 100);
        server.connections.at(0).Send(piece);
    }
    EXPECT_EQ(Finish(started), "sent 0.25 0.50 1.00 200:abcd");
    EXPECT_EQ(server.requests.at(0).head + server.requests[0].body,
              "POST /q HTTP/1.1\r\nHost: localhost\r\nUser-Agent: Vond wHTTPClient\r\nConnection: close\r\n"
              "Authorization: Basic dXNlcjpwYXNz\r\nContent-Length: 2\r\n\r\n{}");
}

TEST_F(PlainHTTP, OneClientServesOneResponseAfterAnother)
{
    // Any status with a whole body is a finished response here, even 404. A body cut short ends in
    // a time-out, not as a shorter body, and so does a chunked one, whose chunk lines must not
    // pass for content.
    const struct {
        Reply reply;
        const char* log;
    } cases[] = {
        {Reply::With(404, "page"), "sent 404:page"},
        {Reply::Ok(), "sent 200:"},
        {{"HTTP/1.1 abc OK\r\nContent-Length: x\r\n\r\n"}, "sent -100:"},
        {{"HTTP/1.1 200\r\nno colon\r\n\r\n"}, "sent 0:"},
        {{"\r\n\r\n"}, "sent 0:"},
        {Reply::CutShort("abcd"), "sent timeout"},
        {Reply::Silence(), "sent timeout"},
        {{"HTTP/1.1 200 OK\r\ntransfer-encoding: gzip, Chunked\r\n\r\n4\r\nabcd\r\n0\r\n\r\n"}, "sent timeout"},
    };
    for (const auto& c : cases) {
        server.replies["/"] = c.reply;
        EXPECT_EQ(Finish(wHTTPClient_GET(*client, "/", onStatus, 0)), c.log) << c.reply.bytes;
    }
    // Nothing is sent when no connection comes about, so the log holds the time-out alone.
    ASSERT_EQ(wHTTPClient_Initialize("localhost", 9, client), 0);
    EXPECT_EQ(Finish(wHTTPClient_POST(*client, "/", "", onStatus, 0)), "timeout");
}

TEST_F(PlainHTTP, AFloodOfHeadersIsNotKeptButItsLengthCounts)
{
    std::string head = "HTTP/1.1 200 OK\r\n";
    // Each header has a name of its own. Content-Length comes last, long after the limit on kept
    // headers is reached, and must still mark where the body ends.
    for (int i = 0; i < 11'000; ++i)
        head += Format("%x:\n", i);
    server.replies["/"] = {head + "Content-Length: 2\r\n\r\nok"};
    EXPECT_TRUE(Finish(wHTTPClient_GET(*client, "/", onStatus, 0)).ends_with("200:ok"));
    EXPECT_EQ(client->responseHeaders.m_Count, wHTTPClient::kMaxResponseHeaders);
    EXPECT_EQ(client->contentLength, 2u);
}

TEST_F(PlainHTTP, ACallbackMayEndTheClientEitherWay)
{
    server.replies["/"] = Reply::Ok(std::string(3000, 'x'));
    // The callback now returns 1 for every status. The request still runs to its end, after which
    // the client's task is gone, though the object remains for `Finish` to read.
    result = 1;
    EXPECT_PRED2(Contains, Finish(wHTTPClient_GET(*client, "/", onStatus, 0)), "200:xxx");
    EXPECT_EQ(LiveTasks(), 1) << "the server's";

    for (const auto at : {wHTTPClient_STATUS_SENT, wHTTPClient_STATUS_PROGRESS, wHTTPClient_STATUS_DONE}) {
        // Disposes the client from inside its own callback, once at each stage. After such a call
        // the client's code must not touch the object again.
        auto dispose = [&](wHTTPClient&, wHTTPClientStatus status) {
            if (status == at)
                wHTTPClient_Dispose(client);
            return 0;
        };
        ASSERT_EQ(wHTTPClient_Initialize("localhost", server.Port(), client), 0);
        ASSERT_EQ(wHTTPClient_GET(*client, "/", Bind(dispose), 0), 0);
        RunFor(500);
        EXPECT_FALSE(client);
        EXPECT_EQ(LiveTasks(), 1);
    }
}

} // namespace
