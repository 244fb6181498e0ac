// Pasting one image onto another, for collages.
#pragma once

struct Image;
struct ZebColor;

// The destination with the source pasted at (x, y), cut to the destination:
// the destination itself, or a new true-colour image when the two are not
// both bitmaps and the destination was not true colour. A source cut at the
// destination's top or left edge is clipped with the border colour (null:
// white), as clip does.
Image* merge(Image* dest, Image* src, int x, int y, const ZebColor* border, int verbose);

Image* bitmapToBitmap(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h,
                      int verbose);
Image* anyToTrue(Image* src, Image* dest, unsigned x, unsigned y, unsigned w, unsigned h,
                 int verbose);
