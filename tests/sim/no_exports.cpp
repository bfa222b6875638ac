// A shared library without the study's exports, for the test of a library
// that the simulated host cannot use.
#ifdef _WIN32
extern "C" __declspec(dllexport) int vantle_sim_nothing() { return 0; }
#else
extern "C" __attribute__((visibility("default"))) int vantle_sim_nothing() { return 0; }
#endif
