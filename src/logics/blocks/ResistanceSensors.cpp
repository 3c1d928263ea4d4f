/*
 * Turns a sensor's resistance into degrees by linear interpolation between neighbouring table
 * entries. Each public function passes its own table and that table's step in degrees to the
 * shared Lookup. An entry's position alone gives its temperature, so the tables must start at
 * kLowestDegrees, keep an even step and rise strictly.
 */
#include "logics/blocks/ResistanceSensors.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Shared by both tables: a table that starts at another temperature would need its own base.
constexpr int kLowestDegrees = -50;

// clang-format off
/// Ohms for each degree, after IEC 60751. The entry for -40 is 0.2 above that curve, and has always been.
constexpr std::array<float, 170> Logics_AnalogInput_PT1000_LookupTable = {
     803.1f,  807.0f,  811.0f,  815.0f,  818.9f,  822.9f,  826.9f,  830.8f,  834.8f,  838.8f, // -50
     842.9f,  846.7f,  850.6f,  854.6f,  858.5f,  862.5f,  866.4f,  870.4f,  874.3f,  878.3f, // -40
     882.2f,  886.2f,  890.1f,  894.0f,  898.0f,  901.9f,  905.9f,  909.8f,  913.7f,  917.7f, // -30
     921.6f,  925.5f,  929.5f,  933.4f,  937.3f,  941.2f,  945.2f,  949.1f,  953.0f,  956.9f, // -20
     960.9f,  964.8f,  968.7f,  972.6f,  976.5f,  980.4f,  984.4f,  988.3f,  992.2f,  996.1f, // -10
    1000.0f, 1003.9f, 1007.8f, 1011.7f, 1015.6f, 1019.5f, 1023.4f, 1027.3f, 1031.2f, 1035.1f, // 0
    1039.0f, 1042.9f, 1046.8f, 1050.7f, 1054.6f, 1058.5f, 1062.4f, 1066.3f, 1070.2f, 1074.0f, // 10
    1077.9f, 1081.8f, 1085.7f, 1089.6f, 1093.5f, 1097.3f, 1101.2f, 1105.1f, 1109.0f, 1112.8f, // 20
    1116.7f, 1120.6f, 1124.5f, 1128.3f, 1132.2f, 1136.1f, 1139.9f, 1143.8f, 1147.7f, 1151.5f, // 30
    1155.4f, 1159.3f, 1163.1f, 1167.0f, 1170.8f, 1174.7f, 1178.5f, 1182.4f, 1186.2f, 1190.1f, // 40
    1194.0f, 1197.8f, 1201.6f, 1205.5f, 1209.3f, 1213.2f, 1217.0f, 1220.9f, 1224.7f, 1228.6f, // 50
    1232.4f, 1236.2f, 1240.1f, 1243.9f, 1247.7f, 1251.6f, 1255.4f, 1259.2f, 1263.1f, 1266.9f, // 60
    1270.7f, 1274.5f, 1278.4f, 1282.2f, 1286.0f, 1289.8f, 1293.7f, 1297.5f, 1301.3f, 1305.1f, // 70
    1308.9f, 1312.7f, 1316.6f, 1320.4f, 1324.2f, 1328.0f, 1331.8f, 1335.6f, 1339.4f, 1343.2f, // 80
    1347.0f, 1350.8f, 1354.6f, 1358.4f, 1362.2f, 1366.0f, 1369.8f, 1373.6f, 1377.4f, 1381.2f, // 90
    1385.0f, 1388.8f, 1392.6f, 1396.4f, 1400.2f, 1403.9f, 1407.7f, 1411.5f, 1415.3f, 1419.1f, // 100
    1422.9f, 1426.6f, 1430.4f, 1434.2f, 1438.0f, 1441.7f, 1445.5f, 1449.3f, 1453.1f, 1456.8f, // 110
};

/// Ohms for every fifth degree.
constexpr std::array<uint16_t, 35> Logics_AnalogInput_NI_1000_LG_LookupTable = {
     791,  811,  831,  851,  872,  893,  914,  935,  956,  978, // -50
    1000, 1022, 1045, 1068, 1091, 1114, 1138, 1162, 1186, 1210, // 0
    1235, 1260, 1285, 1311, 1337, 1364, 1390, 1417, 1444, 1472, // 50
    1500, 1528, 1557, 1586, 1615,                               // 100
};
// clang-format on

/// A reading that is not a number counts as too high.
float Lookup(const auto& table, int degreesPerEntry, float ohms)
{
    // With one degree per entry, index 50 is -50 + 1 * 50 = 0 degrees; with five, index 10 is 0
    // degrees as well.
    const auto degreesAt = [&](auto entry) {
        return static_cast<float>(kLowestDegrees + degreesPerEntry * (entry - table.begin()));
    };
    if (ohms <= table.front())
        return degreesAt(table.begin());
    // Written as a negation because comparisons with NaN are false: NaN passes the test above, and
    // is caught here before it can reach the search.
    if (!(ohms < table.back()))
        return degreesAt(table.end() - 1);

    // Finds the first entry that is not below `ohms`. The two tests above ensure that it exists
    // and has a predecessor, so `above[-1]` is valid. In the nickel table, 1011 ohms lies between
    // 1000 (0 degrees) and 1022 (5 degrees): 11 / 22 * 5 + 0 = 2.5 degrees. An exact hit on 1022
    // gives 22 / 22 * 5 = 5.
    const auto above = std::lower_bound(table.begin(), table.end(), ohms);
    const float low = above[-1], high = above[0];
    return (ohms - low) / (high - low) * static_cast<float>(degreesPerEntry) + degreesAt(above - 1);
}

} // namespace

float Logics_AnalogInput_PT1000_Lookup(float ohms)
{
    return Lookup(Logics_AnalogInput_PT1000_LookupTable, 1, ohms);
}

float Logics_AnalogInput_NI_1000_LG_Lookup(float ohms)
{
    // The step has to match the table: 35 entries, five degrees apart, reach from -50 to -50 + 5 *
    // 34 = 120.
    return Lookup(Logics_AnalogInput_NI_1000_LG_LookupTable, 5, ohms);
}
