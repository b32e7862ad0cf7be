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
    std::uint32_t id_of(std::string_view label);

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

    std::vector<std::string> labels_;
    std::unordered_map<std::string, std::uint32_t, Hash, std::equal_to<>> index_;
    bool empty_seen_ = false;
};

}  // namespace velmara
