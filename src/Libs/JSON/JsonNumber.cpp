/*
 * Turns the start of a text into a number through the C library's `strto` functions, then narrows
 * it to the requested type and reports whether the entire text was used.
 */
#include "Libs/JSON/JsonNumber.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

/// `strtod` without its hexadecimal numbers, "inf" and "nan".
double ReadDecimal(const char* text, char** end)
{
    const double value = std::strtod(text, end);
    const auto consumed = static_cast<size_t>(*end - text);
    // "0x1F" is consumed to its end, but only its "0" is in the set, so it is refused. Moving
    // `end` back makes `whole` false.
    if (std::strspn(text, " \t\n\v\f\r+-.0123456789eE") >= consumed)
        return value;
    *end = const_cast<char*>(text);
    return 0;
}

template <class T>
T Read(const char* text, char** end)
{
    if constexpr (std::floating_point<T>) {
        return static_cast<T>(ReadDecimal(text, end));
    } else if constexpr (std::same_as<T, uint64_t>) {
        return std::strtoull(text, end, 10);
    } else {
        // Read in 64 bits, so that the width of `long` does not matter.
        constexpr int64_t kMax = std::numeric_limits<T>::max();
        const int64_t wide = std::strtoll(text, end, 10);
        // For `uint32_t`, "-5" passes and wraps to 4294967291, while "-4294967296" is out of reach
        // and gives the maximum.
        if (std::unsigned_integral<T> && wide < -kMax)
            return kMax;
        return static_cast<T>(std::clamp(wide, -kMax - 1, kMax));
    }
}

} // namespace

template <class T>
LeadingNumber<T> JsonNumber_FromText(std::string_view text)
{
    char* end = nullptr;
    // The view's size is not passed on, so the reading relies on the NUL behind the text.
    const T value = Read<T>(text.data(), &end);
    return {value, end == text.data() + text.size()};
}

template LeadingNumber<int32_t> JsonNumber_FromText(std::string_view);
template LeadingNumber<uint32_t> JsonNumber_FromText(std::string_view);
template LeadingNumber<uint64_t> JsonNumber_FromText(std::string_view);
template LeadingNumber<float> JsonNumber_FromText(std::string_view);
template LeadingNumber<double> JsonNumber_FromText(std::string_view);
