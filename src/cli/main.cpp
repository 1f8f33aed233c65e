/*
 * Hands the arguments to the command driver and returns its exit code.
 */
#include "cli/cli_driver.h"

int main(int argc, char** argv) { return mrmr_cli::run(argc, argv); }
