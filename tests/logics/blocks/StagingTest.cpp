/*
 * Tests blocks that switch stages or drive an actuator over time: two sequencers, an increase and
 * decrease drive, a round of eight timed stages, and a preheat planner that needs its storage.
 * Most tests are one long Play, whose rows depend on the time and state left by the rows before,
 * so changing a duration shifts what follows. Rows of 0 seconds show what another pass does
 * without time passing.
 */
#include "logics/blocks/BlockTest.h"

namespace {

constexpr uint32_t kBinarySequencer = 306, kSequencer = 310, kIncreaseDecrease = 607, kMultiStage = 610;
constexpr uint32_t kPreheatPlanner = 615;

using Staging = BlockTest;

/// Constants for a `MultiStage` that has only these of its first three stages.
std::string StageTimes(const std::string& firstThree)
{
    // A stage with a time of 0 is left out of the round, so these zeros shorten it to the first
    // three.
    return firstThree + " Stage4Time=0 Stage5Time=0 Stage6Time=0 Stage7Time=0 Stage8Time=0";
}

TEST_F(Staging, BinarySequencerRoundsTheDemand)
{
    const char* const allOff = "Stage1=false Stage2=false Stage3=false Stage4=false Effective=0";
    // The stages are the bits of a step number. Three stages make 7 steps: 50 percent is 3.5,
    // rounded to 4, which is Stage3 alone and 4 / 7 = 57.14 percent. StageNumber=9 is cut to 4
    // stages: 90 percent of 15 is 13.5, rounded to 14, which is all but Stage1.
    Check(kBinarySequencer,
          {
              {"StageNumber=3", "Input=50", "Stage1=false Stage2=false Stage3=true Effective~57.14 Remaining~-7.14"},
              {"StageNumber=3 Type=1", "Input=50", "Stage1=false Stage3=true Effective~57.14 Remaining~7.14"},
              {"StageNumber=3 Type=1", "Input=0", "Stage1=true Stage2=false"},
              {"StageNumber=3", "Input=100", "Stage1=true Stage2=true Stage3=true Stage4=false Effective=100"},
              {"Type=7", "Input=90 StageNumber=9", "Stage1=false Stage2=true Stage3=true Stage4=true Effective~93.33"},
              {"StageNumber=1", "Input=100", allOff},
              {"StageNumber=3", "Input=-1", allOff},
              {"StageNumber=3 Type=1", "Input=-1", allOff},
              {"StageNumber=3 Type=1", "Input=nan", allOff},
              {"", "Input=100 StageNumber=nan", allOff},
          });
}

TEST_F(Staging, SequencerSpacesItsStages)
{
    Load(kSequencer, "Stage1_ON=20 Stage1_OFF=18 Stage2_ON=22 Stage2_OFF=20 MinOn=3");
    // Input=30 asks for both stages at once, but the second waits 2 seconds after the first. Going
    // down, both must first serve MinOn=3, and then they leave one second apart.
    Play({{0, "", "Enabled=false"},
          {0, "Input=30", "Enabled=true Stage1=true Stage2=false Stage3=false StageCount=1"},
          {1.5, "", "Stage2=false"},
          {0.5, "", "Stage2=true StageCount=2"},
          {0.5, "Input=0", "StageCount=2"},
          {3, "", "StageCount=2"}, // the least times end in this pass
          {0, "", "Stage1=false Stage2=true"},
          {0.5, "", "Stage2=true"},
          {0.5, "", "Stage2=false"}});
    Load(kSequencer, "Stage6_ON=5 Stage6_OFF=8 MinOn=0 MinOff=0");
    // An ON value below OFF turns the direction round: the stage comes on under 5 and stays on at
    // 7, between the two.
    Play({{0, "Input=5", "Stage6=false"},
          {0, "Input=4", "Stage6=true"},
          {5, "Input=7", "Stage6=true"},
          {5, "", "Stage6=true"},
          {5, "Enable=false", "Stage6=false Enabled=false StageCount=0"}});
}

TEST_F(Staging, ActuatorRunsShutAndThenFollows)
{
    Load(kIncreaseDecrease, "Time=0");
    // The true position is unknown at first, so the drive closes for the full 120 seconds and
    // counts from 0 afterwards. From there 30 seconds are 30 / 120 = 25 percent. Near either end
    // the drive stays on after the computed position is reached, which takes up any error in the
    // count.
    Play({{0, "Input=50", "Startup=120 Decrease=false"},
          {119, "", "Startup=1 Decrease=true Increase=false"},
          {1, "", "Startup=0 Decrease=false Increase=false"},
          {30, "", "Position=25 Increase=true"},
          {100, "Disable=true", "Position=25 Increase=false"},
          {6, "Disable=false Input=nan", "Position=25 Increase=false Decrease=false"},
          {31, "Input=50", "Position=50 Increase=true"},
          {1, "Input=50.1", "Position=50 Increase=false"},
          {6, "Input=0.1", "Position=45 Decrease=true"},
          {60, "", "Position=0.1"},
          {1, "", "Decrease=true"},
          {200, "Input=500", "Position=100"},
          {1, "", "Increase=true Decrease=false"}});
}

TEST_F(Staging, ActuatorIsNeverDrivenBothWays)
{
    Load(kIncreaseDecrease, "Edges=5 Time=100");
    // With Edges=5 both 3 and 97 count as the ends. At 97 the closing drive would be due from
    // position 100, but the opening one is still held on, and just one of them may run.
    Play({{0, "Input=3", ""},
          {100, "", ""},
          {1, "", "Decrease=true Increase=false"},
          {200, "Input=100", "Position=100"},
          {1, "Input=97", "Increase=true Decrease=false"}});
}

TEST_F(Staging, MultiStageGoesRound)
{
    Load(kMultiStage, StageTimes("Stage2Time=0 Stage3Time=5"));
    // TimeToNext includes the pause after a stage, 10 + 1 = 11. A forced stage runs even with a
    // time of 0, while the interrupted one's time goes on: 6 - 2 = 4. NextStage acts on its rise,
    // so holding it doesn't skip further, and enabling again starts over at the first stage.
    Play({{0, "", "Active=true CurrentStage=1 Stage1=true TimeToNext=11"},
          {10, "", "CurrentStage=1 Stage1=false TimeToNext=1"},
          {1, "", "CurrentStage=3 Stage2=false Stage3=true TimeToNext=6"},
          {1, "ForceStage=2", "CurrentStage=2 Stage2=true Stage3=false TimeToNext=0"},
          {1, "ForceStage=0", "Stage2=false Stage3=true TimeToNext=4"},
          {1, "NextStage=true", "Stage3=false"},
          {1, "", "Stage1=true"},
          {1, "NextStage=false", "Stage1=true"},
          {1, "NextStage=true", "Stage1=false"},
          {0, "Enabled=false", "Active=false CurrentStage=0 TimeToNext=0"},
          {0, "Enabled=true", "Stage1=true TimeToNext=11"}});
}

TEST_F(Staging, MultiStageSearchesEveryStage)
{
    Load(kMultiStage, StageTimes("Stage1Time=0 Stage2Time=0 Stage3Time=0 Delay=0"));
    // The search must end when no stage has a time, and must reach the last stage and come round
    // to it again when it's the only one.
    Play({{0, "", "CurrentStage=0 TimeToNext=0 Stage1=false"},
          {1, "Stage8Time=-4", "CurrentStage=8 TimeToNext=1"},
          {1, "", "CurrentStage=8 Stage8=true TimeToNext=1"},
          {1, "Stage8Time=0", "CurrentStage=0 Stage8=false"}});
}

TEST_F(Staging, MultiStageStandsStillWhileHeld)
{
    Load(kMultiStage);
    // Pause keeps the stage on and Inhibit turns it off, but both keep the remaining time, 11 - 4
    // = 7, unlike Enabled=false. NextStage is ignored during a pause, and a pause between two
    // stages leaves both off.
    Play({{0, "Pause=true", "Stage1=true TimeToNext=11"},
          {30, "", "Stage1=true TimeToNext=11"},
          {30, "NextStage=true", "Stage1=true TimeToNext=11"},
          {0, "Pause=false", "Stage1=true"},
          {4, "Inhibit=true", "Active=false CurrentStage=0 Stage1=false TimeToNext=7"},
          {30, "", "TimeToNext=7"},
          {0, "Inhibit=false", "Active=true Stage1=true"},
          {6, "", "Stage1=false"},
          {0.5, "Pause=true", "TimeToNext=0.5"},
          {30, "", "CurrentStage=1 Stage1=false Stage2=false TimeToNext=0.5"},
          {0.25, "Pause=false", "Stage2=false"},
          {0.25, "", "Stage2=true TimeToNext=11"}});
}

TEST_F(Staging, PreheatPlannerNeedsItsFile)
{
    // A plain file takes the name of the directory the planner stores in, so loading has to fail.
    // It must be removed before the second half, where the directory is made.
    WriteFile("PH", "in the way");
    EXPECT_TRUE(Contains(ConsoleOf([&] { EXPECT_FALSE(TryLoad(kPreheatPlanner)); }), "FileEEPROM_Initialize: -2"));
    std::remove("PH");
    Check(kPreheatPlanner, {{"", "IndoorTemp=1 Setpoint=20 OutdoorTemp=0 LeadTime=9", "Active=false TimeToOn=0"}});
    EXPECT_TRUE(PathExists(std::string("PH/") + kBlockUuid + ".ph"));
}

} // namespace
