#include "entities/Register.h"

#include <mutex>

// Each group of classes registers itself; the definitions sit beside the classes.
void RegisterCurveClasses();
void RegisterTextClasses();

void RegisterEntityClasses() {
  static std::once_flag once;
  std::call_once(once, [] {
    RegisterCurveClasses();
    RegisterTextClasses();
  });
}
