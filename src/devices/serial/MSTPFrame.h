#pragma once

#include "Libs/Bytes.h"

/// One frame of the MS/TP data link.
struct MSTPFrame {
    /// A peer may send one that has no name here.
    enum class Type : uint8_t {
        Token = 0,
        PollForMaster = 1,
        ReplyToPollForMaster = 2,
        TestRequest = 3,
        TestResponse = 4,
        DataExpectingReply = 5,
        DataNotExpectingReply = 6,
        ReplyPostponed = 7,
        wCom = 202,    ///< Proprietary: the data is one link message.
        Unknown = 255, ///< Stands for every received type above `wCom`.
    };

    static constexpr uint8_t kBroadcast = 255;
    static constexpr size_t kMaxDataSize = 501;

    Type type = Type::Unknown;
    uint8_t source = 0;
    uint8_t destination = 0;
    uint16_t length = 0;
    std::array<uint8_t, kMaxDataSize> data{};

    Bytes Data() const { return std::span(data).first(std::min<size_t>(length, kMaxDataSize)); }
};

/// Makes it a frame without data.
inline void MSTPFrame_Init(MSTPFrame& frame, MSTPFrame::Type type, uint8_t source, uint8_t destination)
{
    frame.type = type;
    frame.source = source;
    frame.destination = destination;
    frame.length = 0;
}

/// Copies as much of `data` as fits.
inline void MSTPFrame_SetData(MSTPFrame& frame, Bytes data)
{
    frame.length = static_cast<uint16_t>(std::min(data.size(), frame.data.size()));
    const auto end = std::copy_n(data.begin(), frame.length, frame.data.begin());
    std::fill(end, frame.data.end(), 0);
}

// clang-format off
inline void MSTPFrame_SetType(MSTPFrame& frame, MSTPFrame::Type type)   { frame.type = type; }
inline void MSTPFrame_SetSource(MSTPFrame& frame, uint8_t station)      { frame.source = station; }
inline void MSTPFrame_SetDestination(MSTPFrame& frame, uint8_t station) { frame.destination = station; }
// clang-format on
