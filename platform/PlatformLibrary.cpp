// The shared platform library carries the static platform libraries whole; this unit only gives
// the library a version symbol of its own.
extern "C" const char* QuillonPlatformVersion() {
  return "0.1.0";
}
