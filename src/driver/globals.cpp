#include "driver/globals.h"

int16_t errors_found = 0;
uint8_t quiet = 0;
int16_t check_family = 1;
int16_t check_notes = 1;
std::string data_dir;
std::string scratch_dir;

void globals_reset() {
  errors_found = 0;
  quiet = 0;
  check_family = 1;
  check_notes = 1;
  data_dir.clear();
  scratch_dir.clear();
}
