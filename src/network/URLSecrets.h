#pragma once

#include <string>
#include <string_view>

/// What is shown in place of a secret.
inline constexpr const char* kMaskedSecret = "******";

/// A URL as it may be logged or shown: its password and the value of its "key" parameter are masked.
[[nodiscard]] std::string URL_MaskSecrets(std::string_view url);

/// The same for a query alone, without its "?".
[[nodiscard]] std::string URL_MaskQuery(std::string_view query);
