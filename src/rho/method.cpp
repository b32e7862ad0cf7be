/*
 * Defines one constant record of functions per rho method and returns it by reference, valid for
 * the whole run.
 */
#include "rho/method.h"

#include "rho/pairs.h"
#include "rho/rho.h"
#include "rho/simulation.h"

namespace velmara {

namespace {

constexpr RhoMethodPolicy kStandard{
    .grids = standard_grids,
    .grid_index = standard_grid_index,
    .nearest = round_half_to_even,
    .draw_test_set = standard_test_set,
    .score = guarded_kappa,
    .average = extended_average,
};

// fast_grids throws for a range with equal ends, where standard_grids repeats the one value.
constexpr RhoMethodPolicy kFast{
    .grids = fast_grids,
    .grid_index = fast_grid_index,
    .nearest = round_half_away_from_zero,
    .draw_test_set = fast_test_set,
    .score = plain_kappa,
    .average = mean,
};

}  // namespace

const RhoMethodPolicy& rho_method_policy(RhoMethod method) {
    return method == RhoMethod::standard ? kStandard : kFast;
}

}  // namespace velmara
