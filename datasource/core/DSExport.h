// Symbol visibility of the data source. Its code is built with hidden visibility;
// only the plain C functions marked ZTQ_DS_EXPORT leave the bundle's shared object.
#pragma once

#define ZTQ_DS_EXPORT extern "C" __attribute__((visibility("default")))
