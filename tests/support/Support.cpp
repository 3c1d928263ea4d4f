#include "support/Support.h"

#include <filesystem>
#include <fstream>
#include <sstream>

std::vector<uint8_t> FromHex(std::string_view hex)
{
    std::string digits(hex);
    std::erase(digits, ' ');
    EXPECT_EQ(digits.size() % 2, 0u) << hex;

    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < digits.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
    return bytes;
}

std::string ToHex(Bytes bytes)
{
    constexpr std::string_view digits = "0123456789abcdef";
    std::string hex;
    for (const uint8_t byte : bytes) {
        if (!hex.empty())
            hex += ' ';
        hex += {digits[byte >> 4], digits[byte & 0xF]};
    }
    return hex;
}

std::string ReadFile(const std::string& path)
{
    std::ostringstream content;
    content << std::ifstream(path, std::ios::binary).rdbuf();
    return content.str();
}

void WriteFile(const std::string& path, std::string_view content)
{
    std::filesystem::create_directories(std::filesystem::absolute(path).parent_path());
    EXPECT_TRUE(std::ofstream(path, std::ios::binary) << content) << path;
}

bool PathExists(const std::string& path)
{
    return std::filesystem::exists(path);
}
