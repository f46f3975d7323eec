// Marriage chain check: the people who name a marriage as their own are its
// husband and wife with the right sex; each spouse's chain of other marriages
// ends, holds no deleted marriage, keeps one spouse throughout and shares no
// marriage with another spouse's chain; and every marriage that is not
// deleted is reached by its husband's chain and by its wife's.
#pragma once

#include "checks/check_context.h"

/// A chain of more marriages than this is reported (and left for a person
/// by a repair).
constexpr int kChainLong = 60;

/// Sorts one key per individual by own marriage, judges each named marriage
/// and walks its spouses' chains, then reports the marriages that no chain
/// reached. Always answers 1: nothing it finds stops the run.
int check_marriage_chains(check_context& ctx);
