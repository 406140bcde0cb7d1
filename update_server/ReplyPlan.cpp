/*
 * Lays a reply out as a list of runs that borrow or hold record bytes, then lets a cursor produce
 * the encoded reply from any offset without building it in memory. CReplyPlan only appends runs
 * and keeps two totals, the record count and the data byte count, from which the reply length
 * follows. CReplyCursor keeps the byte offset plus a run, record and byte position, so each Walk
 * call resumes where the previous one stopped. The head and length table are produced word by
 * word; after the table, the same position fields are reset and reused for the record bytes.
 */
#include "update_server/ReplyPlan.h"

#include <algorithm>
#include <cstring>

#include "wire/ByteOrder.h"
#include "wire/update/ReplyMask.h"

namespace torvik {

void CReplyPlan::Add(std::span<const std::uint8_t> record) {
    Run run;
    run.bytes = record;
    run.count = 1;
    dataBytes_ += record.size();
    ++records_;
    runs_.push_back(std::move(run));
}

void CReplyPlan::AddOwned(Bytes record) {
    Run run;
    run.owned = std::move(record);
    run.count = 1;
    dataBytes_ += run.owned.size();
    ++records_;
    runs_.push_back(std::move(run));
    // The vector of runs may move its elements: borrow from the owned bytes
    // only when reading (Record() picks `owned` for Single runs that hold it).
}

void CReplyPlan::AddRecords(std::span<const Bytes> records) {
    // An empty span adds no run, so every run in the plan has at least one record.
    if (records.empty()) return;
    Run run;
    run.kind = Run::Kind::Records;
    run.records = records;
    run.count = records.size();
    for (const auto& r : records) dataBytes_ += r.size();
    records_ += records.size();
    runs_.push_back(std::move(run));
}

void CReplyPlan::AddChopped(std::span<const std::uint8_t> image, std::size_t recordBytes) {
    // Nothing is added for an empty image, and a zero record size would divide by zero below.
    if (image.empty() || recordBytes == 0) return;
    Run run;
    run.kind = Run::Kind::Chopped;
    run.bytes = image;
    run.recordBytes = recordBytes;
    // Rounds up. For example, a 10-byte image with 4-byte records gives (10 + 3) / 4 = 3 records
    // of 4, 4 and 2 bytes.
    run.count = (image.size() + recordBytes - 1) / recordBytes;
    dataBytes_ += image.size();
    records_ += run.count;
    runs_.push_back(std::move(run));
}

std::span<const std::uint8_t> CReplyPlan::Record(const Run& run, std::size_t index) const {
    switch (run.kind) {
        case Run::Kind::Single:
            // An owned record that is empty falls back to `bytes`, which is also empty, so either
            // way the length is 0.
            return run.owned.empty() ? run.bytes : std::span<const std::uint8_t>(run.owned);
        case Run::Kind::Records:
            return run.records[index];
        case Run::Kind::Chopped: {
            const std::size_t at = index * run.recordBytes;
            // The last record is cut short. In the 10-byte, 4-byte example, index 2 starts at 8
            // and takes min(4, 2) = 2 bytes.
            return run.bytes.subspan(at, std::min(run.recordBytes, run.bytes.size() - at));
        }
    }
    // Reached only if `kind` holds a value outside the enum.
    return {};
}

std::size_t CReplyPlan::RecordLength(const Run& run, std::size_t index) const { return Record(run, index).size(); }

std::vector<Bytes> CReplyPlan::Records() const {
    std::vector<Bytes> out;
    // The copy holds one element per record, in the order of the runs.
    out.reserve(records_);
    for (const auto& run : runs_)
        for (std::size_t i = 0; i < run.count; ++i) {
            const auto r = Record(run, i);
            out.emplace_back(r.begin(), r.end());
        }
    return out;
}

CReplyCursor::CReplyCursor(const CReplyPlan& plan, std::uint64_t offset) : plan_(&plan) {
    // An offset past the end is clamped, so the cursor then sits at the end and reads nothing.
    Skip(std::min(offset, plan.ReplyBytes()));
}

std::size_t CReplyCursor::Read(std::span<std::uint8_t> out) {
    // The count is clamped to what remains, so at the end this returns 0.
    return Walk(out, std::min<std::uint64_t>(out.size(), plan_->ReplyBytes() - offset_));
}

std::size_t CReplyCursor::ReadMasked(std::span<std::uint8_t> out, std::span<const std::uint8_t, kRequestKeyBytes> key,
                                     std::uint64_t keyPhase) {
    // The phase is the key position of out[0]; Walk adds the bytes already written for each later
    // piece.
    const Mask mask{key, keyPhase};
    return Walk(out, std::min<std::uint64_t>(out.size(), plan_->ReplyBytes() - offset_), &mask);
}

// An empty `out` makes Walk move the position without copying.
void CReplyCursor::Skip(std::uint64_t count) { Walk({}, std::min(count, plan_->ReplyBytes() - offset_)); }

// Moves `count` bytes on, copying them into `out` when it is not empty (and
// masking them when `mask` is given).
std::size_t CReplyCursor::Walk(std::span<std::uint8_t> out, std::uint64_t count, const Mask* mask) {
    const bool copy = !out.empty();
    const auto& runs = plan_->runs_;
    // This is the offset where the record bytes begin.
    const std::uint64_t tableEnd = ReplyHeadBytes(plan_->records_);
    std::uint64_t left = count;
    std::size_t written = 0;
    auto put = [&](const std::uint8_t* from, std::size_t n) {
        if (copy && n > 0) {
            if (mask)
                MaskReplyCopy(out.subspan(written, n), {from, n}, mask->key,
                              static_cast<std::size_t>(mask->phase + written));
            else
                std::memcpy(out.data() + written, from, n);
        }
        written += n;
        offset_ += n;
        left -= n;
    };
    // Head and length table, a word at a time (a resume may start mid-word).
    while (left > 0 && offset_ < tableEnd) {
        std::uint32_t word = 0;
        // The fixed head is the total length and the record count.
        if (offset_ < 4) {
            word = static_cast<std::uint32_t>(plan_->ReplyBytes());
        } else if (offset_ < kReplyFixedHeadBytes) {
            word = static_cast<std::uint32_t>(plan_->records_);
        } else {
            // Moves past runs whose record lengths have all been listed.
            while (index_ >= runs[run_].count) {
                ++run_;
                index_ = 0;
            }
            word = static_cast<std::uint32_t>(plan_->RecordLength(runs[run_], index_));
        }
        const auto bytes = LittleEndian32(word);
        // The byte within the current word; this matters when a resume starts mid-word. For
        // example, offset 6 gives 2, so only the last two bytes of the record-count word are sent.
        const std::size_t at = static_cast<std::size_t>(offset_ % 4);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(4 - at, left));
        put(bytes.data() + at, n);
        // Once a whole length word of the table has been passed, the next word belongs to the next
        // record.
        if (offset_ > kReplyFixedHeadBytes && offset_ % 4 == 0) ++index_;
        // At the end of the table, the position fields are reset to the first record for the data
        // phase.
        if (offset_ == tableEnd) {
            run_ = 0;
            index_ = 0;
            byte_ = 0;
        }
    }
    // Record bytes.
    while (left > 0) {
        const auto& run = runs[run_];
        // Moves to the next run when this one is used up.
        if (index_ >= run.count) {
            ++run_;
            index_ = 0;
            byte_ = 0;
            continue;
        }
        if (run.kind == CReplyPlan::Run::Kind::Chopped) {
            // The records of an image lie back to back: take them in one go.
            const std::size_t at = index_ * run.recordBytes + byte_;
            const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(run.bytes.size() - at, left));
            put(run.bytes.data() + at, n);
            if (at + n >= run.bytes.size()) {
                index_ = run.count;
                byte_ = 0;
            } else {
                // For example, with 4-byte records, at 7 and n 2 land on record 2, byte 1.
                index_ = (at + n) / run.recordBytes;
                byte_ = (at + n) % run.recordBytes;
            }
            continue;
        }
        // Single and Records runs are copied at most to the end of the current record.
        const auto record = plan_->Record(run, index_);
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(record.size() - byte_, left));
        put(record.data() + byte_, n);
        byte_ += n;
        if (byte_ == record.size()) {
            ++index_;
            byte_ = 0;
        }
    }
    return written;
}

}  // namespace torvik
