#pragma once

// The scores of a coding in k categories against a reference, from their
// k x k table (rows: reference, columns: judged, row-major): accuracy, Cohen's
// kappa under each disagreement-weight matrix given, the macro averages of
// precision, recall and F1, and for each category against the rest its share
// in the judged coding and in the reference, its precision, recall and F1.
// NaN where a divisor is 0.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace velmara {

// A k x k table of whole counts and the disagreement weights its kappas use:
// n_weights matrices of k x k, row-major, one after another.
struct CategoryTable {
    std::span<const std::int64_t> cells;
    std::size_t k;
    std::span<const double> weights;
    std::size_t n_weights() const { return weights.size() / (k * k); }
    // Scores per table: accuracy, the kappas, three macro averages, 5 per category.
    std::size_t columns() const { return 1 + n_weights() + 3 + kPerCategory * k; }
    static constexpr std::size_t kPerCategory = 5;
};

// Checks the shapes: k of 2 or more, k * k cells, whole weight matrices.
// Throws std::invalid_argument "<routine>: ...".
void check_category_table(std::string_view routine, const CategoryTable& table);

// Writes the scores of `cells` (k * k counts, the table's shape and weights)
// into out (table.columns() values).
void score_categories(const CategoryTable& table, std::span<const std::int64_t> cells,
                      std::span<double> out);

}  // namespace velmara
