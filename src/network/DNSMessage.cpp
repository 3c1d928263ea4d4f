#include "network/DNSMessage.h"

#include "Libs/Log.h"

#include <cstdio>

namespace {

constexpr uint16_t kRecursionDesired = 0x0100;
constexpr uint16_t kClassInternet = 1;
constexpr size_t kMaxHostLength = 254;
constexpr size_t kMaxLabelLength = 63;
constexpr size_t kMaxNameLength = 255;
constexpr size_t kMaxAnswerData = 256;
constexpr uint8_t kPointerMark = 0xC0;
constexpr const char* kRule = "----------------------------------------\r\n";

/// Whether a step has succeeded; logs it when not.
bool Check(const char* step, int result)
{
    if (result != 0)
        wrintf("%s: %i\r\n", step, result);
    return result == 0;
}

void Orva_DNSClient_WriteHeader(ByteWriter& out, const DNSHeader& header)
{
    for (const uint16_t word : {header.id, header.flags, header.questionCount, header.answerCount,
                                header.authorityCount, header.additionalCount})
        out.Write<uint16_t>(word);
}

/// The host may end in a dot.
int Orva_DNSClient_WriteName(ByteWriter& out, std::string_view host)
{
    do {
        const std::string_view label = host.substr(0, host.find('.'));
        if (label.empty() || label.size() > kMaxLabelLength)
            return -1;
        out.Write<uint8_t>(static_cast<uint8_t>(label.size()));
        out.Append(AsBytes(label));
        host.remove_prefix(std::min(label.size() + 1, host.size()));
    } while (!host.empty());
    out.Write<uint8_t>(0);
    return 0;
}

bool Orva_DNSClient_WriteQuestion(ByteWriter& out, std::string_view host)
{
    if (!Check("Orva_DNSClient_WriteName", Orva_DNSClient_WriteName(out, host)))
        return false;
    out.Write<uint16_t>(kDNSTypeA);
    out.Write<uint16_t>(kClassInternet);
    return true;
}

int Orva_DNSClient_ParseHeader(ByteReader& reader, DNSHeader& header)
{
    for (uint16_t* word : {&header.id, &header.flags, &header.questionCount, &header.answerCount,
                           &header.authorityCount, &header.additionalCount})
        *word = reader.Read<uint16_t>();
    return reader.Ok() ? 0 : -1;
}

/// Leaves `reader` behind the name as it is written. This ends on any input: a pointer only leads backwards, and the
/// only way forwards is a label, which makes the name longer.
bool Orva_DNSClient_ParseName(Bytes datagram, ByteReader& reader, DNSName& name)
{
    name = {};
    size_t length = 0;
    ByteReader elsewhere({});
    ByteReader* from = &reader;

    for (;;) {
        const size_t position = datagram.size() - from->Rest().size();
        const auto lead = from->Read<uint8_t>();
        if (lead == 0)
            return from->Ok();

        if (lead >= kPointerMark) {
            const size_t target = static_cast<size_t>(lead - kPointerMark) << 8 | from->Read<uint8_t>();
            if (!from->Ok() || target >= position)
                return false;
            elsewhere = ByteReader(datagram.subspan(target));
            from = &elsewhere;
            continue;
        }

        const std::string_view label = AsText(from->Take(lead));
        const bool dotted = length > 0;
        if (!from->Ok() || length + dotted + label.size() > kMaxNameLength)
            return false;
        if (dotted)
            name[length++] = '.';
        length += label.copy(&name[length], label.size());
    }
}

int Orva_DNSClient_ParseQuestion(Bytes datagram, ByteReader& reader, DNSQuestion& question)
{
    if (!Orva_DNSClient_ParseName(datagram, reader, question.name))
        return -1;
    question.type = reader.Read<uint16_t>();
    question.recordClass = reader.Read<uint16_t>();
    return reader.Ok() ? 0 : -2;
}

int Orva_DNSClient_ParseAnswer(Bytes datagram, ByteReader& reader, DNSAnswer& answer)
{
    if (const int result = Orva_DNSClient_ParseQuestion(datagram, reader, answer))
        return result;
    answer.ttlS = reader.Read<int32_t>();
    answer.data = reader.Take(reader.Read<uint16_t>());
    return reader.Ok() && answer.data.size() <= kMaxAnswerData ? 0 : -3;
}

} // namespace

int Orva_DNSClient_WriteQuery(ByteWriter& out, uint16_t id, std::string_view host)
{
    if (host.size() > kMaxHostLength)
        return -2;
    Orva_DNSClient_WriteHeader(out, {.id = id, .flags = kRecursionDesired, .questionCount = 1});
    return Orva_DNSClient_WriteQuestion(out, host) ? 0 : -3;
}

int Orva_DNSClient_ParseResponse(Bytes datagram, DNSResponse& response)
{
    Orva_DNSClient_ClearResponse(response);
    ByteReader reader(datagram);
    if (!Check("Orva_DNSClient_ParseHeader", Orva_DNSClient_ParseHeader(reader, response.header)))
        return -1;

    for (int i = 0; i < response.header.questionCount; ++i) {
        DNSQuestion skipped;
        if (!Check("Orva_DNSClient_ParseQuestion", Orva_DNSClient_ParseQuestion(datagram, reader, skipped)))
            return -3;
    }

    // The address of an alias follows its CNAME records.
    std::printf("header.an: %u\r\n", response.header.answerCount);
    for (int i = 0; i < response.header.answerCount && response.answer.type != kDNSTypeA; ++i) {
        if (!Check("Orva_DNSClient_ParseAnswer", Orva_DNSClient_ParseAnswer(datagram, reader, response.answer)))
            return -4;
    }
    return 0;
}

void Orva_DNSClient_ClearAnswer(DNSAnswer& answer)
{
    answer = {};
}

void Orva_DNSClient_ClearResponse(DNSResponse& response)
{
    response = {};
}

void Orva_DNSClient_PrintHeader(const DNSHeader& header)
{
    const auto bits = [&](int shift, int width) { return header.flags >> shift & ((1 << width) - 1); };
    std::printf("%sID: %u\r\n", kRule, header.id);
    std::printf("QR: %i OP: %i AA: %i TC: %i RD: %i RA: %i Z: %i RC: %i\r\n", bits(15, 1), bits(11, 4), bits(10, 1),
                bits(9, 1), bits(8, 1), bits(7, 1), bits(4, 3), bits(0, 4));
    std::printf("QD: %u AN: %u NS: %u AR: %u\r\n%s", header.questionCount, header.answerCount, header.authorityCount,
                header.additionalCount, kRule);
}

void Orva_DNSClient_PrintQuestion(const DNSQuestion& question)
{
    std::printf("%sName: %s\r\nType: %u\r\nClass: %u\r\n%s", kRule, question.name.data(), question.type,
                question.recordClass, kRule);
}

void Orva_DNSClient_PrintAnswer(const DNSAnswer& answer)
{
    Orva_DNSClient_PrintQuestion(answer);
    std::printf("TTL: %i\r\nData:", answer.ttlS);
    for (const uint8_t byte : answer.data)
        std::printf(" %02X", byte);
    std::printf("\r\n%s", kRule);
}
