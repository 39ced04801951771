/* libqlmcv2.so: the outside imaging framework's calls, as the image library and
 * the page writers use them.
 *
 *   QLMC_changepath   the data folder of the text-orientation engine
 *   QLMC_exmodeset    chooses the work of the next QLMC_exopen (mode 1: orientation;
 *                     0 and 2: a PDF document)
 *   QLMC_exopen       opens that work
 *   QLMC_submodeset   sets a document option (PDF/A, image quality)
 *   QLMC_spmake       adds one page to the open document
 *   QLMD_spdetect     detects which way the text on a page is turned
 *   QLMC_exclose      closes what QLMC_exopen opened
 *
 * Answers: 0 success; positive: done with a warning (the outputs are written);
 * negative: failure (codes below). The document calls never answer a warning.
 *
 * Two kinds of work that never share state. The orientation work belongs to the
 * calling thread from QLMC_exmodeset to QLMC_exclose: users on different threads never
 * see each other's state, and share one detection engine per process. The PDF document
 * is one for the whole process, behind its own lock: any thread may add its pages, one
 * call at a time, in the order they are to appear. QLMC_exclose closes the calling
 * thread's open detection if it has one, else the document. Thread-safe; no call
 * throws. */
#pragma once

#include <stdint.h>

#if defined(__GNUC__)
#define QLMC_API __attribute__((visibility("default")))
#else
#define QLMC_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Failure answers. */
#define QLMC_ERR_PARAM (-1001)      /* a bad argument or page description */
#define QLMC_ERR_MEMORY (-1002)     /* no memory to open the work */
#define QLMC_ERR_SEQUENCE (-1003)   /* a call out of order: nothing chosen, or already open */
#define QLMC_ERR_NOMODULE (-1004)   /* the engine or its data cannot be loaded */
#define QLMC_ERR_FILE (-1005)       /* the document's file cannot be created or written */
#define QLMD_ERR_PAGEMEMORY (-1902) /* no memory for the page */
#define QLMD_ERR_ENGINE (-1903)     /* the engine failed on the page */
#define QLMD_ERR_WORKMEMORY (-1904) /* the engine ran out of memory on the page */

/* Warnings of QLMD_spdetect; the angle is then 0 (the page is left as it is). */
#define QLMD_WARN_NOTEXT 1 /* no text found on the page */
#define QLMD_WARN_UNSURE 2 /* text found, its direction not certain */
/* Warning of QLMC_changepath: the folder has no orientation data; the system's is used. */
#define QLMC_WARN_SYSTEMDATA 1

/* QLMC_exmodeset modes and QLMC_exopen kinds. */
#define QLMC_MODE_NORMAL 0 /* document, images at the page's resolution */
#define QLMC_MODE_ORIENTATION 1
#define QLMC_MODE_HIGH 2 /* document, gray and colour at half resolution (not below 150 dpi) */
#define QLMC_OPEN_DOCUMENT 0
#define QLMC_OPEN_DOCUMENT_OCR 1 /* 1 and 5: a document with a text layer */
#define QLMC_OPEN_DOCUMENT_OCR5 5
#define QLMC_OPEN_ORIENTATION 6

/* Page kinds of the page record. Colour samples are B G R in a document; detection
 * reads them as R G B (only their gray matters there). */
#define QLMC_KIND_COLOR24 136 /* three 8-bit samples a pixel */
#define QLMC_KIND_GRAY8 8     /* one 8-bit sample, 0 black */
#define QLMC_KIND_BINARY1 33  /* one bit a pixel, first pixel in the high bit, 1 black */

/* QLMC_submodeset ids and values. */
#define QLMC_SUBMODE_QUALITY 50 /* QLMCQUALITY */
#define QLMC_SUBMODE_PDFA 150   /* QLMCPDFAMODE */
#define QLMC_PDFA_ON 1008
#define QLMC_PDFA_OFF 497
#define QLMC_SUBMODE_VERSION 1

/* A page handed to the framework: its rows from lpImage, lSync bytes apart. */
typedef struct tagQLMCPAGE {
    const uint8_t* lpImage;
    int32_t lSync;
    int32_t lWidth;
    int32_t lHeight;
    int32_t lXResolution; /* dots per inch; 0 when not known */
    int32_t lYResolution;
    int32_t lKind;      /* QLMC_KIND_* */
    int32_t lReserved1; /* 0 */
    int32_t lReserved2; /* 0 */
} QLMCPAGE;

/* The part of a page that becomes the document's page, in pixels. */
typedef struct tagQLMCAREA {
    int32_t lLeft;
    int32_t lTop;
    int32_t lWidth;
    int32_t lHeight;
} QLMCAREA;

/* Sub-mode 150: PDF/A or not. */
typedef struct tagQLMCPDFAMODE {
    uint16_t usVersion; /* QLMC_SUBMODE_VERSION */
    uint16_t usSize;    /* 16 */
    int32_t lMode;      /* QLMC_PDFA_ON or QLMC_PDFA_OFF */
    int32_t lReserved1; /* 0 */
    int32_t lReserved2; /* 0 */
} QLMCPDFAMODE;

