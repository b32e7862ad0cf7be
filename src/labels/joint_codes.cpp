#include "labels/joint_codes.h"

#include <algorithm>
#include <array>
#include <bit>
#include <limits>
#include <memory>
#include <optional>
#include <stdexcept>
#include <utility>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace velmara {
namespace {

// Items per block: one bit each in a word of masks.
constexpr std::int64_t kBlock = 64;
// Columns at most whose codes are counted from the overlaps of their masks;
// more take a count per item.
constexpr std::size_t kMostMaskedColumns = 3;

// The bits of a block's first `count` items.
std::uint64_t first_bits(std::int64_t count) {
    return count == kBlock ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

// The bits set in a word, without the instruction that older processors lack.
int bits_set(std::uint64_t word) {
    word -= (word >> 1) & 0x5555555555555555u;
    word = (word & 0x3333333333333333u) + ((word >> 2) & 0x3333333333333333u);
    word = (word + (word >> 4)) & 0x0f0f0f0f0f0f0f0fu;
    return static_cast<int>((word * 0x0101010101010101u) >> 56);
}

// Bit j set where byte j of the 64 is not 0.
std::uint64_t nonzero_bytes(const std::uint8_t* bytes) {
#if defined(__SSE2__)
    std::uint64_t bits = 0;
    const __m128i zero = _mm_setzero_si128();
    for (int part = 0; part < 4; ++part) {
        const __m128i chunk =
            _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 16 * part));
        const auto zeros = static_cast<std::uint64_t>(
            static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(chunk, zero))));
        bits |= (~zeros & 0xffffu) << (16 * part);
    }
    return bits;
#else
    std::uint64_t bits = 0;
    for (int j = 0; j < 64; ++j) {
        bits |= std::uint64_t{bytes[j] != 0} << j;
    }
    return bits;
#endif
}

// Bit j set where label j of the block is `value`; a block of fewer than 64
// labels is read up to `count`.
template <class T>
std::uint64_t equal_bits(const T* labels, std::int64_t count, T value) {
    if (count == kBlock) {
        std::array<std::uint8_t, kBlock> differs;
        for (std::int64_t j = 0; j < kBlock; ++j) {
            differs[static_cast<std::size_t>(j)] = labels[j] != value;
        }
        return ~nonzero_bytes(differs.data());
    }
    std::uint64_t bits = 0;
    for (std::int64_t j = 0; j < count; ++j) {
        bits |= std::uint64_t{labels[j] == value} << j;
    }
    return bits;
}

// Which labels of a block are the positive and the negative one; as masks of
// the block's items.
struct BlockMarks {
    std::uint64_t positive;
    std::uint64_t negative;  // meaningful only where a negative is known
};

// A column's labels read as numbers of one type; `positive` as that type
// where it is one of them.
class Column {
public:
    virtual ~Column() = default;
    // The marks of items [start, start + count), block by block into `marks`.
    virtual void mark(std::int64_t start, std::int64_t count,
                      const std::optional<std::int64_t>& negative, BlockMarks* marks) const = 0;
    virtual std::int64_t label(std::int64_t index) const = 0;
};

// A column that marks one block at a time, by Reader::marks.
template <class Reader>
class BlockColumn : public Column {
public:
    void mark(std::int64_t start, std::int64_t count, const std::optional<std::int64_t>& negative,
              BlockMarks* marks) const final {
        const auto& reader = static_cast<const Reader&>(*this);
        for (std::int64_t block = 0; block < count; block += kBlock, ++marks) {
            *marks = reader.marks(start + block, std::min(kBlock, count - block), negative);
        }
    }
};

template <class T>
class TypedColumn final : public BlockColumn<TypedColumn<T>> {
public:
    TypedColumn(const void* data, std::int64_t positive)
        : labels_(static_cast<const T*>(data)), positive_(as_label(positive)) {}

    BlockMarks marks(std::int64_t start, std::int64_t count,
                     const std::optional<std::int64_t>& negative) const {
        const T* labels = labels_ + start;
        BlockMarks marks{positive_ ? equal_bits(labels, count, *positive_) : 0, 0};
        if (negative) {
            // The negative is a label of some column; where this type cannot hold it,
            // none of this column's labels is it.
            const std::optional<T> as_type = as_label(*negative);
            marks.negative = as_type ? equal_bits(labels, count, *as_type) : 0;
        }
        return marks;
    }

