#include "logics/LogicsBlockType.h"

namespace {

/// Maps X1..X2 onto Y1..Y2. Beyond an end it gives that end's Y, or without the clamp the input itself.
struct Logics_Span {
    Input<double> input;
    Operand<double> x1, x2, y1, y2;
    double output = 0;
    bool y1Clamp = true;
    bool y2Clamp = true;

    static constexpr auto Ports()
    {
        using Self = Logics_Span;
        return std::tuple{In("Input", &Self::input), In("X1", &Self::x1), In("X2", &Self::x2),
                          In("Y1", &Self::y1),       In("Y2", &Self::y2), Out("Output", &Self::output)};
    }
};

int Logics_Span_Initialize(Logics_Span& span, LogicsBlock& block)
{
    LogicsBlock_Read(block, "X1", span.x1);
    LogicsBlock_Read(block, "X2", span.x2);
    LogicsBlock_Read(block, "Y1", span.y1);
    LogicsBlock_Read(block, "Y2", span.y2);
    LogicsBlock_Read(block, "Y1Clamp", span.y1Clamp);
    LogicsBlock_Read(block, "Y2Clamp", span.y2Clamp);
    return 0;
}

void Logics_Span_Work(Logics_Span& span, double /*now*/, int /*pulse*/)
{
    const double x1 = span.x1.Latch(), x2 = span.x2.Latch();
    const double y1 = span.y1.Latch(), y2 = span.y2.Latch();
    if (!span.input.Connected())
        return;

    // With X1 above X2 an input between them is beyond both ends, and the upper one decides.
    // One that is not a number meets no condition, and the output holds.
    const double x = *span.input;
    if (x > x2)
        span.output = span.y2Clamp ? y2 : x;
    else if (x < x1 || (x == x1 && x1 == x2))
        span.output = span.y1Clamp ? y1 : x;
    else if (x1 <= x && x <= x2)
        span.output = (y2 - y1) * (x - x1) / (x2 - x1) + y1;
}

} // namespace

extern const LogicsBlockType g_Logics_Span = BlockType<Logics_Span_Initialize, Logics_Span_Work>;
