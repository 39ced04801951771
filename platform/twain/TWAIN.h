// TWAIN definitions shared by the data source, the application and our data source
// manager: the types, records, identifiers and codes this system speaks.
//
//   1. basic types and string fields          5. identifiers of triplets (DG, DAT, MSG)
//   2. records (identity, containers, ...)    6. return and condition codes
//   3. entry points and memory functions      7. capabilities
//   4. item and container types               8. capability values, events, flags
//
// Layout follows the TWAIN conventions for Linux with GCC on 64-bit: natural alignment,
// TW_INT32/TW_UINT32 32-bit, TW_IDENTITY.Id and TW_CALLBACK.RefCon 32-bit, TW_HANDLE and
// TW_MEMREF pointers. The string fields hold NUL-terminated C strings (at most one byte
// less than the field). Custom capabilities and pass-through commands of a data source
// belong to that source and are not listed here.
//
// Plain C: the header compiles as C11 and as C++.
#ifndef ZTQ_TWAIN_H
#define ZTQ_TWAIN_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// ---------------------------------------------------------------------------------------
// 1. Basic types

typedef int8_t TW_INT8;
typedef int16_t TW_INT16;
typedef int32_t TW_INT32;
typedef uint8_t TW_UINT8;
typedef uint16_t TW_UINT16;
typedef uint32_t TW_UINT32;
typedef uint16_t TW_BOOL;
typedef unsigned char TW_UCHAR;
typedef void* TW_HANDLE;
typedef void* TW_MEMREF;
typedef uintptr_t TW_UINTPTR;

typedef TW_INT8* pTW_INT8;
typedef TW_INT16* pTW_INT16;
typedef TW_INT32* pTW_INT32;
typedef TW_UINT8* pTW_UINT8;
typedef TW_UINT16* pTW_UINT16;
typedef TW_UINT32* pTW_UINT32;
typedef TW_BOOL* pTW_BOOL;

// String fields: a C string of up to 33, 65, 129 or 255 bytes and its terminator.
typedef char TW_STR32[34];
typedef char TW_STR64[66];
typedef char TW_STR128[130];
typedef char TW_STR255[256];

#define TRUE_TW 1
#define FALSE_TW 0

// ---------------------------------------------------------------------------------------
// 2. Records

// A fixed-point number: the value is Whole + Frac / 65536. As one little-endian 32-bit
// word, the low half is Whole.
typedef struct TW_FIX32 {
    TW_INT16 Whole;
    TW_UINT16 Frac;
} TW_FIX32, *pTW_FIX32;

typedef struct TW_FRAME {
    TW_FIX32 Left;
    TW_FIX32 Top;
    TW_FIX32 Right;
    TW_FIX32 Bottom;
} TW_FRAME, *pTW_FRAME;

typedef struct TW_VERSION {
    TW_UINT16 MajorNum;
    TW_UINT16 MinorNum;
    TW_UINT16 Language;  // TWLG_*
    TW_UINT16 Country;   // TWCY_*
    TW_STR32 Info;
} TW_VERSION, *pTW_VERSION;

// An application or a data source. The manager assigns Id; SupportedGroups holds the DG_*
// groups and the DF_* flags.
typedef struct TW_IDENTITY {
    TW_UINT32 Id;
    TW_VERSION Version;
    TW_UINT16 ProtocolMajor;
    TW_UINT16 ProtocolMinor;
    TW_UINT32 SupportedGroups;
    TW_STR32 Manufacturer;
    TW_STR32 ProductFamily;
    TW_STR32 ProductName;
} TW_IDENTITY, *pTW_IDENTITY;

// DAT_CAPABILITY: hContainer is a manager-allocated block holding one of the four
// containers below. The source allocates reply containers, the application frees them.
typedef struct TW_CAPABILITY {
    TW_UINT16 Cap;      // capability id
    TW_UINT16 ConType;  // TWON_*
    TW_HANDLE hContainer;
} TW_CAPABILITY, *pTW_CAPABILITY;

// Items of up to four bytes sit in the 32-bit word; larger items (frames, strings) start
// at Item and run on for their size.
typedef struct TW_ONEVALUE {
    TW_UINT16 ItemType;
    TW_UINT32 Item;
} TW_ONEVALUE, *pTW_ONEVALUE;

