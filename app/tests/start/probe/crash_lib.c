/* Functions that fail in the ways the crash filter tells apart. */
#include <stdint.h>

void qv_fault_write(void) {
  volatile int* p = (volatile int*)(uintptr_t)16;
  *p = 1;
}

void qv_fault_illegal(void) { __builtin_trap(); }

volatile int qv_zero = 0;
int qv_fault_divide(void) { return 7 / qv_zero; }

/* Recursion without end on purpose: the stack overflows. */
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Winfinite-recursion"
int qv_fault_recurse(int n) {
  volatile char pad[256];
  pad[0] = (char)n;
  return qv_fault_recurse(n + 1) + pad[0];
}
#pragma GCC diagnostic pop
