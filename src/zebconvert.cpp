/*
 * Hands the command line to zebconvertMain, whose return leaves status 0.
 */
#include "driver/convert.h"

int main(int argc, char** argv) { zebconvertMain(argc, argv); }
