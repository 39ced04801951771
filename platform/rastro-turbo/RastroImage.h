// The page editor's image-operation framework: an image object over a caller's
// bitmap and one call that runs a JSON operation string on it.
//
// Image descriptor (members in any order, all required):
//   {"width":W,"height":H,"sync":S,"bpp":B,"xdpi":X,"ydpi":Y,"metric":"minblack"}
//   B is 1, 8 or 24; W, H >= 1; S >= the row's bytes; S x H at most 2^31 - 1 bytes;
//   X, Y in 1..65535. Sample 0 is black; 1-bit rows are most significant bit first,
//   24-bit pixels are red, green, blue.
//
// Operation string: an object whose members run one after the other in the order
// written, each on the previous member's result. Every member and value is checked
// before any pixel is touched.
//   "Brightness":{"brightness":b,"contrast":c}   b, c integers in -100..100.
//       out = clamp(round((in - 128) x (1 + c / 100) + 128 + 1.275 x b), 0, 255) per
//       sample; 0/0 is the identity. A 1-bit image stays 1-bit: black and white each
//       become what the curve makes of 0 and 255, cut at 128.
//   "CvtColor":{"type":1}   8-bit gray, (299 r + 587 g + 114 b) / 1000 (red 255 gives
//       76, green 149, blue 29); gray stays as it is, 1-bit becomes 0 and 255.
//   "Binarize":{"whitezero":false}   1 bit, 0 = black, at the Otsu threshold of the
//       gray image (an image of one value is cut at 128); 1-bit stays as it is.
//   "Straighten":{"degree":d,"trim_top":t,"trim_bottom":b,"trim_left":l,"trim_right":r}
//       turned by d degrees (|d| <= 360) about the centre, a negative d clockwise on
//       screen, the canvas kept at the input size and filled white; then t, b, l, r
//       (integers >= 0, leaving at least one pixel) are cut from the edges, giving
//       (W - l - r) x (H - t - b). Bilinear for 8 and 24 bit; 1 bit turns by nearest
//       neighbour and stays 1-bit. d = 0 only cuts.
//   "Rotate":{"rotate":q}   q = 90 turns clockwise, 270 counter-clockwise; the depth
//       is kept.
//   "ResCon":{"width":w,"height":h,"xdpi":x,"ydpi":y}   exactly w x h (1..65535), area
//       average when reducing, linear when enlarging; 1-bit input gives 8-bit gray.
//       x, y in 1..65535.
//
// Results are new images with rows of exactly their bytes (no padding); their pixels
// belong to the object and live until release(). An image made by newRastroImage
// refers to the caller's buffer, which must stay valid until it is released.
// Every call answers 0 on success; anything refused is non-zero with no object made.
#pragma once

#define RASTRO_TURBO_API __attribute__((visibility("default")))

class RASTRO_TURBO_API RastroImage {
public:
    // Wraps pixels (not copied) as the descriptor describes them: 0 with *out set,
    // else non-zero and *out untouched.
    static int newRastroImage(RastroImage** out, unsigned char* pixels, const char* descriptor);

    RastroImage(const RastroImage&) = delete;
    RastroImage& operator=(const RastroImage&) = delete;

    // Deletes the object (never the caller's buffer).
    virtual void release() = 0;
    virtual long width() const = 0;
    virtual long height() const = 0;
    virtual long bytesPerRow() const = 0;
    virtual int bitsPerPixel() const = 0;
    virtual unsigned char* data() const = 0;

protected:
    RastroImage() = default;
    virtual ~RastroImage() = default;
};

// Runs the operation string on src into a new image in *dst: 0, or non-zero with
// *dst untouched. flags must be 0.
RASTRO_TURBO_API int Rastro_ImageProcess(RastroImage* src, RastroImage** dst, const char* op,
                                         unsigned long flags);

// Non-zero results.
enum RastroResult : int {
    kRastroOK = 0,
    kRastroBadArgument = 1,    // a null pointer or flags other than 0
    kRastroBadDescriptor = 2,  // malformed descriptor, unknown member or bad value
    kRastroBadOperation = 3,   // malformed operation string, unknown member or bad value
    kRastroNoMemory = 4,
    kRastroFailed = 5,  // the image library refused the image
};
