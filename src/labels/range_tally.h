#pragma once

// One part of a file of codings counted on its own: the part begins a row
// (the first part, the header), and its counts are merged with the other
// parts' in the order of the parts (see file_tally.h).

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "labels/csv_rows.h"
#include "labels/file_tally.h"
#include "labels/label_ids.h"
#include "labels/tuple_counts.h"

namespace velmara {

struct FilePart {
    std::int64_t begin = 0;  // bytes
    std::int64_t end = -1;   // -1: to the end of the file
};

struct PartCounts {
    // Whether the part holds what the caller explains itself (see
    // FileTally), or was stopped.
    bool refused = false;
    bool ends_between_rows = false;  // false: the next part's start is not a row's
    std::vector<std::string> header;  // of the first part, stripped of spaces
    std::int64_t rows = 0;            // after the header, blank ones too
    std::int64_t breaks = 0;          // line breaks in the part
    std::int64_t items = 0;
    // For each column asked: the labels, numbered in the order first seen;
    // the first three other than the empty one, each with its row (from 0,
    // in the part); the line (in the part) of its first empty cell, or 0.
    std::vector<LabelIds> ids;
    std::vector<std::vector<std::pair<std::string, std::int64_t>>> firsts;
    std::vector<std::int64_t> first_empty;
    // The columns still counted, and the counts of their tuples. A candidate
    // past two labels in the part is left out here already.
    std::vector<std::size_t> kept;
    TupleCounts counts{0};
};

// Counts a part; stops (refused) once `stop` is set.
PartCounts tally_part(const std::string& path, FilePart part, bool first, bool last,
                      const CsvDialect& dialect, std::size_t width,
                      const std::vector<TalliedColumn>& columns,
                      const std::atomic<bool>& stop);

}  // namespace velmara
