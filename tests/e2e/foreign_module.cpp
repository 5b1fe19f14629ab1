// A module under the monitor module's name from some other build: its entry names an
// interface the program does not know.
extern "C" __attribute__((visibility("default"))) const int orbel3d_monitor_module[8] = {-1};
