// A library without InitModule: not an extension of the system.
extern "C" __attribute__((visibility("default"))) int SomethingElse() {
  return 1;
}
