// A shared library that exports no plug-in entry point.
extern "C" __attribute__((visibility("default"))) int tnvNotAPlugin() { return 7; }
