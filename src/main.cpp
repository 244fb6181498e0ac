/*
 * Hands the command line to zebMain; if that returns, main yields 0.
 */
#include "driver/zeb.h"

int main(int argc, char** argv) { zebMain(argc, argv); }
