// ".wlogic" documents, as the engine loads them at its start: every block type with its constants and wires, and then
// a few seconds of pulses. The services that blocks may use are not running, as when they are disabled.

#include "FuzzSupport.h"
#include "Libs/Format.h"
#include "logics/Logics.h"
#include "logics/blocks/BlockTypes.h"
#include "support/Support.h"

namespace {

constexpr const char* kPath = "Logics/apps/a9900000-0000-4000-8000-000000000001.wlogic";

std::string Document(const std::string& blocks)
{
    return Format(R"({"version":4,"hash":{"s":true},"file":{"uuid":"a9900000-0000-4000-8000-000000000001",)"
                  R"("name":"Plant","block":[%s]}})",
                  blocks.c_str());
}

/// Every block type that the engine knows, one block each, each fed from the block before it by its output "Output".
std::string EveryType()
{
    std::string blocks;
    int id = 0;
    for (uint32_t type = 0; type < 10'000; ++type) {
        if (!BlockTypes_Find(type))
            continue;
        if (id++ > 0)
            blocks += ',';
        blocks += Format(R"({"id":%d,"type":%u,"uuid":"b10c0000-0000-4000-8000-%012d","input":[)"
                         R"({"type":"DEC","name":"Input","output":"Output","block":%d},)"
                         R"({"type":"BOOL","name":"Input","output":"Output","block":%d}]})",
                         id, type, id, id - 1, id - 1);
    }
    return Document(blocks);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    FuzzSeeds_WriteIfAsked([] {
        return std::vector<std::string>{EveryType(), ReadFile(ORVA_EXAMPLES "/heating.wlogic"),
                                        Document(R"({"id":1,"type":1,"uuid":"b10c0000-0000-4000-8000-000000000001"})")};
    });
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    FuzzWorld world;
    WriteFile(kPath, AsText({data, size}));
    Owned<Logics> engine;
    if (Logics_Initialize("Logics", BlockTypes_Find, engine) != 0)
        return 0;
    FuzzWorld::RunFor(3'500, 50);
    return 0;
}
