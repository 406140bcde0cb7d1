// The part-two layout record: written by the server, read by the tool.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "wire/update/PartTwoLayoutRecord.h"

namespace torvik::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// On the wire the fields run parameterRecord, firstRecord, endRecord, recordCount. Values made of
// four different bytes make a reversed byte order show.
TEST(PartTwoLayoutRecord, FourLittleEndianWordsBothWays) {
    const PartTwoLayout layout{2, 3, 0x01020304u, 0xA0B0C0D0u};
    const Bytes expected = {2, 0, 0, 0, 3, 0, 0, 0, 0x04, 0x03, 0x02, 0x01, 0xD0, 0xC0, 0xB0, 0xA0};
    const auto record = EncodePartTwoLayout(layout);
    EXPECT_EQ(Bytes(record.begin(), record.end()), expected);

    // Bytes past the four words are ignored.
    Bytes longer = expected;
    // 18 bytes decode the same as the 16 alone.
    longer.insert(longer.end(), {0xEE, 0xEE});
    PartTwoLayout read;
    ASSERT_TRUE(DecodePartTwoLayout(longer, read));
    EXPECT_EQ(read.parameterRecord, 2u);
    EXPECT_EQ(read.firstRecord, 3u);
    EXPECT_EQ(read.endRecord, 0x01020304u);
    EXPECT_EQ(read.recordCount, 0xA0B0C0D0u);
}

// Both the empty record and one a byte short of 16 are refused. The fields are preset to 7 to
// check that a refused decode writes nothing into the layout.
TEST(PartTwoLayoutRecord, ShortRecordIsRefusedAndLeavesTheLayout) {
    const Bytes fifteen(15, 0x01);
    for (const Bytes& record : {Bytes{}, fifteen}) {
        PartTwoLayout layout{7, 7, 7, 7};
        EXPECT_FALSE(DecodePartTwoLayout(record, layout)) << record.size();
        EXPECT_EQ(layout.parameterRecord, 7u);
        EXPECT_EQ(layout.recordCount, 7u);
    }
}

}  // namespace
}  // namespace torvik::test