// Items packed at their item size from ItemList.
typedef struct TW_ARRAY {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT8 ItemList[1];
} TW_ARRAY, *pTW_ARRAY;

typedef struct TW_ENUMERATION {
    TW_UINT16 ItemType;
    TW_UINT32 NumItems;
    TW_UINT32 CurrentIndex;
    TW_UINT32 DefaultIndex;
    TW_UINT8 ItemList[1];
} TW_ENUMERATION, *pTW_ENUMERATION;

// Each value a 32-bit word of ItemType (a TW_FIX32 for TWTY_FIX32).
typedef struct TW_RANGE {
    TW_UINT16 ItemType;
    TW_UINT32 MinValue;
    TW_UINT32 MaxValue;
    TW_UINT32 StepSize;
    TW_UINT32 DefaultValue;
    TW_UINT32 CurrentValue;
} TW_RANGE, *pTW_RANGE;

// DAT_CALLBACK: CallBackProc is a TW_CALLBACKPROC; RefCon is handed back with every call.
typedef struct TW_CALLBACK {
    TW_MEMREF CallBackProc;
    TW_UINT32 RefCon;
    TW_INT16 Message;  // MSG_* (only with MSG_INVOKE_CALLBACK)
} TW_CALLBACK, *pTW_CALLBACK;

typedef struct TW_USERINTERFACE {
    TW_BOOL ShowUI;
    TW_BOOL ModalUI;
    TW_HANDLE hParent;
} TW_USERINTERFACE, *pTW_USERINTERFACE;

typedef struct TW_PENDINGXFERS {
    TW_UINT16 Count;
    union {
        TW_UINT32 EOJ;
        TW_UINT32 Reserved;
    };
} TW_PENDINGXFERS, *pTW_PENDINGXFERS;

typedef struct TW_SETUPMEMXFER {
    TW_UINT32 MinBufSize;
    TW_UINT32 MaxBufSize;
    TW_UINT32 Preferred;
} TW_SETUPMEMXFER, *pTW_SETUPMEMXFER;

// A buffer: TheMem is the memory itself (TWMF_POINTER) or a manager handle (TWMF_HANDLE).
typedef struct TW_MEMORY {
    TW_UINT32 Flags;  // TWMF_*
    TW_UINT32 Length;
    TW_MEMREF TheMem;
} TW_MEMORY, *pTW_MEMORY;

typedef struct TW_IMAGEMEMXFER {
    TW_UINT16 Compression;
    TW_UINT32 BytesPerRow;
    TW_UINT32 Columns;
    TW_UINT32 Rows;
    TW_UINT32 XOffset;
    TW_UINT32 YOffset;
    TW_UINT32 BytesWritten;
    TW_MEMORY Memory;
} TW_IMAGEMEMXFER, *pTW_IMAGEMEMXFER;

typedef struct TW_IMAGEINFO {
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_INT32 ImageWidth;
    TW_INT32 ImageLength;
    TW_INT16 SamplesPerPixel;
    TW_INT16 BitsPerSample[8];
    TW_INT16 BitsPerPixel;
    TW_BOOL Planar;
    TW_INT16 PixelType;  // TWPT_*
    TW_UINT16 Compression;
} TW_IMAGEINFO, *pTW_IMAGEINFO;

typedef struct TW_IMAGELAYOUT {
    TW_FRAME Frame;
    TW_UINT32 DocumentNumber;
    TW_UINT32 PageNumber;
    TW_UINT32 FrameNumber;
} TW_IMAGELAYOUT, *pTW_IMAGELAYOUT;

// DAT_SETUPFILEXFER: FileName is the file's path; VRefNum is unused on Linux.
typedef struct TW_SETUPFILEXFER {
    TW_STR255 FileName;
    TW_UINT16 Format;  // TWFF_*
    TW_INT16 VRefNum;
} TW_SETUPFILEXFER, *pTW_SETUPFILEXFER;

typedef struct TW_STATUS {
    TW_UINT16 ConditionCode;
    union {
        TW_UINT16 Data;
        TW_UINT16 Reserved;
    };
} TW_STATUS, *pTW_STATUS;

