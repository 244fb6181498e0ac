// The driver: start-up, personalities, and the loop that takes each image
// through loading, processing and display.
#pragma once

[[noreturn]] void zebMain(int argc, char** argv);
