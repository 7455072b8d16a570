// The plain values live in their header; compiling it alone here shows it needs nothing else.
#include "platform/Types.h"
