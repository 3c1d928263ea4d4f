#include "network/relay/wLinkHandshake.h"

#include "Libs/Base64.h"
#include "Libs/Log.h"
#include "Libs/SHA1.h"
#include "Libs/StringFunctions.h"
#include "network/HTTPHead.h"

namespace {

using enum wLinkResult;

constexpr std::string_view kWebsocketGuid = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";
constexpr size_t kMinFirstLineLength = 6;

std::string AcceptValue(std::string_view key, std::string_view guid = kWebsocketGuid)
{
    std::array<char, base64_length(sizeof(SHA1Digest)) + 1> text{};
    base64_encode_w(SHA1Hash(AsBytes(std::string(key).append(guid))), text);
    return text.data();
}

std::string LowerCase(std::string_view text)
{
    std::string lower(text);
    String_ToLowerCase(lower);
    return lower;
}

/// Nothing unless the line reads "name: value", with both parts there.
std::optional<HTTPHeader> SplitHeader(std::string_view line)
{
    const size_t colon = line.find(':');
    if (colon == 0 || colon == line.npos || colon + 2 >= line.size() || line[colon + 1] != ' ')
        return std::nullopt;
    return HTTPHeader{line.substr(0, colon), line.substr(colon + 2)};
}

wLinkResult CheckAccept(wLinkHandshake& handshake)
{
    if (handshake.receivedAccept.empty())
        return Refused;
    if (handshake.receivedAccept != handshake.expectedAccept) {
        wrintf("Client handshake key fail!\r\n");
        return Refused;
    }
    handshake.complete = true;
    return Healthy;
}

wLinkResult ReadAnswerLine(wLinkHandshake& handshake, std::string_view line)
{
    if (!std::exchange(handshake.firstLineRead, true)) {
        if (line.size() < kMinFirstLineLength)
            return BadFirstLine;
        return line.starts_with("HTTP/1.1 101 Switching Protocols") ? Healthy : Refused;
    }
    if (line.empty())
        return CheckAccept(handshake);
    if (const auto header = SplitHeader(line); header && header->name == "Sec-WebSocket-Accept")
        handshake.receivedAccept = header->value;
    return Healthy;
}

wLinkResult ReadRequestPath(wLinkHandshake& handshake, std::string_view line)
{
    constexpr std::string_view kVerb = "GET ";
    if (line.size() < kMinFirstLineLength)
        return BadFirstLine;
    if (!line.starts_with(kVerb))
        return Refused;
    line.remove_prefix(kVerb.size());
    const size_t pathLength = line.find(' ');
    if (pathLength == 0 || pathLength == line.npos)
        return BadFirstLine;
    handshake.wantsText = line.substr(0, pathLength) == "/bs64";
    return Healthy;
}

wLinkResult ReadRequestHeader(wLinkHandshake& handshake, const HTTPHeader& header)
{
    const std::string name = LowerCase(header.name);
    const std::string value = LowerCase(header.value);
    if (name == "connection") {
        handshake.asksToUpgrade = value == "upgrade" || value == "keep-alive, upgrade";
        return handshake.asksToUpgrade ? Healthy : Refused;
    }
    if (name == "upgrade") {
        handshake.namesWebsocket = value == "websocket";
        return handshake.namesWebsocket ? Healthy : Refused;
    }
    if (name == "sec-websocket-key")
        handshake.expectedAccept = AcceptValue(header.value, header.value == "skip" ? "" : kWebsocketGuid);
    else if (name == "origin")
        handshake.origin = header.value;
    return Healthy;
}

wLinkResult MakeAnswer(wLinkHandshake& handshake)
{
    if (!handshake.asksToUpgrade || !handshake.namesWebsocket)
        return Refused;
    if (handshake.expectedAccept.empty()) {
        wrintf("No request key :D\r\n");
        return Refused;
    }
    handshake.complete = wString_sprintf(handshake.text,
                                         "HTTP/1.1 101 Switching Protocols\r\n"
                                         "Connection: Upgrade\r\n"
                                         "Sec-WebSocket-Accept: %s\r\n"
                                         "Upgrade: websocket\r\n"
                                         "\r\n",
                                         handshake.expectedAccept.c_str()) == 0;
    return handshake.complete ? Healthy : NoMemory;
}

wLinkResult ReadRequestLine(wLinkHandshake& handshake, std::string_view line)
{
    if (!std::exchange(handshake.firstLineRead, true))
        return ReadRequestPath(handshake, line);
    if (line.empty())
        return MakeAnswer(handshake);
    const auto header = SplitHeader(line);
    return header ? ReadRequestHeader(handshake, *header) : Healthy;
}

} // namespace

wLinkResult wLinkHandshake_MakeRequest(wLinkHandshake& handshake, const std::string& hostHeader, const std::string& key)
{
    handshake.expectedAccept = AcceptValue(key);
    const int result = wString_sprintf(handshake.text,
                                       "GET /Quorl HTTP/1.1\r\n"
                                       "Upgrade: websocket\r\n"
                                       "Connection: Upgrade\r\n"
                                       "Host: %s\r\n"
                                       "Pragma: no-cache\r\n"
                                       "Cache-Control: no-cache\r\n"
                                       "Sec-WebSocket-Key: %s\r\n"
                                       "Sec-WebSocket-Version: 13\r\n"
                                       "\r\n",
                                       hostHeader.c_str(), key.c_str());
    if (result == 0)
        return Healthy;
    wrintf("Handshake client request alloc failed!\r\n");
    return NoMemory;
}

wLinkResult wLinkHandshake_Read(wLinkHandshake& handshake, wLinkRole role, Bytes& bytes)
{
    const auto readLine = role == wLinkRole::Client ? ReadAnswerLine : ReadRequestLine;
    wLinkResult result = Healthy;
    for (; !bytes.empty() && !handshake.complete && result == Healthy; bytes = bytes.subspan(1)) {
        const uint8_t byte = bytes.front();
        if (byte == '\n')
            result = readLine(handshake, {handshake.line.data(), std::exchange(handshake.lineLength, 0)});
        else if (byte >= ' ' && handshake.lineLength < handshake.line.size())
            handshake.line[handshake.lineLength++] = static_cast<char>(byte);
    }
    return result;
}
