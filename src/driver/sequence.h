// The check sequence: the nine checks in their fixed order, each after its
// progress line.
#pragma once

#include "famdb/check_options.h"

/// Runs the checks in order; answers false when one of the first four gave
/// up (a file it needs could not be opened), which stops the sequence. With
/// `beside` (the disk in use is the program's own, which its threads may
/// share), the checks after the end-of-file check run beside each other,
/// one thread each, and their output is printed in their order; a run in
/// which any of them did more than report (a failure, a note, a lack of
/// memory) is checked again one check after another, which gives the same
/// output as a run that never ran them beside each other.
bool run_check_sequence(check_options& opts, bool beside);

/// Whether the checks of a run may run beside each other: the disk in use is
/// the default one with views of the files (where every record is read in
/// place, so the threads seldom wait for each other at the disk), and the
/// address space has room for the threads. Ask before any disk is set for
/// the run.
bool checks_may_run_beside();

/// The most checks KINLINT_JOBS may let run at once.
constexpr unsigned kMaxJobs = 64;

/// How many checks may run at once: 1 runs them one after another; 0, the
/// default, one for each processor the process may run on (its affinity
/// mask), four at most, so one where that is one, and no more than the
/// processors that the threads running elsewhere on the machine leave free,
/// one at least. Process-wide, as the heap's setting is.
void set_checks_at_once(unsigned n);

/// The threads the default takes to be running elsewhere: -1, the default,
/// those the machine tells of at the moment (/proc/loadavg, this one not
/// counted); a count, for the tests. Process-wide, as the setting above.
void set_running_elsewhere(int n);

/// Sets it from KINLINT_JOBS, a whole number from 1 to kMaxJobs; any other
/// value is ignored with a note on standard error, but for an empty one,
/// which is the default as an unset one is.
void checks_at_once_from_env();

/// How many runs of the check sequence in this process ran their checks
/// beside each other and printed their output (for the tests and the
/// benchmark: a run prints the same either way).
unsigned long sequences_run_beside();
