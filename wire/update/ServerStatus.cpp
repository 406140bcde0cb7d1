/*
 * Gives each ServerStatus value a printable name, so messages and test output show the value by
 * name rather than by number.
 */
#include "wire/update/ServerStatus.h"

#include <ostream>

namespace torvik {

// The switch names every enumerator. A ServerStatus cast from a number that no enumerator has
// falls out of the switch and gets "unknown".
std::string_view ServerStatusName(ServerStatus status) {
    switch (status) {
        case ServerOk:
            return "ServerOk";
        case ServerBadReply:
            return "ServerBadReply";
        case ServerTransferFailed:
            return "ServerTransferFailed";
        case ServerNoSocket:
            return "ServerNoSocket";
        case ServerNoRecords:
            return "ServerNoRecords";
        case ServerRefused:
            return "ServerRefused";
        case ServerEmptyPartOne:
            return "ServerEmptyPartOne";
        case ServerShortLayout:
            return "ServerShortLayout";
        case ServerLayoutOutside:
            return "ServerLayoutOutside";
        case ServerBadParameterBlock:
            return "ServerBadParameterBlock";
        case ServerBadManifest:
            return "ServerBadManifest";
        case ServerBadSnapshot:
            return "ServerBadSnapshot";
        case ServerBadKeyList:
            return "ServerBadKeyList";
        case ServerInterrupted:
            return "ServerInterrupted";
    }
    return "unknown";
}

// Writes the name, not the number; for example, 240 prints as ServerBadReply.
std::ostream& operator<<(std::ostream& out, ServerStatus status) { return out << ServerStatusName(status); }

}  // namespace torvik
