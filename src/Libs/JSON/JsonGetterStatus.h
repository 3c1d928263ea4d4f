#pragma once

#include <span>

/// What a getter by key reports. A plain number, because services log it and pass it on to peers.
/// A caller that has preset the out-value to its default may ignore it.
enum JsonGetterStatus : int {
    kJsonFound = 0,
    kJsonMismatch = -1, ///< Library values: not a string. Legacy tree: the container is not an object.
    kJsonKeyMissing = -2,
    kJsonWrongKind = -3,  ///< Also when there is no value at all.
    kJsonUnreadable = -4, ///< A string that does not spell the number or the truth value.
};

/// Makes a getter ask several values in order, skipping null entries, until one of them answers.
/// A call returns the last status; -1 when there was nothing to ask.
template <class Value, class Out>
struct JsonListGetter {
    JsonGetterStatus (*get)(const Value*, const char* key, Out&);

    JsonGetterStatus operator()(std::span<const Value* const> values, const char* key, Out& out) const
    {
        JsonGetterStatus status = kJsonMismatch;
        for (const Value* value : values) {
            if (value && status != kJsonFound)
                status = get(value, key, out);
        }
        return status;
    }
};
