/*
 * Opens the standard descriptors before run_driver, whose result becomes the exit status.
 */
#include "front/run_driver.h"
#include "output/standard_descriptors.h"

int main(int argc, char** argv) {
  mrmr::detail::open_standard_descriptors();
  return mrmr::detail::run_driver(argc, argv);
}
