// Turning a picture upright: the eight orientations a camera records (EXIF,
// TIFF and the image libraries use the same numbers), applied after loading.
#pragma once

struct Image;

// The orientations, as the files number them: how the stored rows must be
// turned or mirrored to show the picture as it was taken.
enum : unsigned {
  OrientNormal = 1,       // as stored
  OrientMirror = 2,       // mirrored left to right
  OrientHalfTurn = 3,     // turned by 180 degrees
  OrientFlip = 4,         // mirrored top to bottom
  OrientTranspose = 5,    // rows become columns: mirrored, then a quarter turn counterclockwise
  OrientQuarter = 6,      // a quarter turn clockwise shows it upright
  OrientTransverse = 7,   // mirrored, then a quarter turn clockwise
  OrientThreeQuarter = 8  // a quarter turn counterclockwise shows it upright
};

// The picture upright: the image itself for OrientNormal (or any value
// outside 1 to 8), else a new image of the same kind and gamma.
Image* orient(Image* image, unsigned orientation, int verbose);

// Mirrors the image in place, left to right or top to bottom.
void mirrorColumns(Image* image);
void mirrorRows(Image* image);

// What the orientation asks for, for descriptions ("mirror", "rotate 90
// clockwise", ...); null for the normal one and for values outside 1 to 8.
const char* orientationName(unsigned orientation);
