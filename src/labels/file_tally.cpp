#include "labels/file_tally.h"

#include <array>
#include <numeric>

#include "labels/label_ids.h"
#include "labels/spaces.h"
#include "labels/text_blocks.h"
#include "labels/tuple_counts.h"
#include "metrics/work_monitor.h"

namespace velmara {

namespace {

// The rows after the header, counted as they come.
class Counter {
public:
    Counter(std::size_t width, const std::vector<TalliedColumn>& columns)
        : width_(width), columns_(columns), ids_(columns.size()), counts_(columns.size()),
          key_(columns.size()) {
        result_.first_empty.assign(columns.size(), 0);
        result_.kept.resize(columns.size());
        std::iota(result_.kept.begin(), result_.kept.end(), std::size_t{0});
    }

    bool refused() const { return refused_; }

    void row(const CsvRows::Row& row) {
        if (row.fields != 0) {
            item(row);
        }
        if (++rows_in_chunk_ == kRowsPerChunk) {
            end_chunk();
        }
    }

    FileTally finish() {
        end_chunk();
        if (refused_ || result_.items == 0) {
            return {};
        }
        for (std::size_t entry = 0; entry < counts_.size(); ++entry) {
            const std::uint32_t* key = counts_.key(entry);
            std::vector<std::string> tuple;
            for (std::size_t place = 0; place < result_.kept.size(); ++place) {
                tuple.push_back(ids_[result_.kept[place]].labels()[key[place]]);
            }
            result_.tuples.push_back(std::move(tuple));
            result_.counts.push_back(counts_.count(entry));
        }
        result_.complete = true;
        return std::move(result_);
    }

private:
    void item(const CsvRows::Row& row) {
        if (row.fields != static_cast<std::int64_t>(width_)) {
            refused_ = true;
            return;
        }
        const std::uint64_t code = short_code(row);
        RecentRow& recent = recent_[(code * 0x9E3779B97F4A7C15ULL) >> (64 - kRecentBits)];
        if (code != kNoCode && recent.entry != 0 && recent.code == code) {
            // The same cells as an earlier row: nothing new to note.
            counts_.add_to(recent.entry - 1);
            ++result_.items;
            return;
        }
        for (std::size_t place = 0; place < result_.kept.size(); ++place) {
            const std::size_t column = result_.kept[place];
            const std::string_view label = strip_spaces(row.wanted[column]);
            LabelIds& ids = ids_[column];
            key_[place] = ids.id_of(label);
            if (columns_[column].role == ColumnRole::unbounded) {
                continue;
            }
            if (label.empty() && result_.first_empty[column] == 0) {
                result_.first_empty[column] = row.line;
            }
            if (columns_[column].role == ColumnRole::counted && ids.non_empty() > 2) {
                refused_ = true;
                return;
            }
        }
        const std::size_t entry = counts_.add(key_.data());
        ++result_.items;
        if (code != kNoCode) {
            recent = {code, entry + 1};
        }
    }

    // The cells of the kept columns, as they are, packed into one number
    // (the length of each, then its bytes) where they fit, or kNoCode.
    std::uint64_t short_code(const CsvRows::Row& row) const {
        std::uint64_t code = 0;
        unsigned shift = 0;
        for (const std::size_t column : result_.kept) {
            const std::string_view cell = row.wanted[column];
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

    void end_chunk() {
        rows_in_chunk_ = 0;
        for (std::size_t place = 0; place < result_.kept.size();) {
            const std::size_t column = result_.kept[place];
            if (columns_[column].role != ColumnRole::candidate || ids_[column].non_empty() <= 2) {
                ++place;
                continue;
            }
            counts_.drop(place);
            recent_.fill({});
            result_.kept.erase(result_.kept.begin() + static_cast<long>(place));
            result_.skipped.push_back(column);
            result_.first_empty[column] = 0;
            ids_[column] = LabelIds();
        }
    }

    std::size_t width_;
    const std::vector<TalliedColumn>& columns_;
    std::vector<LabelIds> ids_;  // per column asked
    TupleCounts counts_;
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
    std::int64_t rows_in_chunk_ = 0;
    bool refused_ = false;
    FileTally result_;
};

}  // namespace

FileTally tally_file(const std::string& path, const CsvDialect& dialect, std::size_t width,
                     const std::vector<TalliedColumn>& columns) {
    TextBlocks text(path);
    if (!text.opened() || width == 0) {
        return {};
    }
    std::vector<int> every_column(width);
    std::iota(every_column.begin(), every_column.end(), 0);
    CsvRows rows(dialect, every_column);
    std::vector<int> slots(width, -1);
    for (std::size_t column = 0; column < columns.size(); ++column) {
        if (columns[column].position >= width) {
            return {};
        }
        slots[columns[column].position] = static_cast<int>(column);
    }

    Counter counter(width, columns);
    std::vector<std::string> header;
    bool header_refused = false;
    auto sink = [&](const CsvRows::Row& row) {
        if (!header.empty() || header_refused) {
            counter.row(row);
            return;
        }
        if (row.fields != static_cast<std::int64_t>(width)) {
            header_refused = true;
            return;
        }
        for (const std::string_view name : row.wanted) {
            header.emplace_back(strip_spaces(name));
        }
        rows.want(slots);
    };
    auto stopped = [&] { return header_refused || counter.refused() || rows.refused(); };
    for (std::string_view block = text.next(); !block.empty() && !stopped();
         block = text.next()) {
        rows.feed(block, sink);
        charge_work(static_cast<std::int64_t>(block.size()));
    }
    if (!stopped() && !text.invalid()) {
        rows.finish(sink);
    }
    if (stopped() || text.invalid() || header.empty()) {
        return {};
    }
    FileTally result = counter.finish();
    result.header = std::move(header);
    return result;
}

}  // namespace velmara
