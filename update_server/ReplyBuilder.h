#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "update_server/FirmwareRepository.h"
#include "update_server/ReplyPlan.h"
#include "wire/update/PartOneChunks.h"
#include "wire/update/ReplyEncoding.h"
#include "wire/update/ReplyMask.h"
#include "wire/update/RequestKinds.h"
#include "wire/update/RequestPacket.h"

namespace torvik {

// Largest part-one chunk the server answers in one reply.
inline constexpr std::uint32_t kMaxChunkBytes = kPartOneChunkBytes;

// The records answering one request. `ok` false means the request was refused
// (unknown kind, version or serial, malformed fields, chunk out of range);
// the records are then one record holding a short reason, which the tool
// reads as failure. `summary` is a short description for the server's log.
struct Answer {
    bool ok = false;
    std::vector<Bytes> records;
    std::string summary;
};

Answer AnswerRequest(const FirmwareRepository& repository, const ParsedRequest& request);

// The same answer as a plan that borrows the firmware from `repository`
// instead of copying it; `kind` is the request's kind byte (0 when the
// request code was not read).
struct PlannedAnswer {
    bool ok = false;
    std::uint8_t kind = 0;
    CReplyPlan plan;
    std::string summary;
};
PlannedAnswer PlanAnswer(const FirmwareRepository& repository, const ParsedRequest& request);

}  // namespace torvik
