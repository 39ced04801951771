// Symbol visibility of the image library. The library is built with hidden
// visibility; only what carries RASTRO_EXPORT (and the version script admits)
// leaves libRastroZTQ417.so.
#pragma once

#define RASTRO_EXPORT __attribute__((visibility("default")))
