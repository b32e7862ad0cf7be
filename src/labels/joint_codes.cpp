#include "labels/joint_codes.h"

#include <algorithm>
#include <array>
#include <optional>
#include <stdexcept>

namespace velmara {
namespace {

// Items per step: their codes stay in the cache between the columns.
constexpr std::int64_t kChunk = 4096;

struct ColumnScan {
    std::int64_t others = 0;     // labels that are not the positive one
    std::int64_t strangers = 0;  // labels that are neither the positive nor the other one
};

// Marks bit `bit` of the codes of the labels that are not the positive one.
template <class T, class Value>
ColumnScan code_labels(const T* labels, std::int64_t count, std::int64_t positive,
                       std::int64_t negative, unsigned bit, std::uint8_t* codes, Value value) {
    ColumnScan scan;
    for (std::int64_t j = 0; j < count; ++j) {
        const std::int64_t label = value(labels[j]);
        const bool other = label != positive;
        codes[j] = static_cast<std::uint8_t>(codes[j] | (static_cast<unsigned>(other) << bit));
        scan.others += other;
        scan.strangers += other & (label != negative);
    }
    return scan;
}

template <class T, class Value>
std::optional<std::int64_t> first_other(const T* labels, std::int64_t count,
                                        std::int64_t positive, Value value) {
    for (std::int64_t j = 0; j < count; ++j) {
        if (value(labels[j]) != positive) {
            return value(labels[j]);
        }
    }
    return std::nullopt;
}

// visit(labels, value): the column's labels as their type, and the function
// that gives a label's number.
template <class Visit>
ColumnScan with_labels(const LabelColumn& column, Visit visit) {
    const auto as_number = [](auto label) { return static_cast<std::int64_t>(label); };
    switch (column.type) {
    case LabelType::boolean:
        return visit(static_cast<const std::uint8_t*>(column.data),
                     [](std::uint8_t byte) { return std::int64_t{byte != 0}; });
    case LabelType::int8:
        return visit(static_cast<const std::int8_t*>(column.data), as_number);
    case LabelType::int16:
        return visit(static_cast<const std::int16_t*>(column.data), as_number);
    case LabelType::int32:
        return visit(static_cast<const std::int32_t*>(column.data), as_number);
    case LabelType::int64:
        return visit(static_cast<const std::int64_t*>(column.data), as_number);
    case LabelType::uint8:
        return visit(static_cast<const std::uint8_t*>(column.data), as_number);
    case LabelType::uint16:
        return visit(static_cast<const std::uint16_t*>(column.data), as_number);
    case LabelType::uint32:
        return visit(static_cast<const std::uint32_t*>(column.data), as_number);
    }
    throw std::invalid_argument("count_joint_codes: unknown label type");
}

}  // namespace

JointCodes count_joint_codes(std::span<const LabelColumn> columns, std::int64_t length,
                             std::int64_t positive) {
    if (columns.empty() || columns.size() > kMostCodedColumns || length < 0) {
        throw std::invalid_argument("count_joint_codes: 1 to 8 columns of length at least 0");
    }
    const auto k = static_cast<unsigned>(columns.size());
    JointCodes result{std::vector<std::int64_t>(std::size_t{1} << k, 0), false};
    std::optional<std::int64_t> negative;
    std::array<std::uint8_t, kChunk> codes;
    for (std::int64_t start = 0; start < length; start += kChunk) {
        const std::int64_t count = std::min(kChunk, length - start);
        std::fill_n(codes.begin(), count, std::uint8_t{0});
        for (unsigned axis = 0; axis < k; ++axis) {
            const ColumnScan scan = with_labels(columns[axis], [&](const auto* labels,
                                                                   auto value) {
                labels += start;
                if (!negative) {
                    negative = first_other(labels, count, positive, value);
                }
                return code_labels(labels, count, positive, negative.value_or(positive),
                                   k - 1 - axis, codes.data(), value);
            });
            result.positive_seen = result.positive_seen || scan.others < count;
            if (scan.strangers != 0) {
                result.counts.clear();
                return result;
            }
        }
        for (std::int64_t j = 0; j < count; ++j) {
            ++result.counts[codes[static_cast<std::size_t>(j)]];
        }
    }
    return result;
}

}  // namespace velmara
