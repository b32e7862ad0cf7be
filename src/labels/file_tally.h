#pragma once

// A file of codings counted in one pass: how many items have each tuple of
// labels in the columns read. Memory grows with the tuples seen, not with
// the rows: a column that may hold any number of labels (such as an item id)
// is a candidate, left out once it holds more than two.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "labels/csv_rows.h"

namespace velmara {

enum class ColumnRole {
    counted,    // at most two labels besides the empty one
    candidate,  // left out past two labels
    unbounded,  // any number of labels
};

struct TalliedColumn {
    std::size_t position;  // from 0, in the header
    ColumnRole role;
};

// The candidates left out are listed as if rows were checked in chunks of
// this many (blank lines too): by the chunk in which each passes two labels,
// then in their order, as the Python reader lists them.
inline constexpr std::int64_t kRowsPerChunk = 1 << 16;

struct FileTally {
    // False where the file holds what the caller explains itself: it cannot
    // be opened or read, is not valid text, has a line or a field too long, a
    // quoted field left open, a header other than `width` names, a row of
    // another width, a counted column of more than two labels, or no items.
    bool complete = false;
    std::vector<std::string> header;  // the names, stripped of spaces
    std::vector<std::size_t> kept;     // the columns still counted (indices into those asked)
    std::vector<std::size_t> skipped;  // the candidates left out, in that order
    // For each column asked, the line of the first row whose cell in it is
    // empty (stripped), or 0; not noted for unbounded columns, nor for those
    // left out.
    std::vector<std::int64_t> first_empty;
    // The tuples of labels of the kept columns, stripped, in the order first
    // seen, and their items.
    std::vector<std::vector<std::string>> tuples;
    std::vector<std::int64_t> counts;
    std::int64_t items = 0;
};

// Reads parts of at least `part_bytes` (0: the file whole) on threads of their
// own, as many as num_threads() allows; a part that turns out to begin
// inside a quoted field has the file read again in one part. The calling
// thread charges its work to the current call, which may stop it (see
// runtime/work_monitor.h).
FileTally tally_file(const std::string& path, const CsvDialect& dialect, std::size_t width,
                     const std::vector<TalliedColumn>& columns, std::int64_t part_bytes);

}  // namespace velmara
