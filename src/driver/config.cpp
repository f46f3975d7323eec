/*
 * Supplies the directories a run starts from until arguments replace them.
 */
#include "driver/config.h"

const config_record config_block = {"<<cFg>>", "B:", "A:"};
