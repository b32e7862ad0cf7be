#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

namespace velmara {

// The lowest and highest value of a target metric over the proportion
// matrices that have two given metric values.
struct FeasibleRange {
    double lowest;
    double highest;
    bool operator==(const FeasibleRange&) const = default;
};

// The result's mark of an interval too narrow to scan: (kTooNarrow, -kTooNarrow).
inline constexpr double kTooNarrow = 1e300;

// The messages of the two std::domain_error that range throws.
inline constexpr std::string_view kNoRoomMessage = "range: invalid key range";
inline constexpr std::string_view kCellOutsideMessage = "range: invalid confusion matrix";

// The free interval of the two values is empty: no table has them.
class NoRoom : public std::domain_error {
public:
    NoRoom() : std::domain_error(std::string(kNoRoomMessage)) {}
};

// A table met in the scan has a cell outside [0, 1].
class CellOutside : public std::domain_error {
public:
    CellOutside() : std::domain_error(std::string(kCellOutsideMessage)) {}
};

// Names may be canonical names or aliases; a value given as "FDR" is a
// false discovery rate. A target "FDR" is answered as precision.
// Throws std::invalid_argument for a pair without a formula or an unknown
// target, NoRoom for an empty free interval or CellOutside for a scanned point
// with invalid cells. When the free cell's interval is too narrow to scan
// (or a bound is NaN) the result is (kTooNarrow, -kTooNarrow), lowest above highest.
FeasibleRange range(std::string_view name1, std::string_view name2, std::string_view target,
                    double value1, double value2);

}  // namespace velmara
