/*
 * Settles a label that the scan in id_of did not match: past kScanned labels it is first sought by
 * hash, and if still unknown it is appended under the next number.
 */
#include "labels/label_ids.h"

namespace velmara {

std::uint32_t LabelIds::looked_up(std::string_view label) {
    if (labels_.size() > kScanned) {
        if (const auto found = index_.find(label); found != index_.end()) {
            return found->second;
        }
    }
    const auto id = static_cast<std::uint32_t>(labels_.size());
    labels_.emplace_back(label);
    packed_.push_back(packed(label));
    empty_seen_ = empty_seen_ || label.empty();
    if (labels_.size() > kScanned) {
        // The ninth label finds the index empty and enters all nine; later ones enter only
        // themselves.
        if (index_.empty()) {
            for (std::size_t known = 0; known < labels_.size(); ++known) {
                index_.emplace(labels_[known], static_cast<std::uint32_t>(known));
            }
        } else {
            index_.emplace(labels_.back(), id);
        }
    }
    return id;
}

}  // namespace velmara