/* Sub-mode 50: JPEG quality of the gray and colour images, 1 (smallest) to 100. */
typedef struct tagQLMCQUALITY {
    uint16_t usVersion; /* QLMC_SUBMODE_VERSION */
    uint16_t usSize;    /* 8 */
    int32_t lQuality;
} QLMCQUALITY;

#ifdef __cplusplus
static_assert(sizeof(QLMCPAGE) == 40, "page record: a pointer and eight 32-bit words");
static_assert(sizeof(QLMCAREA) == 16, "area record");
static_assert(sizeof(QLMCPDFAMODE) == 16, "sub-mode 150 record");
static_assert(sizeof(QLMCQUALITY) == 8, "sub-mode 50 record");
#endif

/* Orientation data folder for the whole process (a folder holding
 * "osd.traineddata"); shorter than 4096 bytes. 0, QLMC_WARN_SYSTEMDATA, or
 * QLMC_ERR_PARAM for a null or too long path (nothing changed). */
QLMC_API int QLMC_changepath(const char* path);

/* Mode 1: the next QLMC_exopen of this thread opens orientation detection for the
 * language `lang` (not 0) and code page `codepage`. QLMC_ERR_PARAM for language 0 or
 * an unknown mode, QLMC_ERR_SEQUENCE while this thread's detection is open.
 * Modes 0 and 2: the compression of the next document, with its text-layer language
 * mask and sub-language (`lang`, `codepage`; 0, 0 without text), which loads the
 * recogniser for the pair's languages (pairs not known are English) from the folder of
 * QLMC_changepath, else the system's. QLMC_ERR_SEQUENCE while a document is open;
 * QLMC_ERR_NOMODULE when the recogniser or a language's data is missing (the earlier
 * choice then stays). */
QLMC_API int QLMC_exmodeset(int mode, uint32_t lang, uint32_t codepage);

/* Kind 6 with a null path: opens the detection chosen by QLMC_exmodeset, loading the
 * process's engine on first use. QLMC_ERR_SEQUENCE without a mode set or when
 * already open; QLMC_ERR_NOMODULE when the engine's data cannot be loaded;
 * QLMC_ERR_MEMORY.
 * Kinds 0, 1 and 5: creates (or empties) the PDF document at the UTF-8 `path`; with
 * 1 and 5 and a language chosen, every page gets an invisible, searchable text layer.
 * QLMC_ERR_PARAM for a null path, QLMC_ERR_SEQUENCE while a document is open,
 * QLMC_ERR_FILE when the file cannot be created (a missing folder, no right). */
QLMC_API int QLMC_exopen(const char* path, int kind, int flags);

/* Sets a document option for the open document, or for the next one when none is open;
 * options go back to their defaults (no PDF/A, quality 75) when a document closes.
 * PDF/A (QLMC_PDFA_ON) is PDF/A-1b: XMP identification, an sRGB output intent, a file
 * identifier. `record` is a QLMCPDFAMODE for id 150 or a QLMCQUALITY for id 50 (a quality outside
 * 1..100 is taken as the nearest end). QLMC_ERR_PARAM for an unknown id, a null
 * record, a version or size field other than the id's, or an unknown PDF/A value. */
QLMC_API int QLMC_submodeset(int id, const void* record);

/* Encodes the page's `area` (null: the whole page) and writes it to the document as a
 * new page of area x 72 / dpi points: 1-bit pages as CCITT G4, gray and colour as
 * JPEG. The page's pixels are read only during the call. QLMC_ERR_SEQUENCE without an
 * open document; QLMC_ERR_PARAM for a null page or pixels, a size or resolution not
 * above 0, a height above 65535, rows shorter than the width, an unknown kind or an
 * area outside the page; QLMC_ERR_MEMORY; QLMC_ERR_FILE when the file cannot be
 * written. A refused page leaves the document as it was before the call. */
QLMC_API int QLMC_spmake(const QLMCPAGE* page, const QLMCAREA* area);

/* Detects the turn of the page's text: *degrees (0, 90, 180 or 270) is how far the
 * text is turned clockwise from upright, so a clockwise turn by 360 - *degrees puts
 * it upright; *radians is the same angle. Both are written 0 first, whatever the
 * answer. QLMC_ERR_SEQUENCE when this thread's detection is not open. */
QLMC_API int QLMD_spdetect(const QLMCPAGE* page, int32_t* degrees, double* radians);

/* Closes this thread's open detection, else finishes and closes the document (its page
 * tree, cross-reference table and trailer, then flushed to disk). QLMC_ERR_SEQUENCE
 * when neither is open; QLMC_ERR_FILE when the document cannot be finished (it is
 * closed all the same). */
QLMC_API int QLMC_exclose(int flags);

#ifdef __cplusplus
}
#endif
