#pragma once

// The dialogue of a segmented transfer. Each operation is a `Segment` message with the header of the big one, and is
// told from the others by the address and the size in that header. Each reply begins with a status byte, 0 for success.
//
//     operation  address     size   body                                       rest of the reply
//     Request    0           total  1 | type (1) | id value | timeout, ms (4)  0 to allow; or 1, reason (1) to deny
//     Transfer   1 + offset  0      1 | piece                                  bytes stored (4)
//     Confirm    1           total  1

#include "wcom/ComMessage.h"

/// The first byte of every operation.
inline constexpr uint8_t kSegmentVersion = 1;

/// The address of the first byte of the big body.
inline constexpr uint32_t kSegmentFirstAddress = 1;

inline constexpr uint8_t kSegmentAllowed = 0;
inline constexpr uint8_t kSegmentDenied = 1;

enum class wComSegmentOperation { Invalid, Request, Transfer, Confirm };

constexpr wComSegmentOperation wComSegment_GetOperation(const ComMessageHeader::Segment& segment)
{
    using enum wComSegmentOperation;
    if (segment.address == 0)
        return segment.size != 0 ? Request : Invalid;
    return segment.size != 0 ? Confirm : Transfer;
}
