/*
 * Counts one part of a file on its own. Blocks of its text go through a CsvRows parser, which
 * hands each row to a sink; the sink takes the header in the first part and passes the other rows
 * to a counter, which numbers their labels and adds the tuple of numbers to the counts. Anything
 * that rules the part out sets a refused flag, looked at between blocks, so that reading ends
 * early.
 */
#include "labels/range_tally.h"

#include <array>
#include <numeric>

#include "labels/spaces.h"
#include "labels/text_blocks.h"
#include "runtime/work_monitor.h"

namespace velmara {

namespace {

// Two ways of indexing meet here: key_, part_.kept and the columns of part_.counts go by place
// among the kept columns, while ids, firsts and first_empty go by the column as asked and don't
// shift when one is left out.
class PartCounter {
public:
    PartCounter(std::size_t width, const std::vector<TalliedColumn>& columns)
        : width_(width), columns_(columns), key_(columns.size()) {
        part_.ids.resize(columns.size());
        part_.firsts.resize(columns.size());
        part_.first_empty.assign(columns.size(), 0);
        part_.kept.resize(columns.size());
        std::iota(part_.kept.begin(), part_.kept.end(), std::size_t{0});
        part_.counts = TupleCounts(columns.size());
    }

    bool refused() const { return part_.refused; }

    void row(const CsvRows::Row& row) {
        if (row.fields != 0) {
            item(row);
        }
        // Blank lines advance this too, though they are not items: firsts places labels by it, and
        // the chunks of kRowsPerChunk count blank lines.
        ++part_.rows;
    }

    // Moves the counts out, so it is the last use of the counter's results.
    PartCounts finish(const CsvRows& rows) {
        part_.refused = part_.refused || rows.refused();
        part_.ends_between_rows = rows.between_rows();
        part_.breaks = rows.breaks();
        return std::move(part_);
    }

private:
    void item(const CsvRows::Row& row) {
        if (row.fields != static_cast<std::int64_t>(width_)) {
            part_.refused = true;
            return;
        }
        const std::uint64_t code = short_code(row);
        // The top 8 bits of the product pick one of 256 slots. Rows that share a slot replace each
        // other, so the whole code is compared as well.
        const RecentRow& recent =
            recent_[(code * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits)];
        // An unused slot holds code 0, which is also the code of a row whose kept cells are all
        // empty; the entry tells them apart.
        if (code != kNoCode && recent.entry != 0 && recent.code == code) {
            // The same cells as an earlier row: nothing new to note.
            part_.counts.add_to(recent.entry - 1);
            ++part_.items;
            return;
        }
        bool left_out = false;
        for (std::size_t place = 0; place < part_.kept.size();) {
            const std::size_t column = part_.kept[place];
            const std::string_view label = strip_spaces(row.wanted[column]);
            LabelIds& ids = part_.ids[column];
            const std::size_t known = ids.labels().size();
            key_[place] = ids.id_of(label);
            if (columns_[column].role == ColumnRole::unbounded) {
                ++place;
                continue;
            }
            if (label.empty() && part_.first_empty[column] == 0) {
                part_.first_empty[column] = row.line;
            }
            // Noted before the limit is checked, so that the row of the third label, which puts a
            // candidate out, is in firsts too.
            if (ids.labels().size() > known && !label.empty()) {
                part_.firsts[column].emplace_back(label, part_.rows);
            }
            // The empty label is free: a column holding "", "0" and "1" has two and stays, and "2"
            // would be its third.
            if (ids.non_empty() <= 2) {
                ++place;
            } else if (columns_[column].role == ColumnRole::counted) {
                part_.refused = true;
                return;
            } else {
                leave_out(place);  // and the next column takes its place
                left_out = true;
            }
        }
        const std::size_t entry = part_.counts.add(key_.data());
        ++part_.items;
        // Once a column is left out, the code made at the top covers cells no longer kept, so it
        // is made anew to match later rows.
        const std::uint64_t kept_code = left_out ? short_code(row) : code;
        if (kept_code != kNoCode) {
            recent_[(kept_code * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits)] = {kept_code,
                                                                                 entry + 1};
        }
    }

