// Linked into a copy of the image only: a unit that allocates from the heap. The image's link
// must refuse it.
#include <cstdlib>

void* heap_probe_malloc() { return std::malloc(8); }
int* heap_probe_new() { return new int(1); }