typedef struct TW_DEVICEEVENT {
    TW_UINT32 Event;  // TWDE_*
    TW_STR255 DeviceName;
    TW_UINT32 BatteryMinutes;
    TW_INT16 BatteryPercentage;
    TW_INT32 PowerSupply;
    TW_FIX32 XResolution;
    TW_FIX32 YResolution;
    TW_UINT32 FlashUsed2;
    TW_UINT32 AutomaticCapture;
    TW_UINT32 TimeBeforeFirstCapture;
    TW_UINT32 TimeBetweenCaptures;
} TW_DEVICEEVENT, *pTW_DEVICEEVENT;

// DAT_PASSTHRU: a command and its data for the device, both in the caller's memory.
typedef struct TW_PASSTHRU {
    TW_MEMREF pCommand;
    TW_UINT32 CommandBytes;
    TW_INT32 Direction;  // TWDR_*
    TW_MEMREF pData;
    TW_UINT32 DataBytes;
    TW_UINT32 DataBytesXfered;
} TW_PASSTHRU, *pTW_PASSTHRU;

// ---------------------------------------------------------------------------------------
// 3. Entry points and memory functions

// The manager's entry, and the form of an application's callback.
typedef TW_UINT16 (*DSMENTRYPROC)(pTW_IDENTITY pOrigin, pTW_IDENTITY pDest, TW_UINT32 DG, TW_UINT16 DAT,
                                  TW_UINT16 MSG, TW_MEMREF pData);
typedef DSMENTRYPROC TW_CALLBACKPROC;
// A data source's entry, exported as "DS_Entry".
typedef TW_UINT16 (*DSENTRYPROC)(pTW_IDENTITY pOrigin, TW_UINT32 DG, TW_UINT16 DAT, TW_UINT16 MSG,
                                 TW_MEMREF pData);

// Memory blocks for containers and other manager-owned data.
typedef TW_HANDLE (*DSM_MEMALLOCATE)(TW_UINT32 size);
typedef void (*DSM_MEMFREE)(TW_HANDLE handle);
typedef TW_MEMREF (*DSM_MEMLOCK)(TW_HANDLE handle);
typedef void (*DSM_MEMUNLOCK)(TW_HANDLE handle);

// DG_CONTROL/DAT_ENTRYPOINT: sent by the manager to a source that announces DF_DS2, so
// the source calls back and allocates through the manager that loaded it.
typedef struct TW_ENTRYPOINT {
    TW_UINT32 Size;  // sizeof(TW_ENTRYPOINT)
    DSMENTRYPROC DSM_Entry;
    DSM_MEMALLOCATE DSM_MemAllocate;
    DSM_MEMFREE DSM_MemFree;
    DSM_MEMLOCK DSM_MemLock;
    DSM_MEMUNLOCK DSM_MemUnlock;
} TW_ENTRYPOINT, *pTW_ENTRYPOINT;

// ---------------------------------------------------------------------------------------
// 4. Item and container types

#define TWTY_INT8 0x0000
#define TWTY_INT16 0x0001
#define TWTY_INT32 0x0002
#define TWTY_UINT8 0x0003
#define TWTY_UINT16 0x0004
#define TWTY_UINT32 0x0005
#define TWTY_BOOL 0x0006
#define TWTY_FIX32 0x0007
#define TWTY_FRAME 0x0008
#define TWTY_STR32 0x0009
#define TWTY_STR64 0x000A
#define TWTY_STR128 0x000B
#define TWTY_STR255 0x000C
#define TWTY_HANDLE 0x000F

#define TWON_ARRAY 3
#define TWON_ENUMERATION 4
#define TWON_ONEVALUE 5
#define TWON_RANGE 6
#define TWON_DONTCARE8 0xFF
#define TWON_DONTCARE16 0xFFFF
#define TWON_DONTCARE32 0xFFFFFFFFu

// The protocol this system speaks (TWAIN 1.9 records, with the TWAIN 2 entry point).
#define TWON_PROTOCOLMAJOR 1
#define TWON_PROTOCOLMINOR 9