    // A candidate past two labels: no longer counted.
    void leave_out(std::size_t place) {
        const std::size_t column = part_.kept[place];
        part_.counts.drop(place);
        // Closes the gap in the key, whose earlier places are already filled for this row. With
        // columns 0, 1 and 2 kept, dropping place 1 makes it the place of column 2.
        std::copy(key_.begin() + static_cast<long>(place) + 1, key_.end(),
                  key_.begin() + static_cast<long>(place));
        part_.kept.erase(part_.kept.begin() + static_cast<long>(place));
        part_.ids[column] = LabelIds();
        // The remembered codes include the dropped column's cells, and their entries are indices
        // from before the drop.
        recent_.fill({});
    }

    // The cells of the kept columns, as they are, packed into one number
    // (the length of each, then its bytes) where they fit, or kNoCode.
    std::uint64_t short_code(const CsvRows::Row& row) const {
        std::uint64_t code = 0;
        unsigned shift = 0;
        for (const std::size_t column : part_.kept) {
            const std::string_view cell = row.wanted[column];
            // Cells fit while their bytes plus one length byte each come to at most 8: three
            // one-byte cells take 6. A length byte is thus at most 7, so no packed row equals
            // kNoCode.
            if (shift + 8 * (cell.size() + 1) > 64) {
                return kNoCode;
            }
            code |= std::uint64_t{cell.size()} << shift;
            shift += 8;
            for (const char byte : cell) {
                code |= std::uint64_t{static_cast<unsigned char>(byte)} << shift;
                shift += 8;
            }
        }
        return code;
    }

    std::size_t width_;
    const std::vector<TalliedColumn>& columns_;
    std::vector<std::uint32_t> key_;  // the current row's tuple
    // Rows whose cells were seen before, by the code of their cells: the
    // tuple they counted in.
    struct RecentRow {
        std::uint64_t code = 0;
        std::size_t entry = 0;  // the tuple's index + 1, 0 for none
    };
    static constexpr unsigned kRecentBits = 8;
    static constexpr std::uint64_t kNoCode = ~std::uint64_t{0};
    std::array<RecentRow, std::size_t{1} << kRecentBits> recent_{};
    PartCounts part_;
};

}  // namespace

PartCounts tally_part(const std::string& path, FilePart part, bool first, bool last,
                      const CsvDialect& dialect, std::size_t width,
                      const std::vector<TalliedColumn>& columns,
                      const std::atomic<bool>& stop) {
    // Maps a field of the file to its index among the columns asked, -1 for one not wanted: with
    // width 3 and columns at positions 2 and 0, this is {1, -1, 0}. Positions must be below width.
    std::vector<int> slots(width, -1);
    for (std::size_t column = 0; column < columns.size(); ++column) {
        slots[columns[column].position] = static_cast<int>(column);
    }
    std::vector<int> every_column(width);
    std::iota(every_column.begin(), every_column.end(), 0);
    // The first part begins by wanting every field, for the names of the header; the sink switches
    // to the slots once that row is read.
    CsvRows rows(dialect, first ? every_column : slots);
    PartCounter counter(width, columns);
    std::vector<std::string> header;
    bool header_read = !first;
    bool header_refused = false;
    auto sink = [&](const CsvRows::Row& row) {
        if (header_read) {
            counter.row(row);
            return;
        }
        header_read = true;
        header_refused = row.fields != static_cast<std::int64_t>(width);
        for (const std::string_view name : row.wanted) {
            header.emplace_back(strip_spaces(name));
        }
        rows.want(slots);
    };
    TextBlocks text(path, part.begin, part.end);
    auto stopped = [&] {
        return header_refused || counter.refused() || rows.refused() || stop.load();
    };
    for (std::string_view block = text.next(); !block.empty() && !stopped();
         block = text.next()) {
        rows.feed(block, sink);
        charge_work(static_cast<std::int64_t>(block.size()));
    }
    // Only the part that ends the file finishes the parser; another leaves it where its text
    // stops, and the counter records whether that was between rows.
    if (last && !stopped() && !text.invalid()) {
        rows.finish(sink);
    }
    PartCounts counts = counter.finish(rows);
    // A part told to stop counts as refused as well, since its counts may lack rows; so does a
    // first part without a single row, where no header was read.
    counts.refused = counts.refused || stopped() || !text.opened() || text.invalid() ||
                     !header_read;
    counts.header = std::move(header);
    return counts;
}

}  // namespace velmara
