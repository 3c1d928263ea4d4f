/*
 * Runs the HTTP client's requests against local test servers and compares the text that their
 * callbacks leave in outcome. A test sets the server's replies, starts a request and hands the
 * start's result to Finish, which turns the worker until a callback has written and then checks
 * that tasks and descriptors are back at their idle counts. SetUp takes those counts, so a test
 * that opens servers of its own must count again.
 */
#include "network/SimpleHTTPClient.h"

#include "Libs/Format.h"
#include "support/Disk.h"
#include "support/Heap.h"
#include "support/WorkerTest.h"
#include "support/network/TestAuthority.h"
#include "support/network/TestServers.h"

#include <sys/stat.h>

namespace {

using Reply = HTTPTestReply;

class SimpleHTTP : public WorkerTest {
protected:
    static constexpr uint64_t kTimeoutMs = 2000;

    // Appends instead of assigning, so a second callback for one request would show, as in
    // "done:done:". A failure gives its code and text first, as in "404 Not Found:not there".
    static void OnEnd(SimpleHTTP& test, SimpleHTTPClientEvent event, SimpleHTTPClient& request)
    {
        test.outcome += event == SimpleHTTPClient_Event_Done
                            ? "done:"
                            : Format("%u %s:", request.code, SimpleHTTPClient_GetErrorString(request));
        test.outcome += SimpleHTTPClient_GetBody(request);
    }

