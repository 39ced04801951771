/* libqlmcv2.so: the outside imaging framework's calls, as the image library and
 * (later) the page writers use them.
 *
 *   QLMC_changepath   the data folder of the text-orientation engine
 *   QLMC_exmodeset    chooses the work of the next QLMC_exopen (mode 1: orientation)
 *   QLMC_exopen       opens that work for the calling user
 *   QLMD_spdetect     detects which way the text on a page is turned
 *   QLMC_exclose      closes what QLMC_exopen opened
 *
 * Answers: 0 success; positive: done with a warning (the outputs are written);
 * negative: failure (codes below). The orientation work belongs to the calling
 * thread from QLMC_exmodeset to QLMC_exclose: users on different threads never see
 * each other's state, and share one detection engine per process. The document work
 * (modes 0 and 2, open kinds 0 and 5) is not part of this build and answers
 * QLMC_ERR_NOMODULE. Thread-safe; no call throws. */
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
#define QLMD_ERR_PAGEMEMORY (-1902) /* no memory for the page */
#define QLMD_ERR_ENGINE (-1903)     /* the engine failed on the page */
#define QLMD_ERR_WORKMEMORY (-1904) /* the engine ran out of memory on the page */

/* Warnings of QLMD_spdetect; the angle is then 0 (the page is left as it is). */
#define QLMD_WARN_NOTEXT 1 /* no text found on the page */
#define QLMD_WARN_UNSURE 2 /* text found, its direction not certain */
/* Warning of QLMC_changepath: the folder has no orientation data; the system's is used. */
#define QLMC_WARN_SYSTEMDATA 1

/* QLMC_exmodeset modes and QLMC_exopen kinds. */
#define QLMC_MODE_ORIENTATION 1
#define QLMC_OPEN_ORIENTATION 6

/* Page kinds of the page record. */
#define QLMC_KIND_COLOR24 136 /* three 8-bit samples a pixel, R G B */
#define QLMC_KIND_GRAY8 8     /* one 8-bit sample, 0 black */
#define QLMC_KIND_BINARY1 33  /* one bit a pixel, first pixel in the high bit, 1 black */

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

/* Orientation data folder for the whole process (a folder holding
 * "osd.traineddata"); shorter than 4096 bytes. 0, QLMC_WARN_SYSTEMDATA, or
 * QLMC_ERR_PARAM for a null or too long path (nothing changed). */
QLMC_API int QLMC_changepath(const char* path);

/* Mode 1: the next QLMC_exopen of this thread opens orientation detection for the
 * language `lang` (not 0) and code page `codepage`. QLMC_ERR_PARAM for language 0 or
 * an unknown mode, QLMC_ERR_SEQUENCE while this thread's detection is open. */
QLMC_API int QLMC_exmodeset(int mode, uint32_t lang, uint32_t codepage);

/* Kind 6 with a null path: opens the detection chosen by QLMC_exmodeset, loading the
 * process's engine on first use. QLMC_ERR_SEQUENCE without a mode set or when
 * already open; QLMC_ERR_NOMODULE when the engine's data cannot be loaded;
 * QLMC_ERR_MEMORY. */
QLMC_API int QLMC_exopen(const char* path, int kind, int flags);

/* Detects the turn of the page's text: *degrees (0, 90, 180 or 270) is how far the
 * text is turned clockwise from upright, so a clockwise turn by 360 - *degrees puts
 * it upright; *radians is the same angle. Both are written 0 first, whatever the
 * answer. QLMC_ERR_SEQUENCE when this thread's detection is not open. */
QLMC_API int QLMD_spdetect(const QLMCPAGE* page, int32_t* degrees, double* radians);

/* Closes this thread's open detection; QLMC_ERR_SEQUENCE when nothing is open. */
QLMC_API int QLMC_exclose(int flags);

#ifdef __cplusplus
}
#endif
