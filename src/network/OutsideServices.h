#pragma once

#include "network/Socket.h"

#include <string>

/// Where the services outside the controller are found. By default they are all on this machine, so that an
/// unconfigured controller talks to nobody. Each member has the name of its key in "services.json".
struct OutsideServices {
    IPv4 dns = INADDR_LOOPBACK;

    // Host names or dotted addresses, with neither scheme nor port.
    std::string ntp = "localhost";
    std::string cloud = "localhost";
    std::string relay = "localhost";
    std::string download = "localhost"; ///< Serves the program's updates and the board's firmware, always over HTTPS.
    std::string spotPrice = "localhost";

    std::string relayHostHeader = relay + ":80";
    std::string websocketKey = "Tq7cW2nHy4Rk9PbXs3Lm0g=="; ///< 16 bytes in base64.

    /// The public key of the auth service. Always HTTPS: this key is what the service is trusted by.
    std::string authKeyUrl = "https://" + download + "/certs/53455256-0000-0000-0000-ff2a05746b16.public";
};

extern OutsideServices g_OutsideServices;

/// The settings in the optional "services.json" of the working directory, which is never written. A file that does not
/// parse, an unknown key and a wrong value each get a log line, and the default is used.
[[nodiscard]] OutsideServices OutsideServices_Load();
