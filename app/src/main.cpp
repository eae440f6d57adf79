// Process entry of the main program.
#include <cstdio>

int main(int argc, char** argv) {
  std::printf("Tesmir %s\n", QV_VERSION);
  return 0;
}
