// Prints the arguments it was started with, after its own name, one per line
// as "<length>:<bytes>", so that a test can rebuild the exact argument vector
// from its standard output.
#include <cstdio>
#include <cstring>

int main(int argc, char** argv) {
  for (int i = 1; i < argc; ++i) {
    printf("%zu:%s\n", strlen(argv[i]), argv[i]);
  }
  return 0;
}
