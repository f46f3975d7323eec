#include "driver/config.h"

// The current directory for the database; no scratch directory of its own:
// an empty field stands for the system's temporary directory
// (default_scratch_directory).
const config_record config_block = {"./", ""};
