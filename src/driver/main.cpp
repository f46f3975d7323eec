/*
 * Passes the process's arguments on and returns the run's exit status.
 */
#include "driver/run.h"

int main(int argc, char** argv) {
  return kinlint_main(argc, argv);
}
