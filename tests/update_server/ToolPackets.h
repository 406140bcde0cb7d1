#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "wire/update/RequestPacket.h"

namespace torvik::test {

// A request packet as the tool sends it: code 0x0B 0x01 <kind>, a computer
// name, the tool version, "ch" and then `more` fields, with a chosen resume
// offset and a key made from `keySeed`.
inline Bytes ToolPacket(std::uint8_t kind, const std::vector<Bytes>& more = {}, std::uint32_t resume = 0,
                        std::uint8_t keySeed = 1) {
    std::vector<Bytes> fields = {
        {0x0B, 0x01, kind}, {'P', 0, 'C', 0}, {0x31, 0, 0x2E, 0, 0x31, 0, 0x2E, 0, 0x36, 0}, {'c', 'h'}};
    fields.insert(fields.end(), more.begin(), more.end());
    std::vector<PacketField> view;
    for (const auto& f : fields) view.push_back({f.data(), static_cast<std::int32_t>(f.size())});
    RequestPacket p = BuildRequestPacket(view);
    RequestKey key;
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = static_cast<std::uint8_t>(keySeed + 17 * i);
    p.SetKey(key);
    p.SetResumeOffset(resume);
    return p.bytes;
}

// The identity fields of a firmware request for `version`.
inline std::vector<Bytes> IdentityFields(const std::string& version) {
    Bytes name(5, 0);
    for (std::size_t i = 0; i < name.size() && i < version.size(); ++i) name[i] = static_cast<std::uint8_t>(version[i]);
    return {Bytes{'T', 'V', '0', '0', '0', '0', '0', '0', '4', '2'}, Bytes{'V', '2', '.', '0', '1'}, name};
}

}  // namespace torvik::test
