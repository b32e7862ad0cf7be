/*
 * Checks count_joint_codes against a plain reference that looks at one item at a time. Random
 * columns of two labels go through both, at lengths on either side of 64 and 4096, for one column
 * up to kMostCodedColumns. Small fixed inputs then cover a third label, boolean bytes other than 0
 * and 1, and a call with no columns.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <vector>

#include "labels/joint_codes.h"

namespace velmara {
namespace {

// The counts by one look at each item, 0 = positive as in the codes.
std::vector<std::int64_t> plain_counts(const std::vector<std::vector<std::int64_t>>& columns,
                                       std::int64_t positive) {
    // One count for each of the 2^k codes of k columns. At least one column is needed, as
    // columns[0] gives the number of items.
    std::vector<std::int64_t> counts(std::size_t{1} << columns.size(), 0);
    for (std::size_t i = 0; i < columns[0].size(); ++i) {
        std::size_t code = 0;
        for (const std::vector<std::int64_t>& column : columns) {
            // The first column ends up in the highest bit: with positive 9, an item labelled 9, 5,
            // 9 gets 0, then 1, then 2.
            code = code * 2 + (column[i] != positive ? 1 : 0);
        }
        ++counts[code];
    }
    return counts;
}

TEST(JointCodes, CountsAsOneLookAtEachItem) {
    std::mt19937_64 engine(5);
    for (const std::int64_t length : {0, 1, 63, 64, 65, 129, 4095, 4096, 4097, 20000}) {
        for (std::size_t k = 1; k <= kMostCodedColumns; ++k) {
            std::vector<std::vector<std::int64_t>> columns(k, std::vector<std::int64_t>(length));
            std::vector<LabelColumn> labels;
            for (auto& column : columns) {
                for (auto& label : column) {
                    label = 5 + static_cast<std::int64_t>(engine() % 2) * 4;  // 5 or 9
                }
                labels.push_back({column.data(), LabelType::int64});
            }
            const JointCodes codes = count_joint_codes(labels, length, 9);
            EXPECT_EQ(codes.counts, plain_counts(columns, 9));
            // The last code has every bit set, so it counts the items with no positive label in
            // any column. A positive was seen exactly when that count falls short of the length.
            EXPECT_EQ(codes.positive_seen, length > 0 && codes.counts.back() < length);
        }
    }
}

TEST(JointCodes, StopsAtASecondOtherLabelAndReadsBooleanBytes) {
    const std::vector<std::int32_t> three{1, 0, 0, 2};
    const std::vector<std::uint8_t> bytes{0, 1, 2, 0};  // a byte that is not 0 is true
    const LabelColumn columns[] = {{three.data(), LabelType::int32},
                                   {bytes.data(), LabelType::boolean}};
    // With 1 as positive, 0 and 2 are two different other labels, which one bit cannot tell apart,
    // so the counts come back empty.
    EXPECT_TRUE(count_joint_codes({columns, 1}, 4, 1).counts.empty());
    const JointCodes booleans = count_joint_codes({columns + 1, 1}, 4, 1);
    EXPECT_EQ(booleans.counts, (std::vector<std::int64_t>{2, 2}));
    EXPECT_TRUE(booleans.positive_seen);
    EXPECT_THROW(count_joint_codes({columns, 0}, 4, 1), std::invalid_argument);
}

TEST(JointCodes, ReadsEveryByteThatIsNotZeroAsTrue) {
    std::mt19937_64 engine(7);
    for (const std::int64_t length : {64, 100, 1000}) {
        std::vector<std::uint8_t> bytes(static_cast<std::size_t>(length));
        std::vector<std::vector<std::int64_t>> truths(1);
        for (auto& byte : bytes) {
            // The remainder is taken before the OR, so the byte is odd and cannot be zero. About a
            // third of the bytes are 0.
            byte = static_cast<std::uint8_t>(engine() % 3 == 0 ? 0 : engine() % 256 | 1);
            truths[0].push_back(byte != 0);
        }
        const LabelColumn column{bytes.data(), LabelType::boolean};
        for (const std::int64_t positive : {0, 1}) {
            EXPECT_EQ(count_joint_codes({&column, 1}, length, positive).counts,
                      plain_counts(truths, positive));
        }
    }
}

}  // namespace
}  // namespace velmara
