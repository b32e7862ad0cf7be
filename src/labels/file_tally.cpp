/*
 * Counts how often each tuple of column labels occurs in a delimited file, on several threads, as
 * one pass over the file would. The file is cut after line breaks, each part is counted by itself,
 * and Merge joins the parts in file order, turning row and line numbers local to a part into those
 * of the file. A cut may fall inside a quoted field, which shows only once the part before it is
 * counted; the file is then counted again as one part. Where no tally can be given, the caller
 * gets a default FileTally.
 */
#include "labels/file_tally.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <exception>
#include <string_view>
#include <thread>
#include <unordered_map>

#include "runtime/thread_count.h"
#include "labels/range_tally.h"

namespace velmara {

namespace {

// The parts to count on their own threads: about equal spans of bytes, each
// after a "\n" (whether that ends a row, only the count of the part before
// tells). UTF-16 is read in one part.
std::vector<FilePart> parts_of(const std::string& path, std::int64_t part_bytes) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    // Even a file that cannot be opened yields one part, since tally_parts always counts part 0.
    if (file == nullptr) {
        return {FilePart{}};
    }
    std::vector<FilePart> parts{FilePart{}};
    char start[2] = {};
    // In UTF-16 a 0x0A byte may be half of another character, so a search by bytes would not find
    // line ends.
    const bool utf16 = std::fread(start, 1, 2, file) == 2 &&
                       (std::string_view(start, 2) == "\xFF\xFE" ||
                        std::string_view(start, 2) == "\xFE\xFF");
    // A size left at 0 makes wanted 0 or 1, so the loop below adds no cut.
    std::int64_t size = 0;
    if (!utf16 && fseeko(file, 0, SEEK_END) == 0) {
        size = ftello(file);
    }
    // With 1000 bytes, part_bytes 300 and 8 threads, wanted is 3 and the targets are bytes 333 and
    // 666.
    const std::int64_t wanted =
        std::min<std::int64_t>(num_threads(), part_bytes > 0 ? size / part_bytes : 1);
    std::string window(1 << 16, '\0');
    for (std::int64_t part = 1; part < wanted; ++part) {
        const std::int64_t target = size / wanted * part;
        // A cut is found past its target, so the last one may already lie beyond this target;
        // skipping it keeps the parts in order and free of overlap.
        if (target <= parts.back().begin || fseeko(file, target, SEEK_SET) != 0) {
            continue;
        }
        const std::size_t got = std::fread(window.data(), 1, window.size(), file);
        const std::size_t line_end = std::string_view(window.data(), got).find('\n');
        // Without a line break in the window the cut is dropped and the part before runs on, so
        // there may be fewer parts than wanted.
        if (line_end == std::string_view::npos) {
            continue;
        }
        const std::int64_t begin = target + static_cast<std::int64_t>(line_end) + 1;
        // The end of one part is the begin of the next, so no byte is lost or counted twice; -1
        // leaves the newest part open to the end of the file.
        parts.back().end = begin;
        parts.push_back({begin, -1});
    }
    std::fclose(file);
    return parts;
}

std::vector<PartCounts> tally_parts(const std::string& path, const std::vector<FilePart>& parts,
                                    const CsvDialect& dialect, std::size_t width,
                                    const std::vector<TalliedColumn>& columns) {
    // Both vectors get their full size before a thread starts: each part writes only its own slot,
    // which needs no lock.
    std::vector<PartCounts> counts(parts.size());
    std::vector<std::exception_ptr> failures(parts.size());
    std::atomic<bool> stop{false};
    auto count = [&](std::size_t part) {
        try {
            counts[part] = tally_part(path, parts[part], part == 0, part + 1 == parts.size(),
                                      dialect, width, columns, stop);
        } catch (...) {
            // An exception that left a worker's function would end the process, so it is kept here
            // and rethrown on the calling thread.
            failures[part] = std::current_exception();
            stop = true;
        }
    };
    std::vector<std::thread> workers;
    for (std::size_t part = 1; part < parts.size(); ++part) {
        workers.emplace_back(count, part);
    }
    count(0);  // on this thread, whose monitor may stop the call
    // The workers use this function's locals by reference, so all are joined before a failure is
    // read or rethrown.
    for (std::thread& worker : workers) {
        worker.join();
    }
    // With several failures, the one earliest in the file is rethrown, whichever came first in
    // time.
    for (const std::exception_ptr& failure : failures) {
        if (failure) {
            std::rethrow_exception(failure);
        }
    }
    return counts;
}

// The parts' counts as the counts of the file, read in one pass.
class Merge {
public:
    Merge(const std::vector<TalliedColumn>& columns, std::vector<PartCounts>& parts)
        : columns_(columns), parts_(parts) {}