// Bytes of one item of types TWTY_INT8 to TWTY_STR255; 0 for any other type.
static inline TW_UINT32 TWItemSize(TW_UINT16 itemType) {
    static const TW_UINT16 kSizes[TWTY_STR255 + 1] = {1, 2, 4, 1, 2, 4, 2, 4, 16, 34, 66, 130, 256};
    return itemType <= TWTY_STR255 ? kSizes[itemType] : 0;
}

// ---------------------------------------------------------------------------------------
// 5. Triplets: data groups, data argument types, messages

#define DG_CONTROL 0x0001u
#define DG_IMAGE 0x0002u
#define DG_AUDIO 0x0004u
// Flags in TW_IDENTITY.SupportedGroups
#define DF_DSM2 0x10000000u  // set by a TWAIN 2 manager
#define DF_APP2 0x20000000u  // the application speaks TWAIN 2
#define DF_DS2 0x40000000u   // the source speaks TWAIN 2 (takes DAT_ENTRYPOINT)
#define DG_MASK 0x0000FFFFu

#define DAT_NULL 0x0000
#define DAT_CAPABILITY 0x0001
#define DAT_EVENT 0x0002
#define DAT_IDENTITY 0x0003
#define DAT_PARENT 0x0004
#define DAT_PENDINGXFERS 0x0005
#define DAT_SETUPMEMXFER 0x0006
#define DAT_SETUPFILEXFER 0x0007
#define DAT_STATUS 0x0008
#define DAT_USERINTERFACE 0x0009
#define DAT_XFERGROUP 0x000A
#define DAT_DEVICEEVENT 0x000D
#define DAT_PASSTHRU 0x000F
#define DAT_CALLBACK 0x0010
#define DAT_IMAGEINFO 0x0101
#define DAT_IMAGELAYOUT 0x0102
#define DAT_IMAGEMEMXFER 0x0103
#define DAT_IMAGENATIVEXFER 0x0104
#define DAT_IMAGEFILEXFER 0x0105
#define DAT_ENTRYPOINT 0x0403
#define DAT_CUSTOMBASE 0x8000

#define MSG_NULL 0x0000
#define MSG_GET 0x0001
#define MSG_GETCURRENT 0x0002
#define MSG_GETDEFAULT 0x0003
#define MSG_GETFIRST 0x0004
#define MSG_GETNEXT 0x0005
#define MSG_SET 0x0006
#define MSG_RESET 0x0007
#define MSG_QUERYSUPPORT 0x0008
// Messages from a source to its application (callback or DAT_NULL)
#define MSG_XFERREADY 0x0101
#define MSG_CLOSEDSREQ 0x0102
#define MSG_CLOSEDSOK 0x0103
#define MSG_DEVICEEVENT 0x0104
// DAT_PARENT
#define MSG_OPENDSM 0x0301
#define MSG_CLOSEDSM 0x0302
// DAT_IDENTITY
#define MSG_OPENDS 0x0401
#define MSG_CLOSEDS 0x0402
#define MSG_USERSELECT 0x0403
// DAT_USERINTERFACE
#define MSG_DISABLEDS 0x0501
#define MSG_ENABLEDS 0x0502
#define MSG_ENABLEDSUIONLY 0x0503
// DAT_EVENT
#define MSG_PROCESSEVENT 0x0601
// DAT_PENDINGXFERS
#define MSG_ENDXFER 0x0701
#define MSG_STOPFEEDER 0x0702
// DAT_PASSTHRU, DAT_CALLBACK
#define MSG_PASSTHRU 0x0901
#define MSG_REGISTER_CALLBACK 0x0902
#define MSG_INVOKE_CALLBACK 0x0903
#define MSG_CUSTOMBASE 0x8000

// ---------------------------------------------------------------------------------------
// 6. Return codes (the result of every entry) and condition codes (DAT_STATUS)

#define TWRC_SUCCESS 0
#define TWRC_FAILURE 1
#define TWRC_CHECKSTATUS 2
#define TWRC_CANCEL 3
#define TWRC_DSEVENT 4
#define TWRC_NOTDSEVENT 5
#define TWRC_XFERDONE 6
#define TWRC_ENDOFLIST 7
#define TWRC_INFONOTSUPPORTED 8
#define TWRC_DATANOTAVAILABLE 9
#define TWRC_BUSY 10
#define TWRC_SCANNERLOCKED 11

