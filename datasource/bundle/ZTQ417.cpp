// The data source's shared object, Contents/bin/ZTQ417.ds of the bundle ZTQ417.ds/. Its
// code is ztq_ds_core, linked whole; only the ZTQ_DS_EXPORT functions (DS_Entry and the
// helper exports) are visible.
