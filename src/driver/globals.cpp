#include "driver/globals.h"

uint8_t quiet = 0;
std::string data_dir;
std::string scratch_dir;

void globals_reset() {
  quiet = 0;
  data_dir.clear();
  scratch_dir.clear();
}
