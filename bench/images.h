// The images the benchmarks work on, made the same way every time.
#pragma once

struct Image;

constexpr unsigned BenchWidth = 4000;
constexpr unsigned BenchHeight = 3000;

// A photo-like true-colour image: smooth gradients, edges and fine noise.
Image* makeBenchTrue();

// The same picture with 256 colours, one byte a pixel, map not compressed.
Image* makeBenchMapped();

// A 1000 x 800 true-colour image to merge onto the others.
Image* makeBenchOverlay();

// Writes a true-colour image as binary PPM; false on failure.
bool writePPM(const Image* image, const char* path);
