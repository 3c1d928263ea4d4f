#pragma once

// The requests that a device answers by itself.
//
//     "Discover"      reply:   1 | 16 zeros | name, NUL | area, NUL | for each session: uuid (16), channel A, channel B
//     "Discover_old"  reply:   name, NUL | the same sessions
//     "Sign"          request: 1 | length (1) | challenge
//                     reply:   status (1) | and for `Ok`: length (1) | signature of the challenge

#include "wcom/wComDevice.h"

inline constexpr uint8_t kComSignVersion = 1;

enum class wComSignStatus : int8_t { Ok = 0, NoKey = -1, Locked = -2, Failed = -3, TooLong = -4 };

/// Answers a `StackRequest` of one of these methods, and consumes none of its body.
/// Returns whether the request goes on to the sessions: all do but a "Sign" of an unknown version.
bool wComDevice_AnswerRequest(wComDevice& device, const ComMessage& request);
