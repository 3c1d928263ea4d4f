/*
 * Checks how a rights text is matched against one identity and how its entries are walked.
 * Rights_Match gives a verdict for one right at a time, while Rights_GetNext takes one entry off
 * the front and returns the rest of the text.
 */
#include "wcom/Rights.h"

#include "support/Support.h"

namespace {

const std::string kAll = "00000000-0000-0000-0000-000000000000";
const std::string kMe = "00112233-4455-6677-8899-aabbccddeeff";
const std::string kMeInCapitals = "00112233-4455-6677-8899-AABBCCDDEEFF";
const std::string kOther = "11111111-2222-3333-4444-555555555555";

} // namespace

TEST(Rights, DecidesEachRight)
{
    const struct {
        std::string text;
        // A denial wins wherever it stands: X for W in an entry for all, followed by a full grant
        // to kMe, gives 22022. An entry with too few letters counts for nothing, so #XXX; denies
        // nothing.
        std::string_view verdicts; // For L, R, W, C and D: 0 denied, 1 undecided, 2 granted.
    } cases[] = {
        {"", "11111"},
        {kAll + "#LRWCD;", "22222"},
        {kOther + "#LRWCD;", "11111"},
        {"U-" + kMe + "#LRXCD;", "22022"},
        {"B-" + kMe + "#LRWCD;", "11111"},
        {kMe + "#RL-cD", "11112"}, // a letter counts in its own place only
        {kMe + "#LRWCD;" + kAll + "#XXXXX;", "00000"},
        {kAll + "#--X--;" + kMe + "#LRWCD;", "22022"},
        {kMe + "#XXX;" + kMe + "#L----;", "21111"},
        {kMeInCapitals + "#LRWCD;", "11111"},
        {";;" + kOther + "#LRWCD," + kMe + "#L----", "21111"}, // any sixth character ends an entry
        {"G-" + kMe + "!#L----;" + kAll + "#-R---;", "22111"}, // a 39th character is dropped
        {kMe + "#L----;G-" + kMe + "!!#XXXXX;" + kAll + "#XXXXX;", "21111"},
    };
    uuid me;
    ASSERT_TRUE(uuid_tryParse(me, kMe));
    for (const auto& c : cases) {
        std::string verdicts;
        for (const Right right : {Right::List, Right::Read, Right::Write, Right::Create, Right::Delete})
            verdicts += std::to_string(ToUnderlying(Rights_Match(me.bytes, c.text, right)));
        EXPECT_EQ(verdicts, c.verdicts) << c.text;
    }
}

TEST(Rights, WalksTheWellFormedEntries)
{
    const std::string text = "N-" + kMeInCapitals + "#LRX--;nobody#LRWCD;" + kAll + "#LR;" + kOther + "#----D";
    std::string seen;
    uuid identity;
    RightsLetters letters;
    // The loop needs no step, since the condition replaces `rest` until nothing is left.
    for (std::optional<std::string_view> rest = text; (rest = Rights_GetNext(*rest, identity, letters));)
        seen += std::string(identity.text) + "=" + letters.data() + " ";
    // The walk skips malformed entries, drops the N- prefix and gives the identity in small
    // letters, though Rights_Match finds no match for capitals.
    EXPECT_EQ(seen, kMe + "=LRX-- " + kOther + "=----D ");
}