    std::int64_t label(std::int64_t index) const override {
        return static_cast<std::int64_t>(labels_[index]);
    }

private:
    static std::optional<T> as_label(std::int64_t value) {
        if (std::cmp_less(value, std::numeric_limits<T>::min()) ||
            std::cmp_greater(value, std::numeric_limits<T>::max())) {
            return std::nullopt;
        }
        return static_cast<T>(value);
    }

    const T* labels_;
    std::optional<T> positive_;
};

// Bools are bytes, true where not 0.
class BoolColumn final : public BlockColumn<BoolColumn> {
public:
    BoolColumn(const void* data, std::int64_t positive)
        : bytes_(static_cast<const std::uint8_t*>(data)), positive_(positive) {}

    BlockMarks marks(std::int64_t start, std::int64_t count,
                     const std::optional<std::int64_t>& negative) const {
        const std::uint64_t trues = true_bits(start, count);
        const std::uint64_t valid = first_bits(count);
        return {of_value(positive_, trues, valid),
                negative ? of_value(*negative, trues, valid) : 0};
    }

    std::int64_t label(std::int64_t index) const override { return bytes_[index] != 0; }

private:
    std::uint64_t true_bits(std::int64_t start, std::int64_t count) const {
        if (count == kBlock) {
            return nonzero_bytes(bytes_ + start);
        }
        std::uint64_t bits = 0;
        for (std::int64_t j = 0; j < count; ++j) {
            bits |= std::uint64_t{bytes_[start + j] != 0} << j;
        }
        return bits;
    }

    static std::uint64_t of_value(std::int64_t value, std::uint64_t trues, std::uint64_t valid) {
        return value == 1 ? trues : value == 0 ? ~trues & valid : 0;
    }

    const std::uint8_t* bytes_;
    std::int64_t positive_;
};

std::unique_ptr<Column> column_of(const LabelColumn& column, std::int64_t positive) {
    switch (column.type) {
    case LabelType::boolean:
        return std::make_unique<BoolColumn>(column.data, positive);
    case LabelType::int8:
        return std::make_unique<TypedColumn<std::int8_t>>(column.data, positive);
    case LabelType::int16:
        return std::make_unique<TypedColumn<std::int16_t>>(column.data, positive);
    case LabelType::int32:
        return std::make_unique<TypedColumn<std::int32_t>>(column.data, positive);
    case LabelType::int64:
        return std::make_unique<TypedColumn<std::int64_t>>(column.data, positive);
    case LabelType::uint8:
        return std::make_unique<TypedColumn<std::uint8_t>>(column.data, positive);
    case LabelType::uint16:
        return std::make_unique<TypedColumn<std::uint16_t>>(column.data, positive);
    case LabelType::uint32:
        return std::make_unique<TypedColumn<std::uint32_t>>(column.data, positive);
    }
    throw std::invalid_argument("count_joint_codes: unknown label type");
}

// Blocks per chunk: the marks of a chunk of every column stay in the cache.
constexpr std::int64_t kChunkBlocks = 64;
constexpr std::int64_t kChunk = kChunkBlocks * kBlock;

// The masks of the items that are not positive, per column and block of a chunk.
using ChunkMasks = std::array<std::array<std::uint64_t, kChunkBlocks>, kMostCodedColumns>;

// Adds to overlaps[set], for every set of the K columns but the empty one (bit
// K - 1 - axis for column axis), how many items of the chunk's blocks are
// other than positive in every column of the set; `totals` turns these into
// the counts of the codes.
template <std::size_t K, int (*BitsSet)(std::uint64_t)>
void add_overlaps(const ChunkMasks& others, std::int64_t blocks,
                  std::vector<std::int64_t>& overlaps) {
    for (std::size_t set = 1; set < (std::size_t{1} << K); ++set) {
        std::int64_t sum = 0;
        for (std::int64_t block = 0; block < blocks; ++block) {
            std::uint64_t items = ~std::uint64_t{0};
            for (std::size_t axis = 0; axis < K; ++axis) {
                if ((set >> (K - 1 - axis)) & 1u) {
                    items &= others[axis][static_cast<std::size_t>(block)];
                }
            }
            sum += BitsSet(items);
        }
        overlaps[set] += sum;
    }
}

__attribute__((target("popcnt"))) int counted_bits(std::uint64_t word) {
    return __builtin_popcountll(word);
}