    /// Runs the request that has just been started, checks that it leaves nothing behind, and gives its callbacks.
    std::string Finish(int started)
    {
        EXPECT_EQ(started, 0);
        EXPECT_TRUE(RunUntil([&] { return !outcome.empty(); }, 60'000));
        // Two more time-outs give a late second callback the chance to reach outcome before it is
        // returned.
        RunFor(2 * kTimeoutMs, 100);
        EXPECT_EQ(LiveTasks(), idleTasks);
        EXPECT_EQ(CountOpenDescriptors(), idleDescriptors);
        // Emptied for the next request, whose wait would otherwise end at once.
        return std::exchange(outcome, "");
    }

    std::string Get(const std::string& url) { return Finish(SimpleHTTPClient_GET({url, onEnd, kTimeoutMs})); }

    std::string Download(const Reply& reply, const char* path = "file")
    {
        server.replies["/"] = reply;
        return Finish(SimpleHTTPClient_DOWNLOAD({server.Url(), onEnd, kTimeoutMs, path}));
    }

    void CountAsIdle()
    {
        idleTasks = LiveTasks();
        idleDescriptors = CountOpenDescriptors();
    }

    void SetUp() override { CountAsIdle(); }

    HTTPTestServer server;
    const SimpleHTTPClientCallback onEnd = Bind<OnEnd>(*this);
    const std::string large = std::string(30'000, 'a') + "end";
    std::string outcome;
    int idleTasks = 0;
    size_t idleDescriptors = 0;
};

TEST_F(SimpleHTTP, WritesEachKindOfRequest)
{
    server.otherwise = [](auto&) { return Reply{"HTTP/1.1 200 OK\r\n\r\n"}; };
    WriteFile("up", large);
    EXPECT_EQ(Get(server.Url("/a/b?x=1#top")), "done:");
    EXPECT_EQ(Get(server.Url("")), "done:");
    EXPECT_EQ(Finish(SimpleHTTPClient_POST(server.Url("/p"), AsBytes("abc"), kTimeoutMs, onEnd)), "done:");
    EXPECT_EQ(Finish(SimpleHTTPClient_UPLOAD(server.Url("/u"), "up", kTimeoutMs, onEnd)), "done:");
    EXPECT_EQ(Finish(SimpleHTTPClient_PUT(server.Url("/u"), "up", kTimeoutMs, onEnd)), "done:");

    std::vector<std::string> sent;
    for (const HTTPTestRequest& request : server.requests)
        sent.push_back(request.head + request.body);
    // The fragment "#top" is not sent, an empty path becomes "/", and the announced 30003 is the
    // file's 30'000 + 3 bytes.
    EXPECT_EQ(sent, (std::vector<std::string>{
                        "GET /a/b?x=1 HTTP/1.1\r\nHost: localhost\r\n\r\n",
                        "GET / HTTP/1.1\r\nHost: localhost\r\n\r\n",
                        "POST /p HTTP/1.1\r\nHost: localhost\r\nContent-Length: 3\r\n\r\nabc",
                        "POST /u HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30003\r\n\r\n" + large,
                        "PUT /u HTTP/1.1\r\nHost: localhost\r\nContent-Length: 30003\r\n\r\n" + large,
                    }));
}

TEST_F(SimpleHTTP, EveryResponseEndsInExactlyOneCallback)
{
    const std::string ok = "HTTP/1.1 200 OK\r\n";
    // The announced length rules the body: with 2, "abcd" gives "ab". 4294967297 is 2^32 + 1 and
    // would wrap to 1 in 32 bits, which the single "x" would satisfy, so it has to be refused.
    const struct {
        Reply reply;
        // The client's own errors have small codes, while the server's keep the HTTP status. After
        // a time-out the part of the body that came stays readable, here "ab".
        std::string outcome;
    } cases[] = {
        {Reply::Ok(large), "done:" + large},
        {Reply::With(226, "x"), "done:x"},
        {Reply::With(404, "not there"), "404 Not Found:not there"},
        {Reply::With(299), "6 Invalid code:"},
        {{ok + "CONTENT-LENGTH:  2 \r\n\r\nabcd"}, "done:ab"},
        {{ok + "no colon\r\n\r\nunannounced"}, "done:"},
        {{ok + "Content-Length: -1\r\n\r\n"}, "7 Invalid header:"},
        {{ok + "Content-Length: 1x\r\n\r\n"}, "7 Invalid header:"},
        {{ok + "Content-Length: 4294967297\r\n\r\nx"}, "7 Invalid header:"},
        {{ok + std::string(70'000, 'x')}, "7 Invalid header:"},
        {{"\r\n\r\n"}, "7 Invalid header:"},
        {{"HTTP/1.1 200\r\nA: b\r\n\r\n"}, "7 Invalid header:"},
        {{"HTTP/1.1 \r\n\r\n"}, "6 Invalid code:"},
        {{ok}, "1 Timeout:"},
        {Reply::CutShort("abcd"), "1 Timeout:ab"},
        {Reply::Silence(), "1 Timeout:"},
    };
    for (const auto& c : cases) {
        server.replies["/"] = c.reply;
        EXPECT_EQ(Get(server.Url()), c.outcome) << c.reply.bytes.substr(0, 60);
    }
    EXPECT_EQ(Get("http://localhost:9/"), "1 Timeout:");
    EXPECT_EQ(Get("http://no.resolver/"), "2 Connection failed:");
}

TEST_F(SimpleHTTP, StoresSixteenHeadersButReadsThemAll)
{
    std::string headers = "Content-Type: application/json\r\n";
    // With Content-Type first, X-16 is the sixteenth header, at index 15. X-17 to X-19 and the
    // length, which the body needs, come after it and are read without being stored.
    for (int i = 2; i < 20; ++i)
        headers += Format("X-%i:  Value: %i\r\n", i, i);
    server.replies["/"] = Reply::With(200, large, headers);

    auto inspect = [&](SimpleHTTPClientEvent, SimpleHTTPClient& request) {
        outcome = AsText(request.response.Unread());
        EXPECT_EQ(request.protocol, "HTTP/1.1");
        EXPECT_EQ(request.reason, "Status");
        EXPECT_EQ(request.contentKind, SimpleHTTPClient::ContentKind::Json);
        EXPECT_EQ(request.headerCount, 16u);
        // Names are stored in lower case; a value loses its leading spaces and keeps further
        // colons.
        EXPECT_EQ(request.headers[15].name, "x-16");
        EXPECT_EQ(request.headers[15].value, "Value: 16");
    };
    EXPECT_EQ(Finish(SimpleHTTPClient_GET({server.Url(), Bind(inspect)})), large + '\0');
}

TEST_F(SimpleHTTP, ASlowPeerIsWaitedForAndABrokenOneIsNot)
{
    server.replies["/"] = Reply::Silence();
    int started = SimpleHTTPClient_GET({server.Url(), onEnd, kTimeoutMs});
    for (const char byte : Reply::Ok("slow").bytes) {
        // Each byte comes after 1800 ms, within the 2000 allowed, though the whole reply takes
        // many times that: the time-out has to start afresh with every byte.
        RunFor(kTimeoutMs - 200, 100);
        server.connections.at(0).Send({&byte, 1});
    }
    EXPECT_EQ(Finish(started), "done:slow");

    started = SimpleHTTPClient_GET({server.Url(), onEnd, kTimeoutMs});
    RunFor(100);
    server.connections.at(1).Reset();
    EXPECT_EQ(Finish(started), "4 Read failed:");

    WriteFile("up", large);
    started = SimpleHTTPClient_PUT(server.Url(), "up", kTimeoutMs, onEnd);
    // Enough passes for the third connection to exist but too few to send the whole file, so the
    // reset hits a write.
    Rotate(7);
    server.connections.at(2).Reset();
    EXPECT_EQ(Finish(started), "3 Write failed:");
}

TEST_F(SimpleHTTP, AnUploadSendsTheAnnouncedSizeOrFails)
{
    server.replies["/"] = Reply::Ok();
    // No "up" exists yet. The start still succeeds, and the failure comes through the callback.
    EXPECT_EQ(Finish(SimpleHTTPClient_PUT(server.Url(), "up", kTimeoutMs, onEnd)), "4 Read failed:");

    for (const auto& [later, expected] : {std::pair{large + large, "done:"}, {"short", "3 Write failed:"}}) {
        WriteFile("up", large);
        const int started = SimpleHTTPClient_PUT(server.Url(), "up", kTimeoutMs, onEnd);
        // The size was fixed when the request started. A file that grew is sent up to the
        // announced 30003 bytes, and one that shrank to 5 cannot fill them and fails.
        WriteFile("up", later);
        EXPECT_EQ(Finish(started), expected);
    }
    EXPECT_EQ(server.requests.at(0).body, large);
    // The first connection belongs to the absent file: it was opened, but not even a head was
    // sent.
    EXPECT_EQ(server.connections.at(0).received, "");
}

TEST_F(SimpleHTTP, ADownloadReplacesItsTargetWholeOrNotAtAll)
{
    WriteFile("file", "old");
    EXPECT_EQ(Download(Reply::With(404, "error page")), "404 Not Found:");
    EXPECT_EQ(Download(Reply::CutShort(large)), "1 Timeout:");
    EXPECT_EQ(Download({"HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nnew\r\n0\r\n\r\n"}),
              "7 Invalid header:");
    EXPECT_EQ(Download(Reply::Ok(large), "missing/file"), "11 Failed on save:");
    // A failed sync counts like a failed write: neither may end in "done:".
    for (const FileCall call : {FileCall::Write, FileCall::Sync}) {
        const FailingFileCall failure(call);
        EXPECT_EQ(Download(Reply::Ok(large)), "11 Failed on save:");
    }
    // Just "file" is there, so no failure above has left a partial file beside it.
    EXPECT_EQ(CountEntries("."), 1u);

    ASSERT_EQ(symlink("file", "link"), 0);
    // The link is replaced, not followed: "file" keeps its old text, and "link" becomes a regular
    // file for the owner alone. lstat looks at the entry itself, where stat would follow a link.
    EXPECT_EQ(Download(Reply::Ok(large), "link"), "done:");
    EXPECT_EQ(ReadFile("file"), "old");
    EXPECT_EQ(ReadFile("link"), large);
    struct stat status = {};
    lstat("link", &status);
    EXPECT_EQ(status.st_mode, S_IFREG | 0600u);

    EXPECT_EQ(Download(Reply::Ok()), "done:");
    EXPECT_EQ(ReadFile("file"), "");
}

TEST_F(SimpleHTTP, DroppingTheHandleAtAnyStepLeavesNothing)
{
    server.replies["/"] = Reply::Ok(large);
    // Each round lets the download run one pass longer before the handle goes out of scope, which
    // must cancel it without a callback. The handle empties itself when the request ends, and that
    // round leaves the loop for Finish to check its one "done:".
    for (int steps = 0; steps < 100; ++steps) {
        {
            SimpleHTTPClientHandle handle;
            ASSERT_EQ(SimpleHTTPClient_DOWNLOAD({server.Url(), onEnd, kTimeoutMs, "file"}, &handle), 0);
            Rotate(steps);
            if (!handle)
                break;
        }
        Rotate(30);
        ASSERT_EQ(outcome, "") << steps;
        ASSERT_EQ(CountEntries("."), 0u) << steps;
    }
    EXPECT_EQ(Finish(0), "done:");
}

TEST_F(SimpleHTTP, AHandleServesOneRequestAfterAnother)
{
    server.replies["/last"] = Reply::Ok("last");
    SimpleHTTPClientHandle handle;
    auto chain = [&](SimpleHTTPClientEvent, SimpleHTTPClient& request) {
        // Starting on the same handle from inside the callback must leave the request being
        // reported readable, as the next line checks.
        EXPECT_EQ(SimpleHTTPClient_GET({server.Url("/last"), onEnd}, &handle), 0);
        EXPECT_EQ(request.code, 404u);
    };
    ASSERT_EQ(SimpleHTTPClient_GET({server.Url("/superseded"), onEnd}, &handle), 0);
    ASSERT_EQ(SimpleHTTPClient_GET({server.Url("/without-callback")}), 0);
    EXPECT_EQ(Finish(SimpleHTTPClient_GET({server.Url("/first"), Bind(chain)}, &handle)), "done:last");
    // No pass ran before "/first" took over the handle, so "/superseded" was dropped unsent. The
    // other three arrived, including the one without callback or handle.
    EXPECT_EQ(server.requests.size(), 3u);
}

TEST_F(SimpleHTTP, HTTPSTrustsTheSystemBundleAlone)
{
    TestAuthority authority;
    authority.InstallAsSystemBundle();
    const TestCertificate right = authority.Issue("localhost"), wrong = authority.Issue("elsewhere");
    HTTPTestServer honest(443, &right), impostor(0, &wrong);
    honest.replies["/"] = impostor.replies["/"] = Reply::Ok(large);
    const TCPAttemptCounter counter(4443);
    // The two servers and the counter were opened after SetUp had counted.
    CountAsIdle();

    EXPECT_EQ(Get("https://localhost"), "done:" + large);
    EXPECT_EQ(Get(impostor.Url()), "1 Timeout:");
    EXPECT_TRUE(impostor.requests.empty());
    EXPECT_EQ(Get("https://localhost:4443"), "1 Timeout:");
    EXPECT_EQ(counter.attempts, 2) << "once a second until the time-out";
}

TEST_F(SimpleHTTP, RefusesURLsThatLeadNowhereAndShowsNoSecret)
{
    // The line break in the last one would otherwise end the request line and slip in a header of
    // its own.
    for (const char* url : {"", "/only/a/path", "localhost/path", "http://localhost/a\r\nX: y"})
        EXPECT_EQ(SimpleHTTPClient_GET({url, onEnd}), -1) << url;
    EXPECT_EQ(LiveTasks(), idleTasks);

    const std::string log = ConsoleOf([&] { EXPECT_EQ(SimpleHTTPClient_PUT("http://u:pw@/?key=ab", "", 1, {}), -2); });
    EXPECT_EQ(log, "SimpleHTTPClient: Failed to initialize URL (-4): \"http://u:******@/?key=******\"\r\n"
                   "SimpleHTTPClient: Failed to initiate PUT request for URL: http://u:******@/?key=******\r\n");

    ASSERT_EQ(SimpleHTTPClient_GET({"http://h:81/a@b?monkey=1&key=ab&c=2"}), 0);
    // The task's name carries the URL and needs the same masking. "monkey" only ends in "key" and
    // stays readable, as does the "@" in the path, which marks no password.
    EXPECT_EQ(LinkedList_GetLast(g_StateMachineWorker.tasks)->name.View(),
              "SimpleHTTPClient/http://h:81/a@b?monkey=1&key=******&c=2");
    SimpleHTTPClient_DisposeAll();
    EXPECT_EQ(LiveTasks(), idleTasks);
}

TEST_F(SimpleHTTP, RunningOutOfMemoryIsNeverASuccess)
{
    server.replies["/"] = Reply::Ok("body");
    FailEachAllocation([&](const FailingAllocation& failure) {
        const bool started = SimpleHTTPClient_POST(server.Url(), AsBytes(large), kTimeoutMs, onEnd) == 0;
        // Finish runs only after a successful start, since a refused one leaves nothing to wait
        // for.
        const bool done = started && Finish(0) == "done:body";
        // Success must come exactly when no allocation failed.
        EXPECT_NE(done, failure.Happened());
        EXPECT_EQ(LiveTasks(), idleTasks);
    });
}

} // namespace
