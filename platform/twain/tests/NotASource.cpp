// A loadable object without DS_Entry, for the manager's tests.
extern "C" __attribute__((visibility("default"))) int NotASource_Value() {
    return 1;
}
