#pragma once

// Counting codings whose labels are whole numbers: how many items have each
// combination of the positive label and the one other label in the codings.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace velmara {

// The types a coding's labels may be held in; a boolean label is one byte,
// true where it is not 0.
enum class LabelType { boolean, int8, int16, int32, int64, uint8, uint16, uint32 };

// `length` contiguous labels of one type.
struct LabelColumn {
    const void* data;
    LabelType type;
};

inline constexpr std::size_t kMostCodedColumns = 8;

struct JointCodes {
    // For each code c, the items whose label in column `axis` differs from the
    // positive one exactly where bit (columns - 1 - axis) of c is set; empty
    // when the columns hold two labels besides the positive one.
    std::vector<std::int64_t> counts;
    // Whether any label is the positive one (looked at up to where two other
    // labels showed).
    bool positive_seen = false;
};

// Throws std::invalid_argument unless there are 1 to kMostCodedColumns
// columns and length >= 0.
JointCodes count_joint_codes(std::span<const LabelColumn> columns, std::int64_t length,
                             std::int64_t positive);

}  // namespace velmara