#define TWCC_SUCCESS 0
#define TWCC_BUMMER 1  // failure of unknown cause
#define TWCC_LOWMEMORY 2
#define TWCC_NODS 3  // no data source, or it could not be opened
#define TWCC_MAXCONNECTIONS 4
#define TWCC_OPERATIONERROR 5
#define TWCC_BADCAP 6
#define TWCC_BADPROTOCOL 9  // unknown triplet
#define TWCC_BADVALUE 10
#define TWCC_SEQERROR 11  // wrong state
#define TWCC_BADDEST 12   // unknown or closed destination
#define TWCC_CAPUNSUPPORTED 13
#define TWCC_CAPBADOPERATION 14
#define TWCC_CAPSEQERROR 15
#define TWCC_DENIED 16
#define TWCC_FILEEXISTS 17
#define TWCC_FILENOTFOUND 18
#define TWCC_NOTEMPTY 19
#define TWCC_PAPERJAM 20
#define TWCC_PAPERDOUBLEFEED 21
#define TWCC_FILEWRITEERROR 22
#define TWCC_CHECKDEVICEONLINE 23
#define TWCC_INTERLOCK 24
#define TWCC_DAMAGEDCORNER 25
#define TWCC_FOCUSERROR 26
#define TWCC_DOCTOOLIGHT 27
#define TWCC_DOCTOODARK 28
#define TWCC_NOMEDIA 29

// ---------------------------------------------------------------------------------------
// 7. Capabilities

#define CAP_CUSTOMBASE 0x8000
#define CAP_XFERCOUNT 0x0001
#define ICAP_COMPRESSION 0x0100
#define ICAP_PIXELTYPE 0x0101
#define ICAP_UNITS 0x0102
#define ICAP_XFERMECH 0x0103
#define CAP_AUTHOR 0x1000
#define CAP_CAPTION 0x1001
#define CAP_FEEDERENABLED 0x1002
#define CAP_FEEDERLOADED 0x1003
#define CAP_TIMEDATE 0x1004
#define CAP_SUPPORTEDCAPS 0x1005
#define CAP_EXTENDEDCAPS 0x1006
#define CAP_AUTOFEED 0x1007
#define CAP_CLEARPAGE 0x1008
#define CAP_FEEDPAGE 0x1009
#define CAP_REWINDPAGE 0x100A
#define CAP_INDICATORS 0x100B
#define CAP_PAPERDETECTABLE 0x100D
#define CAP_UICONTROLLABLE 0x100E
#define CAP_DEVICEONLINE 0x100F
#define CAP_AUTOSCAN 0x1010
#define CAP_THUMBNAILSENABLED 0x1011
#define CAP_DUPLEX 0x1012
#define CAP_DUPLEXENABLED 0x1013
#define CAP_ENABLEDSUIONLY 0x1014
#define CAP_CUSTOMDSDATA 0x1015
#define ICAP_AUTOBRIGHT 0x1100
#define ICAP_BRIGHTNESS 0x1101
#define ICAP_CONTRAST 0x1103
#define ICAP_CUSTHALFTONE 0x1104
#define ICAP_EXPOSURETIME 0x1105
#define ICAP_FILTER 0x1106
#define ICAP_GAMMA 0x1108
#define ICAP_HALFTONES 0x1109
#define ICAP_HIGHLIGHT 0x110A
#define ICAP_IMAGEFILEFORMAT 0x110C
#define ICAP_LAMPSTATE 0x110D
#define ICAP_LIGHTSOURCE 0x110E
#define ICAP_ORIENTATION 0x1110
#define ICAP_PHYSICALWIDTH 0x1111
#define ICAP_PHYSICALHEIGHT 0x1112
#define ICAP_SHADOW 0x1113
#define ICAP_FRAMES 0x1114
#define ICAP_XNATIVERESOLUTION 0x1116
#define ICAP_YNATIVERESOLUTION 0x1117
#define ICAP_XRESOLUTION 0x1118
#define ICAP_YRESOLUTION 0x1119
#define ICAP_MAXFRAMES 0x111A
#define ICAP_TILES 0x111B
#define ICAP_BITORDER 0x111C
#define ICAP_CCITTKFACTOR 0x111D
#define ICAP_LIGHTPATH 0x111E
#define ICAP_PIXELFLAVOR 0x111F
#define ICAP_PLANARCHUNKY 0x1120
#define ICAP_ROTATION 0x1121
#define ICAP_SUPPORTEDSIZES 0x1122
#define ICAP_THRESHOLD 0x1123
#define ICAP_XSCALING 0x1124
#define ICAP_YSCALING 0x1125
#define ICAP_BITORDERCODES 0x1126
#define ICAP_PIXELFLAVORCODES 0x1127
#define ICAP_JPEGPIXELTYPE 0x1128
#define ICAP_TIMEFILL 0x112A
#define ICAP_BITDEPTH 0x112B
#define ICAP_BITDEPTHREDUCTION 0x112C
#define ICAP_UNDEFINEDIMAGESIZE 0x112D
#define ICAP_MINIMUMHEIGHT 0x1130
#define ICAP_MINIMUMWIDTH 0x1131
#define ICAP_AUTOMATICBORDERDETECTION 0x1150
#define ICAP_AUTOMATICDESKEW 0x1151
#define ICAP_AUTOMATICROTATE 0x1152

