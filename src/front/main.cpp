#include "front/run_driver.h"

int main(int argc, char** argv) { return mrmr::detail::run_driver(argc, argv); }