template <std::size_t K>
__attribute__((target("popcnt"), flatten)) void add_overlaps_counted(
    const ChunkMasks& others, std::int64_t blocks, std::vector<std::int64_t>& overlaps) {
    add_overlaps<K, counted_bits>(others, blocks, overlaps);
}

// add_overlaps of k columns, with the processor's count of bits where it has one.
void add_chunk_overlaps(std::size_t k, bool popcnt, const ChunkMasks& others,
                        std::int64_t blocks, std::vector<std::int64_t>& overlaps) {
    switch (k * 2 + popcnt) {
    case 2: return add_overlaps<1, bits_set>(others, blocks, overlaps);
    case 3: return add_overlaps_counted<1>(others, blocks, overlaps);
    case 4: return add_overlaps<2, bits_set>(others, blocks, overlaps);
    case 5: return add_overlaps_counted<2>(others, blocks, overlaps);
    case 6: return add_overlaps<3, bits_set>(others, blocks, overlaps);
    default: return add_overlaps_counted<3>(others, blocks, overlaps);
    }
}

// The counts of the codes from the overlaps of every set of columns and the
// number of items: the items of a code are those of its set of columns less
// those of every larger set, by inclusion and exclusion.
std::vector<std::int64_t> totals(std::vector<std::int64_t> overlaps, std::int64_t items) {
    overlaps[0] = items;
    for (std::size_t bit = 1; bit < overlaps.size(); bit <<= 1) {
        for (std::size_t set = 0; set < overlaps.size(); ++set) {
            if ((set & bit) == 0) {
                overlaps[set] -= overlaps[set | bit];
            }
        }
    }
    return overlaps;
}

// Adds the items of a chunk's blocks to the counts of their codes one by one.
void add_codes(const ChunkMasks& others, std::size_t k, std::int64_t count,
               std::vector<std::int64_t>& counts) {
    for (std::int64_t item = 0; item < count; ++item) {
        const auto block = static_cast<std::size_t>(item / kBlock);
        const auto bit = static_cast<unsigned>(item % kBlock);
        std::size_t code = 0;
        for (std::size_t axis = 0; axis < k; ++axis) {
            code = (code << 1) | ((others[axis][block] >> bit) & 1u);
        }
        ++counts[code];
    }
}

}  // namespace

JointCodes count_joint_codes(std::span<const LabelColumn> columns, std::int64_t length,
                             std::int64_t positive) {
    if (columns.empty() || columns.size() > kMostCodedColumns || length < 0) {
        throw std::invalid_argument("count_joint_codes: 1 to 8 columns of length at least 0");
    }
    const std::size_t k = columns.size();
    std::vector<std::unique_ptr<Column>> readers;
    for (const LabelColumn& column : columns) {
        readers.push_back(column_of(column, positive));
    }
    JointCodes result{std::vector<std::int64_t>(std::size_t{1} << k, 0), false};
    std::optional<std::int64_t> negative;
    const bool by_overlaps = k <= kMostMaskedColumns;
    const bool popcnt = __builtin_cpu_supports("popcnt");
    ChunkMasks others;
    std::array<BlockMarks, kChunkBlocks> marks;
    for (std::int64_t start = 0; start < length; start += kChunk) {
        const std::int64_t count = std::min(kChunk, length - start);
        const std::int64_t blocks = (count + kBlock - 1) / kBlock;
        for (std::size_t axis = 0; axis < k; ++axis) {
            readers[axis]->mark(start, count, negative, marks.data());
            std::uint64_t strangers = 0;
            for (std::int64_t block = 0; block < blocks; ++block) {
                const auto b = static_cast<std::size_t>(block);
                const std::uint64_t valid = first_bits(std::min(kBlock, count - block * kBlock));
                others[axis][b] = ~marks[b].positive & valid;
                if (!negative && others[axis][b] != 0) {
                    negative = readers[axis]->label(start + block * kBlock +
                                                    std::countr_zero(others[axis][b]));
                    readers[axis]->mark(start, count, negative, marks.data());
                }
                result.positive_seen = result.positive_seen || marks[b].positive != 0;
                strangers |= others[axis][b] & ~marks[b].negative;
            }
            if (strangers != 0) {
                result.counts.clear();
                return result;
            }
        }
        if (by_overlaps) {
            add_chunk_overlaps(k, popcnt, others, blocks, result.counts);
        } else {
            add_codes(others, k, count, result.counts);
        }
    }
    if (by_overlaps) {
        result.counts = totals(std::move(result.counts), length);
    }
    return result;
}

}  // namespace velmara
