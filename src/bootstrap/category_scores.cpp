/*
 * Turns a k x k table of counts into one flat row of agreement scores. The shape check is separate
 * from the scoring, which trusts its spans, so callers run the check first and can then score many
 * tables of the same shape. Scoring gathers row and column sums in one pass and derives every
 * score from them and the diagonal.
 */
#include "bootstrap/category_scores.h"

#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace velmara {

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

double ratio(double count, double divisor) { return divisor > 0 ? count / divisor : kNaN; }

}  // namespace

void check_category_table(std::string_view routine, const CategoryTable& table) {
    const std::string name(routine);
    // Bounding k first keeps k * k from wrapping in a 64-bit size and from being 0 in the
    // remainder below.
    if (table.k < 2 || table.k > (std::size_t{1} << 16)) {
        throw std::invalid_argument(name + ": k must be from 2 to 65536 categories");
    }
    if (table.cells.size() != table.k * table.k) {
        throw std::invalid_argument(name + ": cells must hold k * k counts");
    }
    // Empty weights pass, and the row then has no kappa.
    if (table.weights.size() % (table.k * table.k) != 0) {
        throw std::invalid_argument(name + ": weights must hold whole k x k matrices");
    }
}

void score_categories(const CategoryTable& table, std::span<const std::int64_t> cells,
                      std::span<double> out) {
    const std::size_t k = table.k;
    std::vector<double> rows(k, 0.0), columns(k, 0.0);
    double total = 0, agreed = 0;
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j) {
            const auto count = static_cast<double>(cells[i * k + j]);
            rows[i] += count;
            columns[j] += count;
        }
        agreed += static_cast<double>(cells[i * k + i]);
        total += rows[i];
    }
    std::size_t column = 0;
    out[column++] = ratio(agreed, total);
    for (std::size_t w = 0; w < table.n_weights(); ++w) {
        const double* weights = table.weights.data() + w * k * k;
        double observed = 0, expected = 0;
        for (std::size_t i = 0; i < k; ++i) {
            for (std::size_t j = 0; j < k; ++j) {
                observed += weights[i * k + j] * static_cast<double>(cells[i * k + j]);
                expected += weights[i * k + j] * (rows[i] * columns[j] / total);
            }
        }
        // For cells 40, 10, 5, 45 with weight 1 off the diagonal and 0 on it, observed is 15 and
        // expected 27.5 + 22.5 = 50, giving 0.7.
        out[column++] = expected > 0 ? 1 - observed / expected : kNaN;
    }
    // The macro averages come before the categories in the row but need their sums, so three
    // places are left open. With k = 2 and one weight matrix they are columns 2 to 4, and the
    // categories start at 5.
    const std::size_t macro = column;
    column += 3;
    double sums[3] = {0, 0, 0};
    for (std::size_t c = 0; c < k; ++c) {
        const auto hits = static_cast<double>(cells[c * k + c]);
        out[column++] = ratio(columns[c], total);
        out[column++] = ratio(rows[c], total);
        const double scores[3] = {ratio(hits, columns[c]), ratio(hits, rows[c]),
                                  ratio(2 * hits, rows[c] + columns[c])};
        for (std::size_t s = 0; s < 3; ++s) {
            out[column++] = scores[s];
            sums[s] += scores[s];  // NaN once any category leaves a score undefined
        }
    }
    for (std::size_t s = 0; s < 3; ++s) {
        out[macro + s] = sums[s] / static_cast<double>(k);
    }
}

}  // namespace velmara
