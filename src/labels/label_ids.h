#pragma once

// The labels of one column, each numbered in the order first seen.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace velmara {

class LabelIds {
public:
    // The label's number, a new one for a label not seen before.
    std::uint32_t id_of(std::string_view label) {
        if (labels_.size() <= kScanned) {
            const std::uint64_t key = packed(label);
            for (std::size_t id = 0; id < packed_.size(); ++id) {
                if (packed_[id] == key && (key != kLong || labels_[id] == label)) {
                    return static_cast<std::uint32_t>(id);
                }
            }
        }
        return looked_up(label);
    }

    const std::vector<std::string>& labels() const { return labels_; }

    // How many labels other than the empty one were seen.
    std::size_t non_empty() const { return labels_.size() - (empty_seen_ ? 1 : 0); }

private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const {
            return std::hash<std::string_view>{}(text);
        }
    };
    // A column holds a few labels; past this many, they are looked up by hash.
    static constexpr std::size_t kScanned = 8;

    // A label of at most 7 bytes packed with its length into a number, which
    // is compared at once; a longer one packs to kLong.
    static std::uint64_t packed(std::string_view label) {
        if (label.size() > 7) {
            return kLong;
        }
        std::uint64_t number = std::uint64_t{label.size()} << 56;
        for (std::size_t k = 0; k < label.size(); ++k) {
            number |= std::uint64_t{static_cast<unsigned char>(label[k])} << (8 * k);
        }
        return number;
    }
    // The number of a label not among the first few.
    std::uint32_t looked_up(std::string_view label);
    static constexpr std::uint64_t kLong = ~std::uint64_t{0};

    std::vector<std::string> labels_;
    std::vector<std::uint64_t> packed_;  // of each label
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
    bool empty_seen_ = false;
};

}  // namespace velmara