    // Settles which columns are kept before counting tuples, because merge_counts builds its keys
    // from tally.kept. A counted column with a third label voids the whole tally; an unbounded one
    // is kept whatever its labels.
    FileTally result() {
        FileTally tally;
        tally.header = parts_.front().header;
        tally.first_empty.assign(columns_.size(), 0);
        std::vector<std::int64_t> rows_before, breaks_before;
        std::int64_t rows = 0, breaks = 0;
        for (const PartCounts& part : parts_) {
            rows_before.push_back(rows);
            breaks_before.push_back(breaks);
            rows += part.rows;
            breaks += part.breaks;
            tally.items += part.items;
        }
        // Where each column passes two labels, if it does.
        std::vector<std::pair<std::int64_t, std::size_t>> left_out;  // (chunk, column)
        for (std::size_t column = 0; column < columns_.size(); ++column) {
            const std::int64_t row = third_label_row(column, rows_before);
            if (row < 0 || columns_[column].role == ColumnRole::unbounded) {
                tally.kept.push_back(column);
                continue;
            }
            if (columns_[column].role == ColumnRole::counted) {
                return {};
            }
            // Skipped columns are ordered by the chunk in which the third label shows; within one
            // chunk the column index decides, not the row.
            left_out.emplace_back(row / kRowsPerChunk, column);
        }
        std::sort(left_out.begin(), left_out.end());
        for (const auto& [chunk, column] : left_out) {
            tally.skipped.push_back(column);
        }
        for (const std::size_t column : tally.kept) {
            if (columns_[column].role == ColumnRole::unbounded) {
                continue;
            }
            for (std::size_t part = 0; part < parts_.size(); ++part) {
                // Zero means none was found. The first part with one wins: 5 in a part with 100
                // line breaks before it becomes 105.
                if (parts_[part].first_empty[column] != 0) {
                    tally.first_empty[column] = breaks_before[part] + parts_[part].first_empty[column];
                    break;
                }
            }
        }
        merge_counts(tally);
        tally.complete = tally.items > 0;
        return tally;
    }

private:
    // The row (in the file, from 0) where the column's third label other than
    // the empty one first shows, or -1.
    std::int64_t third_label_row(std::size_t column,
                                 const std::vector<std::int64_t>& rows_before) const {
        // These views point into the labels held by parts_, which must stay unchanged meanwhile.
        std::vector<std::string_view> seen;
        for (std::size_t part = 0; part < parts_.size(); ++part) {
            for (const auto& [label, row] : parts_[part].firsts[column]) {
                if (std::find(seen.begin(), seen.end(), label) != seen.end()) {
                    continue;
                }
                seen.push_back(label);
                if (seen.size() == 3) {
                    // If part 0 has 100 rows with labels A and B, and part 1 first shows B at row
                    // 0 and C at row 7, the result is 107.
                    return rows_before[part] + row;
                }
            }
        }
        return -1;
    }

    // The tuples of the kept columns, in the order first seen in the file.
    void merge_counts(FileTally& tally) {
        std::unordered_map<std::string, std::size_t> index;
        std::string key;
        for (const PartCounts& part : parts_) {
            // A part may have kept columns that the whole file drops, so places picks the
            // remaining ids out of its tuples. Every column in tally.kept must be in part.kept, or
            // the index would run past the tuple.
            std::vector<std::size_t> places;  // of the kept columns, in the part's tuples
            for (const std::size_t column : tally.kept) {
                places.push_back(static_cast<std::size_t>(
                    std::find(part.kept.begin(), part.kept.end(), column) - part.kept.begin()));
            }
            for (std::size_t entry = 0; entry < part.counts.size(); ++entry) {
                const std::uint32_t* ids = part.counts.key(entry);
                key.clear();
                for (std::size_t k = 0; k < places.size(); ++k) {
                    // Ids are numbered separately in each part, so tuples are matched across parts
                    // by label text.
                    const std::string& label =
                        part.ids[tally.kept[k]].labels()[ids[places[k]]];
                    // The length prefix keeps different tuples apart: "a", "bc" gives 1:a2:bc,
                    // while "ab", "c" gives 2:ab1:c.
                    key += std::to_string(label.size());
                    key += ':';
                    key += label;
                }
                // A new key gets the next index, so tuples and counts must grow together.
                const auto [found, added] = index.try_emplace(key, tally.counts.size());
                if (added) {
                    std::vector<std::string> tuple;
                    for (std::size_t k = 0; k < places.size(); ++k) {
                        tuple.push_back(part.ids[tally.kept[k]].labels()[ids[places[k]]]);
                    }
                    tally.tuples.push_back(std::move(tuple));
                    tally.counts.push_back(0);
                }
                // Tuples that differ only in dropped columns share a key, and their counts add up
                // here.
                tally.counts[found->second] += part.counts.count(entry);
            }
        }
    }

    const std::vector<TalliedColumn>& columns_;
    std::vector<PartCounts>& parts_;
};

// The last part need not end between rows, since a file may lack a final line break.
bool counted_whole(const std::vector<PartCounts>& parts) {
    for (std::size_t part = 0; part < parts.size(); ++part) {
        if (parts[part].refused || (part + 1 < parts.size() && !parts[part].ends_between_rows)) {
            return false;
        }
    }
    return true;
}

}  // namespace

FileTally tally_file(const std::string& path, const CsvDialect& dialect, std::size_t width,
                     const std::vector<TalliedColumn>& columns, std::int64_t part_bytes) {
    if (width == 0) {
        return {};
    }
    for (const TalliedColumn& column : columns) {
        if (column.position >= width) {
            return {};
        }
    }
    std::vector<FilePart> parts = parts_of(path, part_bytes);
    std::vector<PartCounts> counts = tally_parts(path, parts, dialect, width, columns);
    for (std::size_t part = 0; part + 1 < counts.size(); ++part) {
        // A refused part does not cause a second reading by itself; counted_whole turns it down
        // below.
        if (!counts[part].refused && !counts[part].ends_between_rows) {
            // A part began inside a quoted field: the file is read again, whole.
            counts = tally_parts(path, {FilePart{}}, dialect, width, columns);
            break;
        }
    }
    if (!counted_whole(counts)) {
        return {};
    }
    return Merge(columns, counts).result();
}

}  // namespace velmara