// ---------------------------------------------------------------------------------------
// 8. Capability values, device events, memory flags, identity codes

// ICAP_PIXELTYPE, TW_IMAGEINFO.PixelType
#define TWPT_BW 0
#define TWPT_GRAY 1
#define TWPT_RGB 2
#define TWPT_PALETTE 3
#define TWPT_CMY 4
#define TWPT_CMYK 5

// ICAP_UNITS
#define TWUN_INCHES 0
#define TWUN_CENTIMETERS 1
#define TWUN_PICAS 2
#define TWUN_POINTS 3
#define TWUN_TWIPS 4
#define TWUN_PIXELS 5
#define TWUN_MILLIMETERS 6

// ICAP_XFERMECH
#define TWSX_NATIVE 0
#define TWSX_FILE 1
#define TWSX_MEMORY 2
#define TWSX_FILE2 3

// ICAP_IMAGEFILEFORMAT, TW_SETUPFILEXFER.Format
#define TWFF_TIFF 0
#define TWFF_PICT 1
#define TWFF_BMP 2
#define TWFF_XBM 3
#define TWFF_JFIF 4
#define TWFF_FPX 5
#define TWFF_TIFFMULTI 6
#define TWFF_PNG 7
#define TWFF_SPIFF 8
#define TWFF_EXIF 9

// ICAP_COMPRESSION, TW_IMAGEINFO.Compression
#define TWCP_NONE 0
#define TWCP_PACKBITS 1
#define TWCP_GROUP31D 2
#define TWCP_GROUP31DEOL 3
#define TWCP_GROUP32D 4
#define TWCP_GROUP4 5
#define TWCP_JPEG 6
#define TWCP_LZW 7
#define TWCP_JBIG 8
#define TWCP_PNG 9

// ICAP_BITORDER
#define TWBO_LSBFIRST 0
#define TWBO_MSBFIRST 1

// ICAP_PIXELFLAVOR
#define TWPF_CHOCOLATE 0  // zero is darkest
#define TWPF_VANILLA 1    // zero is lightest

// ICAP_PLANARCHUNKY
#define TWPC_CHUNKY 0
#define TWPC_PLANAR 1

// ICAP_SUPPORTEDSIZES
#define TWSS_NONE 0
#define TWSS_A4 1
#define TWSS_JISB5 2
#define TWSS_USLETTER 3
#define TWSS_USLEGAL 4
#define TWSS_A5 5
#define TWSS_ISOB4 6
#define TWSS_ISOB6 7
#define TWSS_USLEDGER 9
#define TWSS_USEXECUTIVE 10
#define TWSS_A3 11
#define TWSS_ISOB3 12
#define TWSS_A6 13
#define TWSS_C4 14
#define TWSS_C5 15
#define TWSS_C6 16
#define TWSS_JISB6 39

