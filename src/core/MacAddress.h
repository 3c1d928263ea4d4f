#pragma once

#include <array>
#include <cstdint>
#include <string_view>

using MacAddress = std::array<uint8_t, 6>;

/// Reads the hardware address of a network interface, whose name counts up to 15 characters. Returns 0 or -1.
[[nodiscard]] int get_mac_address(std::string_view interface, MacAddress& out);
