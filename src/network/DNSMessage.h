#pragma once

#include "Libs/Bytes.h"

// The queries and responses of RFC 1035, as far as the resolver needs them.

constexpr uint16_t kDNSTypeA = 1;

/// Labels with a dot between them, terminated.
using DNSName = std::array<char, 256>;

struct DNSHeader {
    uint16_t id = 0;
    uint16_t flags = 0;
    uint16_t questionCount = 0;
    uint16_t answerCount = 0;
    uint16_t authorityCount = 0;
    uint16_t additionalCount = 0;
};

struct DNSQuestion {
    DNSName name{};
    uint16_t type = 0;
    uint16_t recordClass = 0;
};

/// An answer begins with the question that it answers.
struct DNSAnswer : DNSQuestion {
    int32_t ttlS = 0;
    Bytes data; ///< In the datagram.
};

struct DNSResponse {
    DNSHeader header;
    DNSAnswer answer; ///< If the header counts any: the first A record, or else the last record.
};

/// Room for the query of the longest host.
using DNSQueryBuffer = std::array<uint8_t, 272>;

/// Writes the query for the address of `host`. Returns 0; -2 for more than 254 characters; -3, logged, for a label
/// that is empty or has more than 63.
[[nodiscard]] int Orva_DNSClient_WriteQuery(ByteWriter& out, uint16_t id, std::string_view host);

/// Returns 0; for a datagram that is cut or malformed -1 in the header, -3 in a question and -4 in an answer, logged.
[[nodiscard]] int Orva_DNSClient_ParseResponse(Bytes datagram, DNSResponse& response);

void Orva_DNSClient_ClearAnswer(DNSAnswer& answer);
void Orva_DNSClient_ClearResponse(DNSResponse& response);

// Dumps to the console, for debugging.
void Orva_DNSClient_PrintHeader(const DNSHeader& header);
void Orva_DNSClient_PrintQuestion(const DNSQuestion& question);
void Orva_DNSClient_PrintAnswer(const DNSAnswer& answer);
