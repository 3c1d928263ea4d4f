/*
 * Runs the booking block against a scripted HTTP server on a simulated clock, so that a minute
 * between requests costs no real time. `Start` loads the block with the server's port and makes
 * one pulse. `Answer` scripts the next reply and steps past the request, and `Booked` writes such
 * a reply. Each `Answer` takes 61 seconds off a booking that is already known, which the later
 * times in a test must allow for.
 */
#include "Libs/Format.h"
#include "logics/blocks/BlockTest.h"
#include "support/WorkerTest.h"
#include "support/network/TestServers.h"

namespace {

constexpr uint32_t kTesraBokning = 608;

/// The block asks a server on loopback once a minute.
class Booking : public BlockTest {
protected:
    HTTPTestServer server;

    void Start(const char* id = "room \"1\"")
    {
        Load(kTesraBokning,
             Format("Address='127.0.0.1' Port=%u URL='/next' UpdateInterval=60 UUID='%s'", server.Port(), id));
        Set("SetpHigh=22 SetpLow=16 SetpClean=18 Setpoint1=1 Setpoint5=5");
        Step();
    }

    /// A minute later the block asks, and shows the answer on the pulse after that.
    void Answer(const std::string& json)
    {
        server.replies["/next"] = HTTPTestReply::Ok(json);
        const size_t asked = server.requests.size();
        Step(60);
        WorkerTest::Rotate(200);
        EXPECT_EQ(server.requests.size(), asked + 1);
        Step(1);
    }

    /// The times count from the moment at which `Answer` returns.
    static std::string Booked(int startS, int endS, const std::string& more = "")
    {
        // The 61 seconds are the 60 and the 1 that `Answer` steps. This runs as its argument,
        // before either step.
        const auto then = static_cast<int>(SystemTime() + 61);
        return Format(R"({"success":0,"start":%i,"end":%i%s})", then + startS, then + endS, more.c_str());
    }
};

TEST_F(Booking, FollowsABookingFromAheadToItsEnd)
{
    Start();
    Expect("HasBooking=false NextTitle='Ingen bokning' TimeToStart=4294967295");
    Step(1);
    WorkerTest::Rotate(200);
    EXPECT_TRUE(server.connections.empty());
    Start();

    Answer(Booked(5400, 9000, R"(,"heat":-1)"));
    EXPECT_EQ(server.requests[0].method + server.requests[0].body, R"(POST{"method":"getNext","uuid":"room \"1\""})");
    Expect("HasBooking=true Active=false TimeToStart=5400 TimeToEnd=9000 NextTitle='Extern bokning' NextSetpoint=16 "
           "InfoText='Bokad om: 1h 30m 0s'");

    // Unusable replies leave the known booking alone. The three take 3 x 61 = 183 s, hence the
    // 5400 - 183 below.
    for (const char* useless : {"{", "{}", R"({"success":7})"}) {
        Answer(useless);
        Expect("HasBooking=true NextSetpoint=16");
    }
    // At the very second of the start or the end the old state still holds, and it changes one
    // second later. Lowering SetpLow to 10 does not move the 16 already chosen.
    Play({{5400 - 183, "", "Active=false TimeToStart=0"},
          {1, "SetpLow=10", "Active=true TimeToEnd=3599 InfoText='Avslutas om 59m 59s' NextSetpoint=16"},
          {3599, "", "Active=true TimeToEnd=0"},
          {1, "", "HasBooking=false Active=false InfoText='' NextSetpoint=22 NextTitle='Ingen bokning'"}});
}

TEST_F(Booking, ChoosesTheSetpointByTheHeatCodeAlsoForABookingThatRunsAlready)
{
    Start();
    // Codes -4 and -8 pick Setpoint1 and Setpoint5, -3 picks SetpClean, and -9 falls back to
    // SetpHigh. A positive value is itself the setpoint, without its fraction: 21.5 gives 21.
    const std::pair<const char*, const char*> cases[] = {{"-9", "22"}, {"-8", "5"},  {"-6", "22"},  {"-4", "1"},
                                                         {"-3", "18"}, {"-2", "22"}, {"21.5", "21"}};
    for (const auto& [heat, setpoint] : cases) {
        Answer(Booked(-10, 600, Format(R"(,"title":"Kör","heat":%s)", heat)));
        Expect(Format("Active=true NextTitle='Kör' NextSetpoint=%s", setpoint));
    }
    // SetpMax caps the booked 21, and then also the SetpHigh of 22 that applies without a booking.
    Set("SetpMax=20");
    Answer(Booked(10, 600, R"(,"heat":21)"));
    Expect("NextSetpoint=20");
    Answer(R"({"success":1})");
    Expect("HasBooking=false NextTitle='Ingen bokning' TimeToEnd=4294967295 NextSetpoint=20");
}

TEST_F(Booking, OutlastsASilentServerAndAReloadDuringARequest)
{
    server.replies["/next"] = HTTPTestReply::Silence();
    Start();
    EXPECT_TRUE(Contains(ConsoleOf([] { WorkerTest::RunFor(61'000); }), "wHTTPClient_STATUS_TIMEOUT"));
    EXPECT_EQ(server.requests.size(), 1U);
    WorkerTest::RunFor(3'000);
    ASSERT_EQ(server.requests.size(), 2U);

    // This reload comes while the second request waits. The late reply must reach nobody, and no
    // third connection may follow.
    Start("");
    server.connections.back().Send(HTTPTestReply::Ok(Booked(0, 10)).bytes);
    EXPECT_TRUE(Contains(ConsoleOf([] { WorkerTest::RunFor(5'000); }), "No Schedule-UUID"));
    EXPECT_TRUE(server.connections.back().peerClosed);
    EXPECT_EQ(server.connections.size(), 2U);
}

} // namespace
