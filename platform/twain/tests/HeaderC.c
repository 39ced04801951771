/* The TWAIN header compiles as C, with the same layout. */
#include <stddef.h>

#include "twain/TWAIN.h"

_Static_assert(offsetof(TW_ONEVALUE, Item) == 4, "one value item at 4");
_Static_assert(offsetof(TW_ENUMERATION, ItemList) == 16, "enumeration items at 16");
_Static_assert(sizeof(TW_IDENTITY) == 160, "identity of 160 bytes");

unsigned twainHeaderItemSizeFromC(unsigned short type) {
    return TWItemSize(type);
}