// TW_DEVICEEVENT.Event
#define TWDE_CHECKAUTOMATICCAPTURE 0
#define TWDE_CHECKBATTERY 1
#define TWDE_CHECKDEVICEONLINE 2
#define TWDE_CHECKFLASH 3
#define TWDE_CHECKPOWERSUPPLY 4
#define TWDE_CHECKRESOLUTION 5
#define TWDE_DEVICEADDED 6
#define TWDE_DEVICEOFFLINE 7
#define TWDE_DEVICEREADY 8
#define TWDE_DEVICEREMOVED 9
#define TWDE_IMAGECAPTURED 10
#define TWDE_IMAGEDELETED 11
#define TWDE_PAPERDOUBLEFEED 12
#define TWDE_PAPERJAM 13
#define TWDE_LAMPFAILURE 14
#define TWDE_POWERSAVE 15
#define TWDE_POWERSAVENOTIFY 16
#define TWDE_CUSTOMEVENTS 0x8000

// TW_MEMORY.Flags
#define TWMF_APPOWNS 0x0001
#define TWMF_DSMOWNS 0x0002
#define TWMF_DSOWNS 0x0004
#define TWMF_POINTER 0x0008
#define TWMF_HANDLE 0x0010

// TW_PASSTHRU.Direction
#define TWDR_GET 1
#define TWDR_SET 2

// TW_VERSION.Language and Country
#define TWLG_ENGLISH 2
#define TWLG_USA 13
#define TWCY_USA 1

#ifdef __cplusplus
}  // extern "C"
#endif

// The layout the peers rely on (natural alignment on LP64).
#if defined(__cplusplus) && defined(__LP64__)
static_assert(sizeof(TW_FIX32) == 4 && offsetof(TW_FIX32, Frac) == 2, "TW_FIX32 layout");
static_assert(sizeof(TW_FRAME) == 16, "TW_FRAME layout");
static_assert(sizeof(TW_VERSION) == 42, "TW_VERSION layout");
static_assert(offsetof(TW_IDENTITY, SupportedGroups) == 52 && offsetof(TW_IDENTITY, Manufacturer) == 56 &&
                  offsetof(TW_IDENTITY, ProductName) == 124 && sizeof(TW_IDENTITY) == 160,
              "TW_IDENTITY layout");
static_assert(offsetof(TW_ONEVALUE, Item) == 4 && sizeof(TW_ONEVALUE) == 8, "TW_ONEVALUE layout");
static_assert(offsetof(TW_ARRAY, ItemList) == 8, "TW_ARRAY layout");
static_assert(offsetof(TW_ENUMERATION, ItemList) == 16, "TW_ENUMERATION layout");
static_assert(offsetof(TW_RANGE, CurrentValue) == 20 && sizeof(TW_RANGE) == 24, "TW_RANGE layout");
static_assert(offsetof(TW_CAPABILITY, hContainer) == 8 && sizeof(TW_CAPABILITY) == 16,
              "TW_CAPABILITY layout");
static_assert(offsetof(TW_CALLBACK, RefCon) == 8 && offsetof(TW_CALLBACK, Message) == 12 &&
                  sizeof(TW_CALLBACK) == 16,
              "TW_CALLBACK layout");
static_assert(offsetof(TW_IMAGEMEMXFER, Memory) == 32 && sizeof(TW_IMAGEMEMXFER) == 48,
              "TW_IMAGEMEMXFER layout");
static_assert(sizeof(TW_IMAGEINFO) == 44, "TW_IMAGEINFO layout");
static_assert(sizeof(TW_IMAGELAYOUT) == 28, "TW_IMAGELAYOUT layout");
static_assert(sizeof(TW_STATUS) == 4 && sizeof(TW_PENDINGXFERS) == 8, "TW_STATUS, TW_PENDINGXFERS layout");
static_assert(offsetof(TW_PASSTHRU, pData) == 16 && sizeof(TW_PASSTHRU) == 32, "TW_PASSTHRU layout");
static_assert(sizeof(TW_ENTRYPOINT) == 48, "TW_ENTRYPOINT layout");
#endif

#endif  // ZTQ_TWAIN_H
